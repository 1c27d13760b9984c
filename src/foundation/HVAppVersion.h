#pragma once

#include "common/BundleInfo.h"
#include "common/HVAppChannel.h"

#include <optional>
#include <string>

namespace hv {

// One build of the app as the service describes it. Equal when the version texts are equal.
struct HVAppVersion {
    std::string name;
    std::string version;
    std::optional<HVAppChannel> channel;
    std::optional<std::string> downloadUrl;
    std::optional<std::string> checksum;

    friend bool operator==(const HVAppVersion& a, const HVAppVersion& b) { return a.version == b.version; }

    // The service's key for this client family in the appVersion query.
    static constexpr const char* kServiceOsKey = "linux";

    // The running app: named after the system it runs on (systemName()), its version or "Unknown".
    static HVAppVersion current(const BundleInfo& info = BundleInfo::main());

    // The installer package URL used when a record has none.
    static std::string defaultPackageUrl();

    // Payload of the updater's download command: version, U+00A4, download URL (defaultPackageUrl()
    // when absent), U+00A4, checksum ("-1" when absent). A present but empty field stays empty.
    std::string asXPCString() const;
};

} // namespace hv
