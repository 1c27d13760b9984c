/*
 * Holds a currentIp query that takes no variables, together with the records its answer decodes
 * into. Data wraps the `_Query` root with one `currentIp` object. CurrentIp exposes thirteen
 * fields, each through a getter and setter over one JSON key named as selected. Both records are
 * made either from a result map or field by field.
 */
#pragma once
// Facts about the public address from which the request reaches the service.

#include "api/GraphQLOperation.h"
#include "api/GraphQLRecord.h"
#include "api/GraphQLSelection.h"

#include <string>

namespace hv {

class CurrentIpQuery final : public GraphQLOperation {
public:
    static constexpr std::string_view kOperationName = "currentIp";
    // The `@product(key: "vpn")` directive is part of the fixed text. No variables are declared,
    // so the class gives no variables override.
    static constexpr std::string_view kDocument = R"(query currentIp @product(key: "vpn") {
  currentIp {
    __typename
    ip
    country
    countryName
    city
    state
    stateCode
    province
    provinceCode
    postalCode
    latitude
    longitude
    isp
    isSecure
  }
})";

    GraphQLOperationKind kind() const override { return GraphQLOperationKind::Query; }
    std::string_view document() const override { return kDocument; }
    std::string_view operationName() const override { return kOperationName; }

    class Data : public GraphQLRecord {
    public:
        class CurrentIp : public GraphQLRecord {
        public:
            // The type name given to objects built field by field.
            static constexpr std::string_view kPossibleType = "HvVpnIpInfo";
            static const gql::SelectionSet& selections();

            CurrentIp(gql::FromResultMap tag, nlohmann::json map) : GraphQLRecord(tag, std::move(map)) {}
            CurrentIp(std::string ip, std::string country, std::string countryName, std::string city,
                      std::string state, std::string stateCode, std::string province,
                      std::string provinceCode, std::string postalCode, double latitude, double longitude,
                      std::string isp, bool isSecure);

            // Plain getters with no optional, because the selection marks each field non-null and
            // a decoded answer therefore has a value for each of them.
            std::string ip() const { return text("ip"); }
            void setIp(std::string v) { set("ip", std::move(v)); }
            std::string country() const { return text("country"); }
            void setCountry(std::string v) { set("country", std::move(v)); }
            std::string countryName() const { return text("countryName"); }
            void setCountryName(std::string v) { set("countryName", std::move(v)); }
            std::string city() const { return text("city"); }
            void setCity(std::string v) { set("city", std::move(v)); }
            std::string state() const { return text("state"); }
            void setState(std::string v) { set("state", std::move(v)); }
            std::string stateCode() const { return text("stateCode"); }
            void setStateCode(std::string v) { set("stateCode", std::move(v)); }
            std::string province() const { return text("province"); }
            void setProvince(std::string v) { set("province", std::move(v)); }
            std::string provinceCode() const { return text("provinceCode"); }
            void setProvinceCode(std::string v) { set("provinceCode", std::move(v)); }
            std::string postalCode() const { return text("postalCode"); }
            void setPostalCode(std::string v) { set("postalCode", std::move(v)); }
            // Reads a double. The decoder turns an integer coordinate from the server into a
            // floating value before it reaches this getter.
            double latitude() const { return number("latitude"); }
            void setLatitude(double v) { set("latitude", v); }
            double longitude() const { return number("longitude"); }
            void setLongitude(double v) { set("longitude", v); }
            std::string isp() const { return text("isp"); }
            void setIsp(std::string v) { set("isp", std::move(v)); }
            // `isSecure` must arrive as a JSON boolean; the decoder rejects 0, 1 and "true".
            bool isSecure() const { return boolean("isSecure"); }
            void setIsSecure(bool v) { set("isSecure", v); }
        };

        static constexpr std::string_view kPossibleType = "_Query";
        static const gql::SelectionSet& selections();

        Data(gql::FromResultMap tag, nlohmann::json map) : GraphQLRecord(tag, std::move(map)) {}
        explicit Data(const CurrentIp& currentIp);

        // Non-optional because the root selects `currentIp` as non-null.
        CurrentIp currentIp() const { return object<CurrentIp>("currentIp"); }
        void setCurrentIp(const CurrentIp& v) { set("currentIp", v); }
    };
};

} // namespace hv
