/*
 * Builds the selection sets and the field-by-field constructors of the tunnel-grant records. Each
 * selections() keeps a function-local static that is built on its first call and then returned by
 * reference. Nested objects are linked through function pointers, so each level builds its own set
 * only when it is first reached.
 */
#include "api/RequestDetailsMutation.h"

namespace hv {

const gql::SelectionSet& RequestDetailsMutation::Data::selections() {
    // Maps the field's arguments to variables: server takes $serverId and publicKey takes
    // $clientPublicKey, the same names that variables() sends.
    static const gql::SelectionSet s{
        gql::Field{"requestDetails",
                   gql::object(&RequestDetail::selections),
                   {gql::Argument{"server", "serverId"}, gql::Argument{"publicKey", "clientPublicKey"}}},
    };
    return s;
}

RequestDetailsMutation::Data::Data(std::optional<RequestDetail> requestDetails)
    : GraphQLRecord(kPossibleType) {
    setRequestDetails(requestDetails);
}

const gql::SelectionSet& RequestDetailsMutation::Data::RequestDetail::selections() {
    // tunnelIp is non-null, but server is nullable, which matches the optional that
    // RequestDetail's accessor returns.
    static const gql::SelectionSet s{
        gql::typenameField(),
        gql::Field{"tunnelIp", gql::nonNull(gql::string())},
        gql::Field{"server", gql::object(&Server::selections)},
    };
    return s;
}

RequestDetailsMutation::Data::RequestDetail::RequestDetail(std::string tunnelIp, std::optional<Server> server)
    : GraphQLRecord(kPossibleType) {
    setTunnelIp(std::move(tunnelIp));
    setServer(server);
}

const gql::SelectionSet& RequestDetailsMutation::Data::RequestDetail::Server::selections() {
    // All three server fields are non-null, so their accessors return plain values.
    static const gql::SelectionSet s{
        gql::typenameField(),
        gql::Field{"endpointIp", gql::nonNull(gql::string())},
        gql::Field{"publicKey", gql::nonNull(gql::string())},
        gql::Field{"dns", gql::nonNull(gql::json())},
    };
    return s;
}

RequestDetailsMutation::Data::RequestDetail::Server::Server(std::string endpointIp, std::string publicKey,
                                                            Json dns)
    : GraphQLRecord(kPossibleType) {
    setEndpointIp(std::move(endpointIp));
    setPublicKey(std::move(publicKey));
    setDns(dns);
}

} // namespace hv
