#pragma once

#include "common/Generations.h"
#include "common/Scheduler.h"
#include "tools/updater/protocol/HVUpdateController.h"

#include <QObject>
#include <QString>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QFileSystemWatcher;
class QProcess;

namespace hv {

class HVAlert;

// The application's end of the update link to this user's HalvernUpdater: asks for a download,
// offers to install what the updater has ready, shows the updater's errors and hands the end of
// the application to its quit once the installer runs.
//
// The link is opened when a request needs it, towards the port the user's updater published
// (HVUpdaterRendezvous). When none is published, or the one published does not answer as our
// updater, the link starts the updater and waits for its port; when that still gives no link, the
// user sees "Update Error" instead of the request vanishing.
//
// One update dialog at a time, each true when shown: "is being downloaded" only once the updater
// took the request, and the updater's answer waits until that notice is closed. An updater that goes
// away with a request of the user unanswered (it crashed, it was killed) is an "Update Error" too:
// nothing else would ever answer it.
class HVAppUpdateLink {
public:
    struct Options {
        QString host = QStringLiteral("127.0.0.1");
        // Starts this user's updater; false when it could not be started. Default: HalvernUpdater
        // --user from the tools' folder, a child of the application.
        std::function<bool()> startUpdater;
        // How long a request may wait for the link (the updater's start included) before it fails.
        std::chrono::milliseconds connectWait{std::chrono::seconds(15)};
        // The installer runs: the application ends through its quit (main thread). Default: nothing.
        std::function<void()> installerLaunched;
    };

    static constexpr const char* kUnreachableMessage =
        "The updater could not be started, so the update cannot be downloaded. Reinstall Halvern and "
        "try again.";
    static constexpr const char* kGoneMessage =
        "The updater stopped before it finished the update. Try again; if it stops again, reinstall "
        "Halvern.";

    HVAppUpdateLink(HVAlert& alert, Scheduler& scheduler, Options options);
    HVAppUpdateLink(HVAlert& alert, Scheduler& scheduler);
    ~HVAppUpdateLink();

    void setInstallerLaunched(std::function<void()> handler) {
        options_.installerLaunched = std::move(handler);
    }
    // The current link; empty until a request opened one.
    HVUpdateController* clientUpdateController() { return controller_.get(); }

    // Main thread. A `download` request that reaches the updater is told to the user as "Version
    // <version> is being downloaded".
    void send(HVUpdaterCommandType command, const QString& payload, const std::string& version = {});

private:
    struct Request {
        HVUpdaterCommandType command;
        QString payload;
        std::string version;
    };

    void tryPublishedPort();
    void open(quint16 port);
    void connectionChanged(HVUpdateClientConnection::State state);
    void startUpdater();
    void watchForPort();
    void deliver();
    void giveUp();
    void endAttempt();
    void answer(HVUpdaterCommandType command, const QString& payload);
    void showError(const std::string& message);
    // Shows an update dialog, or holds it while another one is open.
    void present(std::function<void()> show);
    void dialogClosed();

    HVAlert& alert_;
    Scheduler& scheduler_;
    Options options_;
    std::unique_ptr<HVUpdateController> controller_;
    Generations links_;               // events of an earlier link are ignored
    std::optional<quint16> linkPort_; // while a link is being opened or is open
    bool linkReady_ = false;

    std::optional<Request> request_;
    std::optional<Request> delivered_; // the last request the updater took: what an error answers
    bool awaitingAnswer_ = false;      // the user waits for the updater's answer to it
    Generations attempts_;             // the wait of an ended attempt gives nothing up
    bool attempting_ = false;
    bool updaterStarted_ = false;
    std::optional<quint16> refusedPort_;
    std::unique_ptr<QFileSystemWatcher> portWatch_;
    std::unique_ptr<QProcess> updater_;

    bool dialogOpen_ = false;
    std::vector<std::function<void()>> heldDialogs_;
    QObject context_; // answers reach the main thread through it, and die with the link
};

} // namespace hv
