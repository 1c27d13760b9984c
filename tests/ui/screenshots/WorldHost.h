#pragma once
// A shot's widget together with the test world it runs on: the widget fills the host, and goes
// before the world, since it holds on to it.
//
//   auto host = std::make_unique<WorldHost<AppTestWorld>>();
//   host->hold(new SomePage(*host->world->app));
//   return host;

#include "ServiceFixture.h"

#include <QPointer>
#include <QVBoxLayout>
#include <QWidget>
#include <memory>
#include <string>
#include <utility>

namespace hv::screenshots {

template <typename World> class WorldHost : public QWidget {
public:
    // The world is made from `args`.
    template <typename... Args>
    explicit WorldHost(Args&&... args) : world(std::make_unique<World>(std::forward<Args>(args)...)) {
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
    }
    ~WorldHost() override { delete content.data(); }

    // Shows `widget` filling the host, which owns it from now on.
    template <typename Widget> Widget* hold(Widget* widget) {
        content = widget;
        widget->setParent(this);
        layout()->addWidget(widget);
        widget->show();
        return widget;
    }

    std::unique_ptr<World> world;
    QPointer<QWidget> content;
};

// The service a world talks to: made before the world and gone after it (a base named first).
struct ServiceHolder {
    testing::ServiceFixture service;
};

// A host whose coordinator talks to a halvern-service of its own, signed in as `email` when given.
template <typename World> class ServiceWorldHost : private ServiceHolder, public WorldHost<World> {
public:
    explicit ServiceWorldHost(const std::string& email = {})
        : WorldHost<World>(email.empty() ? typename World::Options().against(&service)
                                         : typename World::Options().against(&service).signedIn(email)) {}
    using ServiceHolder::service;
};

} // namespace hv::screenshots
