#pragma once
// What the panel tests share: a coordinator on fakes, a shown window to hold the view under test, and
// letting the queued status tasks run.

#include "AppTestWorld.h"

#include <QCoreApplication>
#include <QWidget>
#include <memory>

namespace hv::testing {

// Runs every task already queued on the main thread (the views' status tasks), without waiting.
inline void runQueuedTasks() {
    for (int i = 0; i < 3; ++i)
        QCoreApplication::sendPostedEvents();
}

template <typename View> struct PanelFixture {
    AppTestWorld world;
    QWidget window;
    View* view = nullptr;

    template <typename... Args> View& make(Args&&... args) {
        view = new View(*world.app, std::forward<Args>(args)..., &window);
        window.resize(view->sizeHint().expandedTo(QSize(379, 120)));
        view->resize(window.size());
        window.show();
        runQueuedTasks();
        return *view;
    }
    HVAppManager& app() { return *world.app; }
    void publish(TunnelStatus status) {
        app().connection().setStatusForTesting(status);
        runQueuedTasks();
    }
};

} // namespace hv::testing
