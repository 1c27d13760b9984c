#pragma once

#include "common/BundleInfo.h"

#include <string>

namespace hv {

class SettingsStore;

// The updater's back-end environment. Only its log lines use it: nothing connects to these hosts.
struct HVEnvironment {
    enum class EnvironmentName { simulator, development, production };

    struct Halvern {
        EnvironmentName name;
        std::string webHost;
        std::string supportHost;
        // "BASE URL: <api host>, Web: <web host>, Support: <support host>"
        std::string description() const;
    };

    static const Halvern simulator;
    static const Halvern development;
    static const Halvern production;

    static std::string rawValue(EnvironmentName name); // "simulator", "development", "production"
    static const Halvern& record(EnvironmentName name);
    // The API host of an environment: "N/A" for the simulator.
    static std::string apiHost(EnvironmentName name);

    // development when the bundle has no environment; else the text stored under "environment" or,
    // when none is stored, the bundle's; "simulator" and "production" (exactly) name those, any
    // other text development.
    static EnvironmentName currentEnvironmentName(SettingsStore& settings,
                                                  const BundleInfo& info = BundleInfo::main());
    static EnvironmentName currentEnvironmentName();
    // "Name: <NAME IN CAPITALS>, Server: " followed by the current record's description.
    static std::string description(SettingsStore& settings, const BundleInfo& info = BundleInfo::main());
    // Logs "ENVIRONMENT: <name>" and "ENVIRONMENT: <description>" at debug level.
    static void printEnvironmentInfo(SettingsStore& settings, const BundleInfo& info = BundleInfo::main());
    static void printEnvironmentInfo();
    // Stores the name under "environment" and logs the new environment, unless it is already the
    // current one (then false and nothing written).
    static bool changeEnvironment(EnvironmentName name, SettingsStore& settings,
                                  const BundleInfo& info = BundleInfo::main());
    static bool changeEnvironment(EnvironmentName name);
};

} // namespace hv
