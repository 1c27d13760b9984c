/*
 * Maps the three environment names to their text, their API host and a record of web and support
 * hosts, and works out which one is current. currentEnvironmentName gives development whenever the
 * bundle names no environment. Otherwise it prefers the stored setting over the bundled name, and
 * any text but simulator or production means development. changeEnvironment writes a name only
 * when it differs from the current one, then logs the new state through printEnvironmentInfo.
 */
#include "tools/kit/HVEnvironment.h"

#include "common/HVAppIdentity.h"
#include "common/Log.h"
#include "common/SettingsStore.h"

#include <algorithm>
#include <cctype>

namespace hv {

// Deployment settings of the service; they only appear in log lines.
namespace {
constexpr const char* kDevelopmentApiHost = "api.dev.halvern.org";
constexpr const char* kProductionApiHost = "api.halvern.org";
constexpr const char* kWebHost = "account.halvern.org";
constexpr const char* kSupportHost = "support.halvern.org";
constexpr const char* kEnvironmentKey = "environment";
} // namespace

const HVEnvironment::Halvern HVEnvironment::simulator{EnvironmentName::simulator, kWebHost, kSupportHost};
const HVEnvironment::Halvern HVEnvironment::development{EnvironmentName::development, kWebHost, kSupportHost};
const HVEnvironment::Halvern HVEnvironment::production{EnvironmentName::production, kWebHost, kSupportHost};

// development is also what any value outside the three enumerators gives, since the switch only
// breaks for it.
std::string HVEnvironment::rawValue(EnvironmentName name) {
    switch (name) {
    case EnvironmentName::simulator:
        return "simulator";
    case EnvironmentName::production:
        return "production";
    case EnvironmentName::development:
        break;
    }
    return "development";
}

const HVEnvironment::Halvern& HVEnvironment::record(EnvironmentName name) {
    switch (name) {
    case EnvironmentName::simulator:
        return simulator;
    case EnvironmentName::production:
        return production;
    case EnvironmentName::development:
        break;
    }
    return development;
}

std::string HVEnvironment::apiHost(EnvironmentName name) {
    switch (name) {
    case EnvironmentName::simulator:
        // The simulator has no API host; its description shows N/A instead.
        return "N/A";
    case EnvironmentName::production:
        return kProductionApiHost;
    case EnvironmentName::development:
        break;
    }
    return kDevelopmentApiHost;
}

std::string HVEnvironment::Halvern::description() const {
    return "BASE URL: " + apiHost(name) + ", Web: " + webHost + ", Support: " + supportHost;
}

HVEnvironment::EnvironmentName HVEnvironment::currentEnvironmentName(SettingsStore& settings,
                                                                     const BundleInfo& info) {
    const auto bundled = AppIdentity::appEnvironmentName(info);
    // Without a bundled environment, any stored setting is ignored.
    if (!bundled)
        return EnvironmentName::development;
    // A stored value wins; the bundled name is used only when nothing is stored.
    const std::string text = settings.text(kEnvironmentKey).value_or(*bundled);
    if (text == "simulator")
        return EnvironmentName::simulator;
    if (text == "production")
        return EnvironmentName::production;
    return EnvironmentName::development;
}

HVEnvironment::EnvironmentName HVEnvironment::currentEnvironmentName() {
    return currentEnvironmentName(SettingsStore::standard());
}

std::string HVEnvironment::description(SettingsStore& settings, const BundleInfo& info) {
    const EnvironmentName name = currentEnvironmentName(settings, info);
    // The name is upper-cased for the log line: production becomes PRODUCTION.
    std::string upper = rawValue(name);
    std::transform(upper.begin(), upper.end(), upper.begin(),
                   [](unsigned char c) { return std::toupper(c); });
    return "Name: " + upper + ", Server: " + record(name).description();
}

void HVEnvironment::printEnvironmentInfo(SettingsStore& settings, const BundleInfo& info) {
    logDebug("ENVIRONMENT: " + rawValue(currentEnvironmentName(settings, info)));
    logDebug("ENVIRONMENT: " + description(settings, info));
}

void HVEnvironment::printEnvironmentInfo() {
    printEnvironmentInfo(SettingsStore::standard());
}

bool HVEnvironment::changeEnvironment(EnvironmentName name, SettingsStore& settings, const BundleInfo& info) {
    // Compares against the effective name, so choosing the one already in effect returns false and
    // neither writes the setting nor logs.
    if (currentEnvironmentName(settings, info) == name)
        return false;
    settings.set(kEnvironmentKey, rawValue(name));
    printEnvironmentInfo(settings, info);
    return true;
}

bool HVEnvironment::changeEnvironment(EnvironmentName name) {
    return changeEnvironment(name, SettingsStore::standard());
}

} // namespace hv
