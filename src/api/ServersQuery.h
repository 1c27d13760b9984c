#pragma once
// The VPN server list, each server with its data centre.

#include "api/GraphQLOperation.h"
#include "api/Json.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace hv {

class ServersAnswerReader;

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

    // The catalogue's records hold their fields as plain members, not as result maps: 100,000 servers
    // as maps cost about 2 KB and forty allocations each. Their answer is read by ServersAnswerReader,
    // straight from the text into these records, with the checks and failures of the decoder (see
    // GraphQLDecoder.h) for this selection.
    class Data {
    public:
        class Server {
        public:
            class Datacenter {
            public:
                static constexpr std::string_view kPossibleType = "HvVpnDatacenter";

                Datacenter() = default;
                Datacenter(std::string name, std::string country, std::string countryName,
                           std::optional<std::string> state, std::string city,
                           std::optional<double> distance = std::nullopt);

                std::string typeName() const { return typeName_; }
                void setTypeName(std::string v) { typeName_ = std::move(v); }
                std::string name() const { return name_; }
                void setName(std::string v) { name_ = std::move(v); }
                // The country code; also the name of the country's flag.
                std::string country() const { return country_; }
                void setCountry(std::string v) { country_ = std::move(v); }
                std::string countryName() const { return countryName_; }
                void setCountryName(std::string v) { countryName_ = std::move(v); }
                // The state code.
                std::optional<std::string> state() const { return state_; }
                void setState(std::optional<std::string> v) { state_ = std::move(v); }
                std::string city() const { return city_; }
                void setCity(std::string v) { city_ = std::move(v); }
                // Smaller is nearer; the unit is the service's.
                std::optional<double> distance() const { return distance_; }
                void setDistance(std::optional<double> v) { distance_ = v; }

                bool operator==(const Datacenter&) const = default;

            private:
                std::string typeName_{kPossibleType};
                std::string name_;
                std::string country_;
                std::string countryName_;
                std::optional<std::string> state_;
                std::string city_;
                std::optional<double> distance_;
            };

            static constexpr std::string_view kPossibleType = "HvVpnServer";

            Server();
            Server(std::string id, std::string publicKey, std::string endpointIp, Json dns,
                   std::string status, std::optional<Datacenter> datacenter);

            std::string typeName() const { return std::string(text(Text::TypeName)); }
            void setTypeName(std::string_view v) { setText(Text::TypeName, v); }
            std::string id() const { return std::string(text(Text::Id)); }
            void setId(std::string_view v) { setText(Text::Id, v); }
            std::string publicKey() const { return std::string(text(Text::PublicKey)); }
            void setPublicKey(std::string_view v) { setText(Text::PublicKey, v); }
            // The server's address, the tunnel's endpoint.
            std::string endpointIp() const { return std::string(text(Text::EndpointIp)); }
            void setEndpointIp(std::string_view v) { setText(Text::EndpointIp, v); }
            Json dns() const { return hasDns_ ? Json::fromText(std::string(text(Text::Dns))) : Json(); }
            void setDns(const Json& v);
            std::string status() const { return std::string(text(Text::Status)); }
            void setStatus(std::string_view v) { setText(Text::Status, v); }
            std::optional<Datacenter> datacenter() const;
            void setDatacenter(const std::optional<Datacenter>& v);

            // What an index over the catalogue needs, without the copies the readers above make (for
            // 100,000 servers, most of the index's time). Valid while this record lives unchanged.
            struct Place {
                std::string_view id;
                bool hasDatacenter = false;
                std::string_view country;
                std::string_view countryName;
                std::optional<std::string_view> state;
                std::optional<double> distance;
            };
            Place place() const;

            // A server's texts, its data centre's included, in one buffer: a catalogue of 100,000
            // servers holds one allocation per server instead of one per long text.
            enum class Text : std::uint8_t {
                TypeName,
                Id,
                PublicKey,
                EndpointIp,
                Dns,
                Status,
                DatacenterTypeName,
                DatacenterName,
                Country,
                CountryName,
                State,
                City,
            };
            static constexpr std::size_t kTextCount = 12;
            // Everything of a server at once, as its answer is read: texts absent from it (no `dns`,
            // no data centre, no state) are empty.
            struct Parts {
                std::array<std::string_view, kTextCount> texts;
                bool hasDns = false;
                bool hasDatacenter = false;
                bool hasState = false;
                std::optional<double> distance;
            };
            explicit Server(const Parts& parts);

            bool operator==(const Server&) const = default;

        private:
            std::string_view text(Text part) const {
                const auto i = static_cast<std::size_t>(part);
                const std::uint32_t begin = i == 0 ? 0 : ends_[i - 1];
                return std::string_view(texts_).substr(begin, ends_[i] - begin);
            }
            void setText(Text part, std::string_view v);

            // Texts absent from the record are kept empty, so that equal records compare equal.
            std::string texts_;
            std::array<std::uint32_t, kTextCount> ends_{};
            std::optional<double> distance_;
            bool hasDns_ = false;
            bool hasDatacenter_ = false;
            bool hasState_ = false;
        };

        static constexpr std::string_view kPossibleType = "_Query";
        using AnswerReader = ServersAnswerReader;

        explicit Data(std::optional<std::vector<Server>> servers) : servers_(std::move(servers)) {}

        // In the service's order; absent when the service answered null.
        const std::optional<std::vector<Server>>& servers() const& { return servers_; }
        std::optional<std::vector<Server>> servers() && { return std::move(servers_); }
        void setServers(std::optional<std::vector<Server>> v) { servers_ = std::move(v); }

        bool operator==(const Data&) const = default;

    private:
        std::optional<std::vector<Server>> servers_;
    };
};

} // namespace hv

// The reader the API client takes for this query's answer, complete wherever the query is.
#include "api/ServersAnswerReader.h"
