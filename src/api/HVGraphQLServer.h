#pragma once
// Which API endpoint the client talks to. The production and development hosts are settings
// ("HVApiProductionHost", "HVApiDevelopmentHost": a host name, optionally with ":port"); nothing is
// built in. `custom` takes a full URL.

#include "common/SettingsStore.h"

#include <QUrl>
#include <string>
#include <variant>

namespace hv {

class HVGraphQLServer {
public:
    static constexpr const char* kProductionHostKey = "HVApiProductionHost";
    static constexpr const char* kDevelopmentHostKey = "HVApiDevelopmentHost";

    static HVGraphQLServer custom(std::string url) { return HVGraphQLServer(Kind::Custom, std::move(url)); }
    static HVGraphQLServer development() { return HVGraphQLServer(Kind::Development, {}); }
    static HVGraphQLServer production() { return HVGraphQLServer(Kind::Production, {}); }

    enum class Kind { Custom, Development, Production };
    Kind kind() const { return kind_; }
    const std::string& customUrl() const { return url_; }

    // "https://<host>/graphql/v2" for the two hosts, the custom text unchanged. Invalid (empty) when
    // the host setting is missing or the text is not an absolute URL: requests then fail with a clear
    // error instead of the process stopping.
    QUrl url(const SettingsStore& settings = SettingsStore::standard()) const;

    bool operator==(const HVGraphQLServer&) const = default;

private:
    HVGraphQLServer(Kind kind, std::string url) : kind_(kind), url_(std::move(url)) {}
    Kind kind_;
    std::string url_;
};

} // namespace hv
