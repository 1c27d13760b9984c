#pragma once
// Starting the desktop session program (DesktopSession.cpp, at DESKTOP_SESSION_PATH) inside the
// client's namespaces, for the tests that show the application on an X display.

#include "ConnectDriverProcess.h"

#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

namespace hv::e2e {

// The session's "ready" event ({"display": ..., "sessionManager": ...}) once it runs with the given
// "NAME=value" entries in its environment (the screen's size, the window manager), or nothing with
// the reason in `failure`.
inline std::optional<nlohmann::json>
startDesktopSession(ConnectDriverProcess& session, const NamespaceKeeper& keeper,
                    const std::filesystem::path& home, const std::filesystem::path& log,
                    const std::vector<std::string>& environment, std::string& failure) {
    session.setProgram(DESKTOP_SESSION_PATH);
    for (const auto& entry : environment)
        session.addEnvironment(entry);
    if (!session.start(keeper, home, "", "", log, failure))
        return std::nullopt;
    for (const auto& event : session.events())
        if (event.value("event", "") == "ready")
            return event;
    failure = "the desktop session never became ready: " + session.describeEvents();
    return std::nullopt;
}

} // namespace hv::e2e
