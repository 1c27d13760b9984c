#pragma once

#include "common/Scheduler.h"
#include "tools/updater/protocol/HVUpdateController.h"

#include <QObject>
#include <QString>
#include <chrono>
#include <functional>
#include <memory>

namespace hv {

class HVAlert;

// The application's end of the update link to HalvernUpdater on 127.0.0.1:8083: asks for a download,
// offers to install what the updater has ready, shows the updater's errors and ends the application
// once the installer runs.
//
// The link is opened at launch. A request sent while it is closed (no updater was listening, or it
// went away) reopens it first; when it still cannot connect, the user sees "Update Error" instead
// of the request vanishing.
class HVAppUpdateLink {
public:
    struct Options {
        QString host = QStringLiteral("127.0.0.1");
        quint16 port = 8083;
        // How long a reopened link may take to connect before the request counts as failed.
        std::chrono::milliseconds connectWait{std::chrono::seconds(5)};
        // Ends the process at once with status 0 (any thread). Default: flush the logs, _exit(0).
        std::function<void()> exitProcess;
    };

    static constexpr const char* kUnreachableMessage =
        "The updater is not running, so the update cannot be downloaded. Start HalvernUpdater (or "
        "reinstall Halvern) and try again.";

    HVAppUpdateLink(HVAlert& alert, Scheduler& scheduler, Options options);
    HVAppUpdateLink(HVAlert& alert, Scheduler& scheduler);
    ~HVAppUpdateLink();

    // The current link (replaced when it reopens).
    HVUpdateController& clientUpdateController() { return *controller_; }
    // Main thread.
    void send(HVUpdaterCommandType command, const QString& payload);

private:
    void open();
    void answer(HVUpdaterCommandType command, const QString& payload);
    void watchConnect(std::shared_ptr<int> ticks);

    HVAlert& alert_;
    Scheduler& scheduler_;
    Options options_;
    std::unique_ptr<HVUpdateController> controller_;
    QObject context_; // answers reach the main thread through it, and die with the link
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

} // namespace hv
