/*
 * Declares the requestDetails mutation. Its two text inputs are kept as public fields and sent as
 * variables, and its answer is read through three levels of records, from Data to RequestDetail to
 * Server. Build the operation with a server id and the client's key and send it. Then read
 * requestDetails() and its server(); either of them may be empty.
 */
#pragma once
// Registers the client's WireGuard public key for one server and returns the tunnel grant: the
// client's tunnel address and the server's key and DNS servers.

#include "api/GraphQLOperation.h"
#include "api/GraphQLRecord.h"
#include "api/GraphQLSelection.h"

#include <optional>
#include <string>

namespace hv {

class RequestDetailsMutation final : public GraphQLOperation {
public:
    static constexpr std::string_view kOperationName = "requestDetails";
    // Both variables are declared String!, and variables() always sends both texts; an empty text
    // is sent as an empty string, not as null.
    static constexpr std::string_view kDocument =
        R"(mutation requestDetails($serverId: String!, $clientPublicKey: String!) @product(key: "vpn") {
  requestDetails(server: $serverId, publicKey: $clientPublicKey) {
    __typename
    tunnelIp
    server {
      __typename
      endpointIp
      publicKey
      dns
    }
  }
})";

    // Takes both inputs by value and moves them into the fields.
    RequestDetailsMutation(std::string serverId, std::string clientPublicKey)
        : serverId(std::move(serverId)), clientPublicKey(std::move(clientPublicKey)) {}

    // Public, and read by variables() when the request is built, so a change made after
    // construction alters the request that is sent.
    std::string serverId;
    std::string clientPublicKey;

    GraphQLOperationKind kind() const override { return GraphQLOperationKind::Mutation; }
    std::string_view document() const override { return kDocument; }
    std::string_view operationName() const override { return kOperationName; }
    // The keys must match the $ names in kDocument; renaming one without the other leaves a
    // declared variable without a value.
    nlohmann::json variables() const override {
        return {{"serverId", serverId}, {"clientPublicKey", clientPublicKey}};
    }

    class Data : public GraphQLRecord {
    public:
        class RequestDetail : public GraphQLRecord {
        public:
            class Server : public GraphQLRecord {
            public:
                // The endpoint address, the server's key and the dns value are all required.
                static constexpr std::string_view kPossibleType = "HvVpnServer";
                static const gql::SelectionSet& selections();

                Server(gql::FromResultMap tag, nlohmann::json map) : GraphQLRecord(tag, std::move(map)) {}
                Server(std::string endpointIp, std::string publicKey, Json dns);

                std::string endpointIp() const { return text("endpointIp"); }
                void setEndpointIp(std::string v) { set("endpointIp", std::move(v)); }
                // The server's WireGuard public key.
                std::string publicKey() const { return text("publicKey"); }
                void setPublicKey(std::string v) { set("publicKey", std::move(v)); }
                // DNS-filtering profile name -> DNS server address, as JSON text.
                Json dns() const { return jsonScalar("dns"); }
                void setDns(const Json& v) { set("dns", v); }
            };

            static constexpr std::string_view kPossibleType = "HvVpnAccess";
            static const gql::SelectionSet& selections();

            // Wraps a decoded map; the other constructor builds the record field by field.
            RequestDetail(gql::FromResultMap tag, nlohmann::json map) : GraphQLRecord(tag, std::move(map)) {}
            RequestDetail(std::string tunnelIp, std::optional<Server> server);

            // The tunnel address granted to the client.
            std::string tunnelIp() const { return text("tunnelIp"); }
            void setTunnelIp(std::string v) { set("tunnelIp", std::move(v)); }
            // The grant's server is nullable, so check it before you read its key or endpoint.
            std::optional<Server> server() const { return optionalObject<Server>("server"); }
            void setServer(const std::optional<Server>& v) { set("server", v); }
        };

        static constexpr std::string_view kPossibleType = "_Mutation";
        static const gql::SelectionSet& selections();

        Data(gql::FromResultMap tag, nlohmann::json map) : GraphQLRecord(tag, std::move(map)) {}
        explicit Data(std::optional<RequestDetail> requestDetails);

        // Returns std::nullopt when the mutation's field is null.
        std::optional<RequestDetail> requestDetails() const {
            return optionalObject<RequestDetail>("requestDetails");
        }
        void setRequestDetails(const std::optional<RequestDetail>& v) { set("requestDetails", v); }
    };
};

} // namespace hv
