/*
 * Builds the running app's version record and the text handed to the updater. That text joins the
 * version, download URL and checksum with a separator character. The URL defaults to a package
 * path on a download host fixed at build time.
 */
#include "foundation/HVAppVersion.h"

#include "common/HVAppIdentity.h"
#include "common/SystemInfo.h"

#ifndef HALVERN_DOWNLOAD_HOST
#error "HALVERN_DOWNLOAD_HOST comes from src/foundation/CMakeLists.txt"
#endif

namespace hv {

namespace {
constexpr const char* kSeparator = "\xC2\xA4"; // U+00A4 in UTF-8
} // namespace

HVAppVersion HVAppVersion::current(const BundleInfo& info) {
    static const HVAppVersion running{systemName(), AppIdentity::appCurrentVersion(BundleInfo::main()),
                                      std::nullopt, std::nullopt, std::nullopt};
    // BundleInfo::main() is matched by address, so only that object gets the record cached in the
    // static. Any other BundleInfo, even a copy of main, is read afresh on each call.
    if (&info == &BundleInfo::main())
        return running;
    return HVAppVersion{systemName(), AppIdentity::appCurrentVersion(info), std::nullopt, std::nullopt,
                        std::nullopt};
}

std::string HVAppVersion::defaultPackageUrl() {
    return std::string("https://") + HALVERN_DOWNLOAD_HOST + "/downloads/linux/Halvern.deb";
}

std::string HVAppVersion::asXPCString() const {
    return version + kSeparator + downloadUrl.value_or(defaultPackageUrl()) + kSeparator +
           checksum.value_or("-1");
}

} // namespace hv
