/*
 * Carries update requests from the main thread to this user's updater over a local link, opened
 * only when a request needs it. send keeps just the newest request and starts an attempt that
 * gives up after connectWait; the attempt tries the published port, starts the updater when no
 * usable port is published, then watches the rendezvous folder. Connection state and the updater's
 * answers arrive on the connection's thread and are queued onto context_, so every field is
 * touched on the main thread only. Every dialog goes through present, which shows one at a time
 * and holds the rest in arrival order.
 */
#include "app/HVAppUpdateLink.h"

#include "app/HVAlert.h"
#include "common/HVAppIdentity.h"
#include "common/Log.h"
#include "common/Paths.h"
#include "tools/updater/protocol/HVUpdaterRendezvous.h"

#include <QFileSystemWatcher>
#include <QMetaObject>
#include <QProcess>

namespace hv {

HVAppUpdateLink::HVAppUpdateLink(HVAlert& alert, Scheduler& scheduler)
    : HVAppUpdateLink(alert, scheduler, Options{}) {}

HVAppUpdateLink::HVAppUpdateLink(HVAlert& alert, Scheduler& scheduler, Options options)
    : alert_(alert), scheduler_(scheduler), options_(std::move(options)) {
    if (!options_.startUpdater) {
        // A child of the application: it serves while the application runs and goes with it.
        options_.startUpdater = [this] {
            updater_ = std::make_unique<QProcess>();
            updater_->setProgram(QString::fromStdString((Paths::libexecDir() / "HalvernUpdater").string()));
            updater_->setArguments({QStringLiteral("--user")});
            updater_->setStandardInputFile(QProcess::nullDevice());
            updater_->setProcessChannelMode(QProcess::ForwardedChannels);
            updater_->start();
            // Blocks the main thread for up to 5 s; a program that cannot be launched gives false,
            // and startUpdater then gives up.
            return updater_->waitForStarted(5000);
        };
    }
}

HVAppUpdateLink::~HVAppUpdateLink() {
    controller_.reset(); // its thread ends before the context its events are posted to
    if (updater_ && updater_->state() != QProcess::NotRunning) {
        // The updater the application started goes with it; an installer it opened stays.
        updater_->kill();
        // Waits up to 2 s for the killed child so the QProcess is not destroyed while it still
        // runs.
        updater_->waitForFinished(2000);
    }
}

void HVAppUpdateLink::send(HVUpdaterCommandType command, const QString& payload, const std::string& version) {
    request_ = Request{command, payload, version};
    if (linkReady_) {
        deliver();
        return;
    }
    if (attempting_) {
        return; // the attempt under way delivers the newest request
    }
    attempting_ = true;
    updaterStarted_ = false;
    refusedPort_.reset();
    // The wait is tied to this attempt: endAttempt advances attempts_, so a request delivered in
    // time is not followed by an "Update Error" when the wait runs out.
    scheduler_.after(options_.connectWait, attempts_.next().guard([this] { giveUp(); }));
    // A link already being opened delivers the stored request from connectionChanged once it is
    // ready, so no second port is tried.
    if (!linkPort_)
        tryPublishedPort();
}

void HVAppUpdateLink::tryPublishedPort() {
    const auto port = HVUpdaterRendezvous::publishedPort();
    // A port that failed earlier in this attempt is skipped: if 5000 was refused and 5000 is still
    // published, the updater is started instead of reopening 5000.
    if (port && port != refusedPort_) {
        open(*port);
        return;
    }
    if (!updaterStarted_) {
        startUpdater();
        return;
    }
    // The updater was started but has not published a port yet, so its folder is watched for the
    // port to appear.
    watchForPort();
}

void HVAppUpdateLink::open(quint16 port) {
    linkPort_ = port;
    linkReady_ = false;
    // A new generation is taken before the controller is replaced, so queued state events of the
    // previous link are dropped by the guard.
    const auto link = links_.next();
    controller_ = std::make_unique<HVUpdateController>(
        options_.host, port,
        [this](HVUpdaterCommandType command, const QString& text) { answer(command, text); },
        [this, link](HVUpdateClientConnection::State state) {
            QMetaObject::invokeMethod(&context_, link.guard([this, state] { connectionChanged(state); }),
                                      Qt::QueuedConnection);
        });
}

void HVAppUpdateLink::connectionChanged(HVUpdateClientConnection::State state) {
    using State = HVUpdateClientConnection::State;
    // A state event that arrives after giveUp or a failure cleared the port belongs to no link and
    // is ignored.
    if (!linkPort_)
        return;
    if (state == State::ready) {
        linkReady_ = true;
        if (request_)
            deliver();
        return;
    }
    if (state != State::failed && state != State::cancelled)
        return;
    const bool wasReady = std::exchange(linkReady_, false);
    const quint16 port = *std::exchange(linkPort_, std::nullopt);
    // The link failed before it was ever ready during an attempt, so the port is refused and the
    // next way to reach an updater is tried.
    if (attempting_ && !wasReady) {
        // Nobody there, or not our updater: this port is not taken again in this attempt.
        refusedPort_ = port;
        tryPublishedPort();
        return;
    }
    // A ready link dropped while the user waited for an answer: nothing else would ever answer, so
    // the user is told.
    if (wasReady && std::exchange(awaitingAnswer_, false)) {
        logError("[CLI] the updater went away before it answered");
        showError(kGoneMessage);
    }
}

void HVAppUpdateLink::startUpdater() {
    updaterStarted_ = true;
    logInfo("[CLI] starting HalvernUpdater");
    if (!options_.startUpdater()) {
        logError("[CLI] HalvernUpdater could not be started");
        giveUp();
        return;
    }
    tryPublishedPort();
}

// The updater publishes its port once it listens; its folder is watched until then.
void HVAppUpdateLink::watchForPort() {
    if (portWatch_)
        return;
    const auto folder = HVUpdaterRendezvous::folder();
    std::error_code ec;
    // The folder may not exist before the updater's first run; creating it lets it be watched, and
    // a failure is ignored through ec.
    std::filesystem::create_directories(folder, ec);
    portWatch_ = std::make_unique<QFileSystemWatcher>();
    portWatch_->addPath(QString::fromStdString(folder.string()));
    QObject::connect(portWatch_.get(), &QFileSystemWatcher::directoryChanged, &context_, [this] {
        if (attempting_ && !linkPort_)
            tryPublishedPort();
    });
    // It may have been published between the last look and the watch.
    const auto port = HVUpdaterRendezvous::publishedPort();
    if (port && port != refusedPort_)
        open(*port);
}

void HVAppUpdateLink::deliver() {
    // Callers call deliver only with a stored request and a ready controller; the request is taken
    // out so it is sent once.
    const Request request = *std::exchange(request_, std::nullopt);
    controller_->send(request.command, request.payload);
    delivered_ = request;
    // A download without a version is no request of the user's, and the updater leaves it unanswered.
    awaitingAnswer_ = request.command == HVUpdaterCommandType::installUpdate ||
                      (request.command == HVUpdaterCommandType::download && !request.version.empty());
    // Ending the attempt here disarms the giveUp wait and drops the folder watch now that the
    // updater has the request.
    endAttempt();
    if (request.command == HVUpdaterCommandType::download && !request.version.empty()) {
        present([this, version = request.version] {
            alert_.showAlertController(
                "Version " + version + " is being downloaded",
                "When the download finishes, you'll be asked to start the update.",
                [this] { dialogClosed(); }, "OK");
        });
    }
}

void HVAppUpdateLink::giveUp() {
    logError("[CLI] the updater cannot be reached");
    endAttempt();
    request_.reset();
    // A link still opening is stopped and the port cleared, so its late state events return early
    // in connectionChanged.
    if (controller_)
        controller_->stop();
    linkPort_.reset();
    linkReady_ = false;
    present([this] {
        alert_.showAlertController(
            "Update Error", kUnreachableMessage, [this] { dialogClosed(); }, "OK", {}, std::nullopt,
            AlertDisplay::Rank::error);
    });
}

void HVAppUpdateLink::endAttempt() {
    attempting_ = false;
    attempts_.next();
    if (portWatch_)
        portWatch_.release()->deleteLater(); // it may be the caller
}

// Runs on the connection's thread.
void HVAppUpdateLink::answer(HVUpdaterCommandType command, const QString& payload) {
    // Each case copies what it needs from payload and queues the work onto context_, since payload
    // belongs to the connection's thread.
    switch (command) {
    case HVUpdaterCommandType::installLaunched:
        QMetaObject::invokeMethod(
            &context_,
            [this] {
                awaitingAnswer_ = false;
                logInfo("[CLI] the installer runs: Halvern quits");
                if (options_.installerLaunched)
                    options_.installerLaunched();
            },
            Qt::QueuedConnection);
        return;
    case HVUpdaterCommandType::updateCanBeInstalled: {
        const std::string version = payload.toStdString();
        QMetaObject::invokeMethod(
            &context_,
            [this, version] {
                awaitingAnswer_ = false;
                present([this, version] {
                    const std::string name = AppIdentity::appName();
                    // The installer takes over from the application: the user hears that before the
                    // window goes, and where the package is should it be wanted again.
                    alert_.showAlertController(
                        "A new version of " + name + " is available",
                        name + " " + version + " is downloaded and can be installed. The package is " +
                            Paths::downloadedPackage(version).string() + ". Installing it quits " + name +
                            " and opens the package in your software installer.",
                        [this, version] {
                            dialogClosed();
                            // Installing goes through send again, so the link is reopened if
                            // needed and installUpdate sets awaitingAnswer_ until installLaunched
                            // or an error answers.
                            send(HVUpdaterCommandType::installUpdate, QString::fromStdString(version));
                        },
                        "Install Update", [this] { dialogClosed(); }, std::string("Cancel"));
                });
            },
            Qt::QueuedConnection);
        return;
    }
    case HVUpdaterCommandType::error: {
        const std::string message = payload.toStdString();
        QMetaObject::invokeMethod(
            &context_,
            [this, message] {
                awaitingAnswer_ = false;
                showError(message);
            },
            Qt::QueuedConnection);
        return;
    }
    default:
        return;
    }
}

void HVAppUpdateLink::showError(const std::string& message) {
    present([this, message] {
        // A download can fail for a passing reason (the network, the server, the updater itself): it
        // is a button away from being tried again.
        if (delivered_ && delivered_->command == HVUpdaterCommandType::download) {
            alert_.showAlertController(
                "Update Error", message,
                [this, retry = *delivered_] {
                    dialogClosed();
                    send(retry.command, retry.payload, retry.version);
                },
                "Try Again", [this] { dialogClosed(); }, std::string("OK"), AlertDisplay::Rank::error);
            return;
        }
        alert_.showAlertController(
            "Update Error", message, [this] { dialogClosed(); }, "OK", {}, std::nullopt,
            AlertDisplay::Rank::error);
    });
}

void HVAppUpdateLink::present(std::function<void()> show) {
    // For example, while the "is being downloaded" notice is open, an updateCanBeInstalled offer
    // is held and shown only after OK closes the notice.
    if (dialogOpen_) {
        heldDialogs_.push_back(std::move(show));
        return;
    }
    dialogOpen_ = true;
    show();
}

void HVAppUpdateLink::dialogClosed() {
    dialogOpen_ = false;
    if (heldDialogs_.empty())
        return;
    // Held dialogs leave in arrival order; present shows the next one at once because dialogOpen_
    // was just cleared.
    auto next = std::move(heldDialogs_.front());
    heldDialogs_.erase(heldDialogs_.begin());
    present(std::move(next));
}

} // namespace hv
