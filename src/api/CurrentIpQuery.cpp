/*
 * Builds the selection sets for the currentIp answer and the field-wise constructor for making an
 * IP object by hand. Every field of that object is non-null, so a null anywhere fails decoding
 * with a path such as `currentIp.city`.
 */
#include "api/CurrentIpQuery.h"

namespace hv {

const gql::SelectionSet& CurrentIpQuery::Data::selections() {
    static const gql::SelectionSet s{
        gql::Field{"currentIp", gql::nonNull(gql::object(&CurrentIp::selections))},
    };
    return s;
}

CurrentIpQuery::Data::Data(const CurrentIp& currentIp) : GraphQLRecord(kPossibleType) {
    setCurrentIp(currentIp);
}

const gql::SelectionSet& CurrentIpQuery::Data::CurrentIp::selections() {
    // Latitude and longitude are floating, so an integer such as 52 in the response is accepted
    // and stored as 52.0, while a string there fails.
    static const gql::SelectionSet s{
        gql::typenameField(),
        gql::Field{"ip", gql::nonNull(gql::string())},
        gql::Field{"country", gql::nonNull(gql::string())},
        gql::Field{"countryName", gql::nonNull(gql::string())},
        gql::Field{"city", gql::nonNull(gql::string())},
        gql::Field{"state", gql::nonNull(gql::string())},
        gql::Field{"stateCode", gql::nonNull(gql::string())},
        gql::Field{"province", gql::nonNull(gql::string())},
        gql::Field{"provinceCode", gql::nonNull(gql::string())},
        gql::Field{"postalCode", gql::nonNull(gql::string())},
        gql::Field{"latitude", gql::nonNull(gql::floating())},
        gql::Field{"longitude", gql::nonNull(gql::floating())},
        gql::Field{"isp", gql::nonNull(gql::string())},
        gql::Field{"isSecure", gql::nonNull(gql::boolean())},
    };
    return s;
}

// Arguments follow the selection order. Ten of them are strings, so swapping two of them still
// compiles without warning.
CurrentIpQuery::Data::CurrentIp::CurrentIp(std::string ip, std::string country, std::string countryName,
                                           std::string city, std::string state, std::string stateCode,
                                           std::string province, std::string provinceCode,
                                           std::string postalCode, double latitude, double longitude,
                                           std::string isp, bool isSecure)
    : GraphQLRecord(kPossibleType) {
    setIp(std::move(ip));
    setCountry(std::move(country));
    setCountryName(std::move(countryName));
    setCity(std::move(city));
    setState(std::move(state));
    setStateCode(std::move(stateCode));
    setProvince(std::move(province));
    setProvinceCode(std::move(provinceCode));
    setPostalCode(std::move(postalCode));
    setLatitude(latitude);
    setLongitude(longitude);
    setIsp(std::move(isp));
    setIsSecure(isSecure);
}

} // namespace hv
