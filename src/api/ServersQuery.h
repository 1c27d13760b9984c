#pragma once
// The VPN server list, each server with its data centre.

#include "api/GraphQLOperation.h"
#include "api/GraphQLRecord.h"
#include "api/GraphQLSelection.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace hv {

class ServersQuery final : public GraphQLOperation {
public:
    static constexpr std::string_view kOperationName = "servers";
    static constexpr std::string_view kDocument = R"(query servers @product(key: "vpn") {
  servers {
    __typename
    id
    publicKey
    endpointIp
    dns
    status
    datacenter {
      __typename
      name
      country
      countryName
      state
      city
      distance
    }
  }
})";

    GraphQLOperationKind kind() const override { return GraphQLOperationKind::Query; }
    std::string_view document() const override { return kDocument; }
    std::string_view operationName() const override { return kOperationName; }
    // The catalogue grows with the service: 100,000 servers answer about 43 MiB. The bound still
    // refuses an answer the application could not hold (it is the most any JSON text may be), and a
    // refused one keeps the list the application has.
    std::int64_t maxAnswerBytes() const override { return kMaxCatalogueBytes; }
    static constexpr std::int64_t kMaxCatalogueBytes = 64 * 1024 * 1024;

    class Data : public GraphQLRecord {
    public:
        class Server : public GraphQLRecord {
        public:
            class Datacenter : public GraphQLRecord {
            public:
                static constexpr std::string_view kPossibleType = "HvVpnDatacenter";
                static const gql::SelectionSet& selections();

                Datacenter(gql::FromResultMap tag, nlohmann::json map) : GraphQLRecord(tag, std::move(map)) {}
                Datacenter(std::string name, std::string country, std::string countryName,
                           std::optional<std::string> state, std::string city,
                           std::optional<double> distance = std::nullopt);

                std::string name() const { return text("name"); }
                void setName(std::string v) { set("name", std::move(v)); }
                // The country code; also the name of the country's flag.
                std::string country() const { return text("country"); }
                void setCountry(std::string v) { set("country", std::move(v)); }
                std::string countryName() const { return text("countryName"); }
                void setCountryName(std::string v) { set("countryName", std::move(v)); }
                // The state code.
                std::optional<std::string> state() const { return optionalText("state"); }
                void setState(std::optional<std::string> v) { set("state", v); }
                std::string city() const { return text("city"); }
                void setCity(std::string v) { set("city", std::move(v)); }
                // Smaller is nearer; the unit is the service's.
                std::optional<double> distance() const { return optionalNumber("distance"); }
                void setDistance(std::optional<double> v) { set("distance", v); }
            };

            static constexpr std::string_view kPossibleType = "HvVpnServer";
            static const gql::SelectionSet& selections();

            Server(gql::FromResultMap tag, nlohmann::json map) : GraphQLRecord(tag, std::move(map)) {}
            Server(std::string id, std::string publicKey, std::string endpointIp, Json dns,
                   std::string status, std::optional<Datacenter> datacenter);

            std::string id() const { return text("id"); }
            void setId(std::string v) { set("id", std::move(v)); }
            std::string publicKey() const { return text("publicKey"); }
            void setPublicKey(std::string v) { set("publicKey", std::move(v)); }
            // The server's address, the tunnel's endpoint.
            std::string endpointIp() const { return text("endpointIp"); }
            void setEndpointIp(std::string v) { set("endpointIp", std::move(v)); }
            Json dns() const { return jsonScalar("dns"); }
            void setDns(const Json& v) { set("dns", v); }
            std::string status() const { return text("status"); }
            void setStatus(std::string v) { set("status", std::move(v)); }
            std::optional<Datacenter> datacenter() const { return optionalObject<Datacenter>("datacenter"); }
            void setDatacenter(const std::optional<Datacenter>& v) { set("datacenter", v); }

            // What an index over the catalogue needs, read in place: the readers above copy, which
            // for 100,000 servers (a data centre each) is most of the index's time. Read as the
            // readers read them; valid while this record lives unchanged.
            struct Place {
                std::string_view id;
                bool hasDatacenter = false;
                std::string_view country;
                std::string_view countryName;
                std::optional<std::string_view> state;
                std::optional<double> distance;
            };
            Place place() const;
        };

        static constexpr std::string_view kPossibleType = "_Query";
        static const gql::SelectionSet& selections();

        Data(gql::FromResultMap tag, nlohmann::json map) : GraphQLRecord(tag, std::move(map)) {}
        explicit Data(std::optional<std::vector<Server>> servers);

        // In the service's order; absent when the service answered null.
        std::optional<std::vector<Server>> servers() const& { return optionalList<Server>("servers"); }
        std::optional<std::vector<Server>> servers() && {
            return std::move(*this).optionalList<Server>("servers");
        }
        void setServers(const std::optional<std::vector<Server>>& v) { set("servers", v); }
    };
};

} // namespace hv
