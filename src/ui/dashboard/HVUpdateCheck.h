#pragma once
// The dashboard's update decisions, without widgets: whether the update check may answer "latest"
// from the version already published, and which service answer counts as a newer version.
// Versions compare as dotted numbers (HVVersionOrder): 1.10.0 is newer than 1.9.0.

#include "api/AppVersionQuery.h"
#include "foundation/HVAppVersion.h"

#include <optional>
#include <string>

namespace hv::ui {

class HVUpdateCheck {
public:
    enum class Step { showLatest, query };

    // The check started from the settings: "latest" when a version is published and the installed
    // one is not older than it; otherwise ask the service.
    static Step checkUpdate(const std::optional<HVAppVersion>& published, const std::string& installed);

    // The service's answer as a version record when it is newer than the installed one; nothing for
    // no answer, an equal or an older version. The download URL is the answer's update URL.
    static std::optional<HVAppVersion> newerVersion(const std::optional<AppVersionQuery::Data>& answer,
                                                    const std::string& installed);

    // Texts of the "latest" alert and of the update sheet.
    static std::string latestTitle() { return "You are using the latest version"; }
    static std::string latestMessage(const HVAppVersion& published) {
        return "App Version " + published.version;
    }
    static std::string currentVersionText(const std::string& appName, const std::string& installed) {
        return "You are using " + appName + " v." + installed + ".";
    }
    static std::string newVersionText(const std::string& appName, const std::string& version) {
        return appName + " " + version + " is now available.";
    }
};

} // namespace hv::ui
