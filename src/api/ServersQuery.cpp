#include "api/ServersQuery.h"

namespace hv {

const gql::SelectionSet& ServersQuery::Data::selections() {
    static const gql::SelectionSet s{
        gql::Field{"servers", gql::list(gql::nonNull(gql::object(&Server::selections)))},
    };
    return s;
}

ServersQuery::Data::Data(std::optional<std::vector<Server>> servers) : GraphQLRecord(kPossibleType) {
    setServers(servers);
}

const gql::SelectionSet& ServersQuery::Data::Server::selections() {
    static const gql::SelectionSet s{
        gql::typenameField(),
        gql::Field{"id", gql::nonNull(gql::string())},
        gql::Field{"publicKey", gql::nonNull(gql::string())},
        gql::Field{"endpointIp", gql::nonNull(gql::string())},
        gql::Field{"dns", gql::nonNull(gql::json())},
        gql::Field{"status", gql::nonNull(gql::string())},
        gql::Field{"datacenter", gql::object(&Datacenter::selections)},
    };
    return s;
}

ServersQuery::Data::Server::Server(std::string id, std::string publicKey, std::string endpointIp, Json dns,
                                   std::string status, std::optional<Datacenter> datacenter)
    : GraphQLRecord(kPossibleType) {
    setId(std::move(id));
    setPublicKey(std::move(publicKey));
    setEndpointIp(std::move(endpointIp));
    setDns(dns);
    setStatus(std::move(status));
    setDatacenter(datacenter);
}

ServersQuery::Data::Server::Place ServersQuery::Data::Server::place() const {
    Place place;
    place.id = textIn(resultMap(), "id").value_or(std::string_view());
    const auto datacenter = resultMap().find("datacenter");
    if (datacenter == resultMap().end() || !datacenter->is_object())
        return place;
    place.hasDatacenter = true;
    place.country = textIn(*datacenter, "country").value_or(std::string_view());
    place.countryName = textIn(*datacenter, "countryName").value_or(std::string_view());
    place.state = textIn(*datacenter, "state");
    if (const auto distance = datacenter->find("distance");
        distance != datacenter->end() && distance->is_number())
        place.distance = distance->get<double>();
    return place;
}

const gql::SelectionSet& ServersQuery::Data::Server::Datacenter::selections() {
    static const gql::SelectionSet s{
        gql::typenameField(),
        gql::Field{"name", gql::nonNull(gql::string())},
        gql::Field{"country", gql::nonNull(gql::string())},
        gql::Field{"countryName", gql::nonNull(gql::string())},
        gql::Field{"state", gql::string()},
        gql::Field{"city", gql::nonNull(gql::string())},
        gql::Field{"distance", gql::floating()},
    };
    return s;
}

ServersQuery::Data::Server::Datacenter::Datacenter(std::string name, std::string country,
                                                   std::string countryName, std::optional<std::string> state,
                                                   std::string city, std::optional<double> distance)
    : GraphQLRecord(kPossibleType) {
    setName(std::move(name));
    setCountry(std::move(country));
    setCountryName(std::move(countryName));
    setState(state);
    setCity(std::move(city));
    setDistance(distance);
}

} // namespace hv
