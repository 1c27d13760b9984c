#pragma once
// The dashboard's update decisions, without widgets: which service answer counts as a newer
// version, and the texts of the answers.
// Versions compare as dotted numbers (HVVersionOrder): 1.10.0 is newer than 1.9.0.

#include "api/AppVersionQuery.h"
#include "foundation/HVAppVersion.h"

#include <optional>
#include <string>

namespace hv::ui {

class HVUpdateCheck {
public:
    // The service's answer as a version record when it is newer than the installed one; nothing for
    // no answer, an equal or an older version. The download URL is the answer's update URL.
    static std::optional<HVAppVersion> newerVersion(const std::optional<AppVersionQuery::Data>& answer,
                                                    const std::string& installed);

    // Texts of the "latest" alert and of the update sheet.
    static std::string latestTitle() { return "You are using the latest version"; }
    static std::string latestMessage(const std::string& installed) { return "App Version " + installed; }
    static std::string currentVersionText(const std::string& appName, const std::string& installed) {
        return "You are using " + appName + " " + installed + ".";
    }
    static std::string newVersionText(const std::string& appName, const std::string& version) {
        return appName + " " + version + " is now available.";
    }
};

} // namespace hv::ui
