/*
 * Holds each server's twelve texts in one string, with ends_ keeping the cumulative end offset of
 * each text, so text i spans from ends_[i-1] (or 0) to ends_[i]. The Parts constructor builds a
 * record in one pass as the answer is read, while the setters rewrite one span at a time and shift
 * the offsets after it. Readers copy texts out, and place() hands out views into the same buffer.
 */
#include "api/ServersQuery.h"

namespace hv {

using Server = ServersQuery::Data::Server;

// ends_ starts all zero, so every text is empty until the type name is written into the first
// span.
Server::Server() {
    setTypeName(kPossibleType);
}

Server::Server(std::string id, std::string publicKey, std::string endpointIp, Json dns, std::string status,
               std::optional<Datacenter> datacenter)
    : Server() {
    setId(id);
    setPublicKey(publicKey);
    setEndpointIp(endpointIp);
    setDns(dns);
    setStatus(status);
    setDatacenter(datacenter);
}

// The data centre's distance and state count only when a data centre is present, which keeps
// records without one equal to each other.
Server::Server(const Parts& parts)
    : distance_(parts.hasDatacenter ? parts.distance : std::nullopt), hasDns_(parts.hasDns),
      hasDatacenter_(parts.hasDatacenter), hasState_(parts.hasDatacenter && parts.hasState) {
    std::size_t size = 0;
    for (const auto& text : parts.texts)
        size += text.size();
    // Reserving the total length first means the buffer allocates once, as long as no text is
    // skipped below.
    texts_.reserve(size);
    for (std::size_t i = 0; i < kTextCount; ++i) {
        const auto part = static_cast<Text>(i);
        // An absent text is appended as nothing, so its span is empty. For example, with no data
        // centre, ends_[6] to ends_[11] all equal ends_[5].
        const bool absent = (part == Text::Dns && !hasDns_) ||
                            (part >= Text::DatacenterTypeName && !hasDatacenter_) ||
                            (part == Text::State && !hasState_);
        if (!absent)
            texts_ += parts.texts[i];
        ends_[i] = static_cast<std::uint32_t>(texts_.size());
    }
}

void Server::setText(Text part, std::string_view v) {
    const auto i = static_cast<std::size_t>(part);
    const std::uint32_t begin = i == 0 ? 0 : ends_[i - 1];
    texts_.replace(begin, ends_[i] - begin, v);
    // grown may be negative. Replacing a 3-byte id with a 5-byte one gives 2, so every end from Id
    // onward moves 2 further.
    const auto grown = static_cast<std::int64_t>(v.size()) - (static_cast<std::int64_t>(ends_[i]) - begin);
    for (std::size_t j = i; j < kTextCount; ++j)
        ends_[j] = static_cast<std::uint32_t>(ends_[j] + grown);
}

void Server::setDns(const Json& v) {
    // Without a `dns` value the span is emptied and dns() returns an empty Json.
    hasDns_ = v.jsonVal().has_value();
    setText(Text::Dns, v.jsonVal().value_or(std::string()));
}

std::optional<Server::Datacenter> Server::datacenter() const {
    if (!hasDatacenter_)
        return std::nullopt;
    Datacenter datacenter(std::string(text(Text::DatacenterName)), std::string(text(Text::Country)),
                          std::string(text(Text::CountryName)),
                          hasState_ ? std::optional<std::string>(text(Text::State)) : std::nullopt,
                          std::string(text(Text::City)), distance_);
    // The stored type name replaces the one the constructor sets by default.
    datacenter.setTypeName(std::string(text(Text::DatacenterTypeName)));
    return datacenter;
}

void Server::setDatacenter(const std::optional<Datacenter>& v) {
    hasDatacenter_ = v.has_value();
    // With no data centre, the empty default fills each span, but the type name is written empty
    // rather than as kPossibleType. This keeps absent texts empty.
    const Datacenter none;
    const Datacenter& datacenter = v ? *v : none;
    setText(Text::DatacenterTypeName, v ? datacenter.typeName() : std::string());
    setText(Text::DatacenterName, datacenter.name());
    setText(Text::Country, datacenter.country());
    setText(Text::CountryName, datacenter.countryName());
    hasState_ = datacenter.state().has_value();
    setText(Text::State, datacenter.state().value_or(std::string()));
    setText(Text::City, datacenter.city());
    distance_ = datacenter.distance();
}

Server::Place Server::place() const {
    // The views point into texts_, so any setter call invalidates them.
    Place place;
    place.id = text(Text::Id);
    if (!hasDatacenter_)
        return place;
    place.hasDatacenter = true;
    place.country = text(Text::Country);
    place.countryName = text(Text::CountryName);
    if (hasState_)
        place.state = text(Text::State);
    place.distance = distance_;
    return place;
}

Server::Datacenter::Datacenter(std::string name, std::string country, std::string countryName,
                               std::optional<std::string> state, std::string city,
                               std::optional<double> distance)
    : name_(std::move(name)), country_(std::move(country)), countryName_(std::move(countryName)),
      state_(std::move(state)), city_(std::move(city)), distance_(distance) {}

} // namespace hv
