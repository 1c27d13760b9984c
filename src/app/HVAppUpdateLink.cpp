#include "app/HVAppUpdateLink.h"

#include "app/HVAlert.h"
#include "common/Log.h"
#include "foundation/HVAppIdentity.h"

#include <QMetaObject>
#include <unistd.h>

namespace hv {

namespace {
constexpr std::chrono::milliseconds watchInterval{100};
}

HVAppUpdateLink::HVAppUpdateLink(HVAlert& alert, Scheduler& scheduler)
    : HVAppUpdateLink(alert, scheduler, Options{}) {}

HVAppUpdateLink::HVAppUpdateLink(HVAlert& alert, Scheduler& scheduler, Options options)
    : alert_(alert), scheduler_(scheduler), options_(std::move(options)) {
    if (!options_.exitProcess) {
        options_.exitProcess = [] {
            LogDispatcher::shared().flush();
            ::_exit(0);
        };
    }
    open();
}

HVAppUpdateLink::~HVAppUpdateLink() {
    *alive_ = false;
}

void HVAppUpdateLink::open() {
    controller_ = std::make_unique<HVUpdateController>(
        options_.host, options_.port,
        [this](HVUpdaterCommandType command, const QString& payload) { answer(command, payload); });
}

void HVAppUpdateLink::send(HVUpdaterCommandType command, const QString& payload) {
    const bool closed = controller_->client()->connection().waitUntilClosed(std::chrono::milliseconds(0));
    if (closed) {
        logInfo("[CLI] update link is closed; reopening it");
        open();
    }
    controller_->send(command, payload);
    if (controller_->client()->connection().state() != HVUpdateClientConnection::State::ready)
        watchConnect(std::make_shared<int>(0));
}

// Whether the request went out is only known once the link connected or gave up; the connection
// reports neither as an event, so its state is looked at until one of them holds.
void HVAppUpdateLink::watchConnect(std::shared_ptr<int> ticks) {
    auto* controller = controller_.get();
    std::weak_ptr<bool> alive = alive_;
    scheduler_.after(watchInterval, [this, alive, controller, ticks] {
        if (alive.expired() || controller != controller_.get())
            return;
        auto& connection = controller->client()->connection();
        if (connection.state() == HVUpdateClientConnection::State::ready)
            return;
        const bool gaveUp = connection.waitUntilClosed(std::chrono::milliseconds(0)) ||
                            ++*ticks * watchInterval >= options_.connectWait;
        if (!gaveUp) {
            watchConnect(ticks);
            return;
        }
        logError("[CLI] the updater cannot be reached");
        connection.stop();
        alert_.showAlertController("Update Error", kUnreachableMessage, {}, "OK");
    });
}

// Runs on the connection's thread.
void HVAppUpdateLink::answer(HVUpdaterCommandType command, const QString& payload) {
    switch (command) {
    case HVUpdaterCommandType::installLaunched:
        options_.exitProcess();
        return;
    case HVUpdaterCommandType::updateCanBeInstalled: {
        const std::string version = payload.toStdString();
        QMetaObject::invokeMethod(
            &context_,
            [this, version] {
                const std::string name = AppIdentity::appName();
                alert_.showAlertController(
                    "A new version of " + name + " is available",
                    name + " " + version + " is downloaded and can be installed",
                    [this, version] {
                        send(HVUpdaterCommandType::installUpdate, QString::fromStdString(version));
                    },
                    "Install Update", {}, std::string("Cancel"));
            },
            Qt::QueuedConnection);
        return;
    }
    case HVUpdaterCommandType::error: {
        const std::string message = payload.toStdString();
        QMetaObject::invokeMethod(
            &context_, [this, message] { alert_.showAlertController("Update Error", message, {}, "OK"); },
            Qt::QueuedConnection);
        return;
    }
    default:
        return;
    }
}

} // namespace hv
