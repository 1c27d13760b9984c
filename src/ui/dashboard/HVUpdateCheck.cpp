/*
 * Turns the version service's answer into an update record only when it names a version newer than
 * the installed one.
 */
#include "ui/dashboard/HVUpdateCheck.h"

#include "foundation/HVVersionOrder.h"

namespace hv::ui {

std::optional<HVAppVersion> HVUpdateCheck::newerVersion(const std::optional<AppVersionQuery::Data>& answer,
                                                        const std::string& installed) {
    if (!answer)
        return std::nullopt;
    const auto app = answer->app();
    // Equal or older gives nothing: with 1.10.0 installed, an answer of 1.9.0 returns nullopt.
    if (!HVVersionOrder::isNewer(app.version(), installed))
        return std::nullopt;
    HVAppVersion version;
    version.name = app.name();
    version.version = app.version();
    version.downloadUrl = app.updateUrl();
    version.checksum = app.checksum();
    return version;
}

} // namespace hv::ui
