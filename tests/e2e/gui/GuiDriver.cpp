// The Halvern application as it ships (tray, main window, coordinator, VPN core, HalvernHelper),
// driven through its widgets by object name: line commands on standard input, JSON lines on standard
// output. The GUI end-to-end test and the demo's tour run it inside the client's network and mount
// namespaces, against halvern-service.
//
// Commands (one per line; NAME is an object name, the visible widget of that name is meant):
//   click NAME               presses a button, or clicks the middle of any other widget
//   clickat NAME X Y         clicks at fractions X, Y of the widget's width and height
//   clicktext TEXT           clicks the visible label that shows exactly TEXT (a row by its title)
//   clickbeside NAME TEXT    clicks the widget NAME in the row of the label TEXT (a row's star)
//   shows TEXT               reports whether a visible label shows exactly TEXT
//   checked NAME             reports whether the button is checked (a toggle, an option)
//   type NAME TEXT           types TEXT into an edit, as keystrokes
//   key NAME Return          presses a key on a widget
//   text NAME                reports the widget's text
//   wait NAME TEXT SECONDS   waits until the widget's text contains TEXT ("=TEXT": is exactly TEXT;
//                            "-": the widget is shown)
//   screen NAME SECONDS      waits until the main window shows the screen NAME
//   action NAME              triggers a tray menu entry; actiontext NAME reports its text
//   answer BUTTON            presses the button of that text on the alert shown
//   shot FILE                saves a picture of the main window
//   where NAME [X Y]         reports the point at fractions X, Y of the widget (its middle without) in
//                            the screen's own pixels, [x, y], for a pointer that clicks there (xdotool)
//   edge NAME                reports the colour of the widget's left edge, halfway down ("#rrggbb"),
//                            where a border or focus ring is drawn, as the window shows it
//   focus                    reports the object name of the widget that has the keyboard focus
//   focused                  reports the focused widget: {"name": object name, "accessible": its
//                            accessible name, "inSight": whether all of it is shown, no part cut off
//                            by a scroll area or the window}
//   ring                     measures the focus ring round the focused widget: the window's pixels
//                            there with and without the ring; {"name", "strong": how many pixels the
//                            ring changes by a contrast of 3:1 or more (WCAG relative luminance),
//                            "perimeter": the focused control's perimeter}, in the screen's pixels
//   window                   reports the main window's X window id, its frame and the area inside
//                            it, the area of its screen free for windows and its smallest size, each
//                            in the screen's own pixels, and how far its screen scrolls across and
//                            down (0: it fits): {"id": N, "frame": [x, y, w, h], "client": [...],
//                            "available": [...], "minimum": [w, h], "scroll": [across, down]}
//   quit                     quits as the tray menu's quit entry does (the quit guard included)
// SIGTERM, SIGINT and SIGHUP take the application's own quit road, as in the shipping program.
// Events: "ready", "done" {command, ok, value|error}, "alert" {title, message, buttons} for each
// alert that appears, "status"/"stage" of the tunnel (with the candidates when the helper starts),
// "pointer" {value: press|release, widget, at} for each button of the window system's pointer that
// reaches a window, "key" {value: Qt's key code, widget} for each key press that reaches a window
// (reported as it arrives: a command sent after it sees what the key did), "focusIn" {value: object
// name, accessible: accessible name} for each control the focus lands on, "stall" {value: ms} when
// the main thread was held up for over a second, "exited" when the application ends.
#include "DriverSetup.h"
#include "WidgetInput.h"
#include "app/HVAlert.h"
#include "app/HVAppManager.h"
#include "app/LeftBehindCleanup.h"
#include "common/Log.h"
#include "common/SettingsStore.h"
#include "foundation/HVLogger.h"
#include "platform/NetworkReachabilityFake.h"
#include "platform/NetworkServicesFake.h"
#include "ui/dashboard/HVDashboardViewController.h"
#include "ui/kit/HVAlertDialog.h"
#include "ui/kit/HVFocusRing.h"
#include "ui/shell/AppDelegate.h"
#include "ui/shell/MessageBox.h"
#include "ui/shell/SystemQuit.h"
#include "ui/shell/ViewController.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPointer>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QUrl>
#include <QWindow>
#include <chrono>
#include <cmath>
#include <deque>
#include <iostream>
#include <nlohmann/json.hpp>
#include <spdlog/sinks/stdout_sinks.h>
#include <sstream>
#include <thread>

using namespace hv;
using hv::e2e::report;
using nlohmann::json;

namespace {

bool shown(const QWidget* widget) {
    return widget && widget->isVisible() && widget->window()->isVisible();
}

// The visible widget of that name, searched through every window (main window, sheets, alerts).
QWidget* visibleWidget(const QString& name) {
    for (QWidget* top : QApplication::topLevelWidgets()) {
        if (!top->isVisible())
            continue;
        if (top->objectName() == name)
            return top;
        for (QWidget* w : top->findChildren<QWidget*>(name))
            if (shown(w))
                return w;
    }
    return nullptr;
}

QLabel* visibleLabel(const QString& text) {
    for (QWidget* top : QApplication::topLevelWidgets()) {
        if (!top->isVisible())
            continue;
        for (QLabel* label : top->findChildren<QLabel*>())
            if (shown(label) && label->text() == text)
                return label;
    }
    return nullptr;
}

QString textOf(QWidget* w) {
    if (auto* alert = qobject_cast<ui::HVAlertDialog*>(w))
        return alert->title() + QStringLiteral("\n") + alert->message();
    if (auto* label = qobject_cast<QLabel*>(w))
        return label->text();
    if (auto* button = qobject_cast<QAbstractButton*>(w))
        return button->text();
    if (auto* edit = qobject_cast<QLineEdit*>(w))
        return edit->text();
    if (auto* plain = qobject_cast<QPlainTextEdit*>(w))
        return plain->toPlainText();
    return w->property("text").toString();
}

// The visible widget of that name that shares a row with `label`: the nearest ancestor of the label
// that holds one.
QWidget* besideLabel(QLabel* label, const QString& name) {
    for (QWidget* row = label ? label->parentWidget() : nullptr; row; row = row->parentWidget())
        for (QWidget* w : row->findChildren<QWidget*>(name))
            if (shown(w))
                return w;
    return nullptr;
}

// Qt's coordinates times the scale (QT_SCALE_FACTOR): what the X server and xdotool count in.
json native(const QRect& r, qreal scale) {
    return json::array({qRound(r.x() * scale), qRound(r.y() * scale), qRound(r.width() * scale),
                        qRound(r.height() * scale)});
}

// A click at `where` (fractions of the widget's size).
void clickAt(QWidget* w, QPointF where) {
    test::clickAt(
        w, QPoint(static_cast<int>(w->width() * where.x()), static_cast<int>(w->height() * where.y())));
}

void click(QWidget* w) {
    if (auto* button = qobject_cast<QAbstractButton*>(w))
        button->click();
    else
        clickAt(w, {0.5, 0.5});
}

// All of the widget shown: no part of it cut off by a scroll area's view, a parent or the window.
bool inSight(QWidget* w) {
    QRect shown(w->mapTo(w->window(), QPoint(0, 0)), w->size());
    const QRect whole = shown;
    // Up to its own window (a dialog's parent is the main window, outside it).
    for (QWidget* above = w; !above->isWindow();) {
        above = above->parentWidget();
        shown &= QRect(above->mapTo(w->window(), QPoint(0, 0)), above->size());
    }
    return shown == whole;
}

// WCAG 2 relative luminance and contrast ratio.
double luminance(QRgb pixel) {
    const auto channel = [](int value) {
        const double c = value / 255.0;
        return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(qRed(pixel)) + 0.7152 * channel(qGreen(pixel)) + 0.0722 * channel(qBlue(pixel));
}
double contrast(QRgb a, QRgb b) {
    const double la = luminance(a), lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// The ring round `focus` against what lies there without it: the window drawn with the ring and
// again with the ring hidden.
json measureRing(QWidget* focus) {
    QWidget* window = focus->window();
    QWidget* ring = nullptr;
    for (QWidget* candidate : window->findChildren<QWidget*>(QStringLiteral("hvFocusRing")))
        if (candidate->isVisible())
            ring = candidate;
    json result{{"name", focus->objectName().toStdString()}, {"strong", 0}, {"perimeter", 0}};
    if (!ring)
        return result;
    const QRect area(ring->mapTo(window, QPoint(0, 0)), ring->size());
    const QImage with = window->grab(area).toImage().convertToFormat(QImage::Format_RGB32);
    ring->hide();
    const QImage without = window->grab(area).toImage().convertToFormat(QImage::Format_RGB32);
    ring->show();
    int strong = 0;
    for (int y = 0; y < with.height() && y < without.height(); ++y)
        for (int x = 0; x < with.width() && x < without.width(); ++x)
            if (contrast(with.pixel(x, y), without.pixel(x, y)) >= 3.0)
                ++strong;
    const qreal scale = window->devicePixelRatioF();
    const QSize control = ring->size() - QSize(2 * ui::HVFocusRing::kReach, 2 * ui::HVFocusRing::kReach);
    result["strong"] = strong;
    result["perimeter"] = qRound(2 * (control.width() + control.height()) * scale);
    return result;
}

// What the window system delivers of the pointer's buttons, as each window receives it: a test that
// clicks through the X server can tell a click the application never got from one it handled.
class PointerReporter final : public QObject {
protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        const bool press = event->type() == QEvent::MouseButtonPress;
        if ((press || event->type() == QEvent::MouseButtonRelease) && watched->isWindowType() &&
            event->spontaneous()) {
            const auto* mouse = static_cast<QMouseEvent*>(event);
            const QPointF at = mouse->globalPosition();
            QWidget* under = QApplication::widgetAt(at.toPoint());
            const qreal scale = static_cast<QWindow*>(watched)->devicePixelRatio();
            report({{"event", "pointer"},
                    {"value", press ? "press" : "release"},
                    {"widget", under ? under->objectName().toStdString() : std::string()},
                    {"at", json::array({qRound(at.x() * scale), qRound(at.y() * scale)})}});
        }
        return QObject::eventFilter(watched, event);
    }
};

// The keyboard's presses as each window receives them: a test that presses a key which may change
// nothing (the focus stays, nothing scrolls) knows when to look.
class KeyReporter final : public QObject {
protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::KeyPress && watched->isWindowType() && event->spontaneous()) {
            QWidget* focus = QApplication::focusWidget();
            report({{"event", "key"},
                    {"value", static_cast<QKeyEvent*>(event)->key()},
                    {"widget", focus ? focus->objectName().toStdString() : std::string()}});
        }
        return QObject::eventFilter(watched, event);
    }
};

// Runs the commands one after the other; a waiting command holds the ones after it back.
class Driver final : public QObject {
public:
    explicit Driver(ui::AppDelegate& delegate) : delegate_(delegate) {
        connect(&poll_, &QTimer::timeout, this, [this] { tick(); });
        poll_.start(100);
        lastTick_ = std::chrono::steady_clock::now();
    }

    void enqueue(const std::string& line) {
        queue_.push_back(line);
        if (!waiting_)
            QTimer::singleShot(0, this, [this] { next(); });
    }

private:
    struct Wait {
        std::string command;
        std::function<std::optional<json>()> check; // a value once satisfied
        std::chrono::steady_clock::time_point deadline;
    };

    void done(const std::string& command, bool ok, const json& valueOrError = {}) {
        json event{{"event", "done"}, {"command", command}, {"ok", ok}};
        if (!valueOrError.is_null())
            event[ok ? "value" : "error"] = valueOrError;
        report(event);
    }

    // One command per turn of the event loop, as a user's clicks come: what a click queued (a row's
    // choice, a page change) has happened before the next command looks.
    void next() {
        if (waiting_ || queue_.empty())
            return;
        const std::string line = queue_.front();
        queue_.pop_front();
        handle(line);
        QTimer::singleShot(0, this, [this] { next(); });
    }

    void waitFor(const std::string& command, double seconds, std::function<std::optional<json>()> check) {
        waiting_ = Wait{command, std::move(check),
                        std::chrono::steady_clock::now() +
                            std::chrono::milliseconds(static_cast<long>(seconds * 1000))};
        tick();
    }

    void tick() {
        // A main thread held up is what a user meets as a frozen window: the test hears of it.
        const auto now = std::chrono::steady_clock::now();
        const auto held = std::chrono::duration_cast<std::chrono::milliseconds>(now - lastTick_).count();
        lastTick_ = now;
        if (held > 1000)
            report({{"event", "stall"}, {"value", held}});
        reportNewAlerts();
        if (!waiting_)
            return;
        if (auto value = waiting_->check()) {
            const std::string command = waiting_->command;
            waiting_.reset();
            done(command, true, *value);
            next();
        } else if (std::chrono::steady_clock::now() > waiting_->deadline) {
            const std::string command = waiting_->command;
            waiting_.reset();
            done(command, false, "timed out");
            next();
        }
    }

    // Each alert is told once. The mark is kept on the alert itself, not by its address: an alert
    // opened as another closes may be given the closed one's memory, and it is a new alert all the same.
    void reportNewAlerts() {
        static constexpr const char* kReported = "hvDriverReported";
        for (QWidget* top : QApplication::topLevelWidgets()) {
            auto* box = qobject_cast<ui::HVAlertDialog*>(top);
            if (!box || !box->isVisible() || box->property(kReported).toBool())
                continue;
            box->setProperty(kReported, true);
            json buttons = json::array();
            for (QAbstractButton* b : box->buttons())
                buttons.push_back(b->text().toStdString());
            report({{"event", "alert"},
                    {"title", box->title().toStdString()},
                    {"message", box->message().toStdString()},
                    {"buttons", buttons}});
        }
    }

    QString currentScreen() const {
        auto* window = qobject_cast<QMainWindow*>(delegate_.window());
        auto* root = window ? qobject_cast<ui::ViewController*>(window->centralWidget()) : nullptr;
        QWidget* screen = root ? root->currentViewController() : nullptr;
        return screen ? screen->objectName() : QString();
    }

    QAction* action(const QString& name) const {
        for (QWidget* top : QApplication::topLevelWidgets())
            if (auto* menu = qobject_cast<QMenu*>(top); menu && menu->objectName() == QLatin1String("menu"))
                return menu->findChild<QAction*>(name);
        return nullptr;
    }

    void handle(const std::string& line) {
        std::istringstream words(line);
        std::string command, name;
        words >> command >> name;
        std::string rest;
        std::getline(words >> std::ws, rest);
        const QString qname = QString::fromStdString(name);

        if (command == "click") {
            QWidget* w = visibleWidget(qname);
            if (w)
                click(w);
            done(line, w != nullptr, w ? json() : json("no visible " + name));
        } else if (command == "clickat") {
            std::istringstream args(rest);
            double x = 0.5, y = 0.5;
            args >> x >> y;
            QWidget* w = visibleWidget(qname);
            if (w)
                clickAt(w, {x, y});
            done(line, w != nullptr, w ? json() : json("no visible " + name));
        } else if (command == "clicktext") {
            const std::string text = rest.empty() ? name : name + " " + rest;
            QLabel* label = visibleLabel(QString::fromStdString(text));
            if (label)
                click(label);
            done(line, label != nullptr, label ? json() : json("no visible label " + text));
        } else if (command == "clickbeside") {
            QWidget* w = besideLabel(visibleLabel(QString::fromStdString(rest)), qname);
            if (w)
                click(w);
            done(line, w != nullptr, w ? json() : json("no visible " + name + " beside " + rest));
        } else if (command == "shows") {
            const std::string text = rest.empty() ? name : name + " " + rest;
            done(line, true, visibleLabel(QString::fromStdString(text)) != nullptr);
        } else if (command == "checked") {
            auto* button = qobject_cast<QAbstractButton*>(visibleWidget(qname));
            done(line, button != nullptr, button ? json(button->isChecked()) : json("no visible " + name));
        } else if (command == "type") {
            auto* edit = qobject_cast<QLineEdit*>(visibleWidget(qname));
            if (edit) {
                edit->setFocus();
                test::typeInto(edit, QString::fromStdString(rest));
            }
            done(line, edit != nullptr);
        } else if (command == "key") {
            QWidget* w = visibleWidget(qname);
            if (w)
                test::pressKey(w, rest == "Return" ? Qt::Key_Return : Qt::Key_Escape);
            done(line, w != nullptr);
        } else if (command == "text") {
            QWidget* w = visibleWidget(qname);
            done(line, w != nullptr, w ? json(textOf(w).toStdString()) : json("no visible " + name));
        } else if (command == "wait") {
            // The expected text runs to the last word, which is the bound in seconds.
            const auto cut = rest.find_last_of(' ');
            const std::string text = cut == std::string::npos ? rest : rest.substr(0, cut);
            const double seconds = cut == std::string::npos ? 30 : std::stod(rest.substr(cut + 1));
            waitFor(line, seconds, [qname, text]() -> std::optional<json> {
                QWidget* w = visibleWidget(qname);
                if (!w)
                    return std::nullopt;
                const QString now = textOf(w);
                // "=TEXT" asks for exactly that text ("Connected" is within "Not Connected").
                const bool exact = !text.empty() && text[0] == '=';
                const QString wanted = QString::fromStdString(exact ? text.substr(1) : text);
                if (text == "-" || (exact ? now == wanted : now.contains(wanted)))
                    return json(now.toStdString());
                return std::nullopt;
            });
        } else if (command == "screen") {
            const double seconds = rest.empty() ? 30 : std::stod(rest);
            waitFor(line, seconds, [this, qname]() -> std::optional<json> {
                if (currentScreen() == qname)
                    return json(qname.toStdString());
                return std::nullopt;
            });
        } else if (command == "action" || command == "actiontext") {
            // The tray menu is made once the window has been painted.
            const bool trigger = command == "action";
            waitFor(line, 10, [this, qname, trigger]() -> std::optional<json> {
                QAction* a = action(qname);
                if (!a)
                    return std::nullopt;
                if (trigger)
                    a->trigger();
                return json(a->text().toStdString());
            });
        } else if (command == "answer") {
            const std::string text = rest.empty() ? name : name + " " + rest;
            QAbstractButton* pressed = nullptr;
            for (QWidget* top : QApplication::topLevelWidgets()) {
                auto* box = qobject_cast<ui::HVAlertDialog*>(top);
                if (!box || !box->isVisible())
                    continue;
                for (QAbstractButton* b : box->buttons())
                    if (b->text().toStdString() == text)
                        pressed = b;
            }
            if (pressed)
                pressed->click();
            done(line, pressed != nullptr, pressed ? json() : json("no alert with " + text));
        } else if (command == "shot") {
            QWidget* window = delegate_.window();
            const bool ok = window && window->grab().save(QString::fromStdString(name));
            done(line, ok);
        } else if (command == "where") {
            QWidget* w = visibleWidget(qname);
            if (!w) {
                done(line, false, "no visible " + name);
                return;
            }
            std::istringstream args(rest);
            double x = 0.5, y = 0.5;
            args >> x >> y;
            const QPointF at = w->mapToGlobal(QPointF(w->width() * x, w->height() * y));
            const qreal scale = w->devicePixelRatioF();
            done(line, true, json::array({qRound(at.x() * scale), qRound(at.y() * scale)}));
        } else if (command == "edge") {
            QWidget* w = visibleWidget(qname);
            if (!w) {
                done(line, false, "no visible " + name);
                return;
            }
            // Drawn as the window shows it, the focus ring lying over the widget included: a ring
            // follows the focus only in the active window.
            const QImage image =
                w->window()
                    ->grab(QRect(w->mapTo(w->window(), QPoint(0, w->height() / 2)), QSize(1, 1)))
                    .toImage();
            const QColor colour = image.pixelColor(0, 0);
            done(line, true, colour.name().toStdString());
        } else if (command == "focus") {
            QWidget* focus = QApplication::focusWidget();
            done(line, true, focus ? focus->objectName().toStdString() : std::string());
        } else if (command == "focused") {
            QWidget* focus = QApplication::focusWidget();
            if (!focus) {
                done(line, false, "nothing has the focus");
                return;
            }
            done(line, true,
                 {{"name", focus->objectName().toStdString()},
                  {"accessible", focus->accessibleName().toStdString()},
                  {"inSight", inSight(focus)}});
        } else if (command == "ring") {
            QWidget* focus = QApplication::focusWidget();
            if (!focus) {
                done(line, false, "nothing has the focus");
                return;
            }
            done(line, true, measureRing(focus));
        } else if (command == "window") {
            QWidget* window = delegate_.window();
            if (!window || !window->screen()) {
                done(line, false, "no window");
                return;
            }
            const qreal scale = window->devicePixelRatioF();
            const QSize minimum = window->minimumSizeHint().expandedTo(window->minimumSize());
            const auto* scroller = window->findChild<QScrollArea*>(QStringLiteral("screenScroller"));
            const auto range = [](const QScrollBar* bar) { return bar->isVisible() ? bar->maximum() : 0; };
            const auto* dashboard = window->findChild<ui::HVDashboardViewController*>();
            const int columns = dashboard && dashboard->isVisible() ? (dashboard->isStacked() ? 1 : 2) : 0;
            done(line, true,
                 {{"id", window->winId()},
                  {"frame", native(window->frameGeometry(), scale)},
                  {"client", native(window->geometry(), scale)},
                  {"available", native(window->screen()->availableGeometry(), scale)},
                  {"minimum", {qRound(minimum.width() * scale), qRound(minimum.height() * scale)}},
                  {"scroll", scroller ? json::array({range(scroller->horizontalScrollBar()),
                                                     range(scroller->verticalScrollBar())})
                                      : json::array({0, 0})},
                  {"columns", columns}});
        } else if (command == "quit") {
            QAction* quit = action(QStringLiteral("quitHalvern"));
            if (quit)
                quit->trigger();
            done(line, quit != nullptr);
        } else if (!command.empty()) {
            done(line, false, "unknown command");
        }
    }

    ui::AppDelegate& delegate_;
    QTimer poll_;
    std::chrono::steady_clock::time_point lastTick_;
    std::deque<std::string> queue_;
    std::optional<Wait> waiting_;
};

} // namespace

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Halvern"));
    QApplication::setQuitOnLastWindowClosed(false);
    if (argc < 3) {
        std::cerr << "usage: GuiDriver <graphql url> <ca file>\n";
        return 2;
    }
    HVLogger::shared();
    LogDispatcher::shared().addSink(std::make_shared<spdlog::sinks::stderr_sink_mt>());

    SettingsStore& settings = SettingsStore::standard();
    e2e::pointAtService(settings, argv[1], argv[2]);

    HVAppEnvironment env = HVAppEnvironment::system();
    // The namespace has no network manager to ask; it is online.
    env.reachability = std::make_shared<NetworkReachabilityFake>();
    // The machine's network services are not the namespace's: the IPv6 script restores none.
    env.networkServices = std::make_shared<NetworkServicesFake>();

    ui::SystemQuit systemQuit;
    // As the application starts: what a killed run left is put back before the first status.
    LeftBehindCleanup().runIfNeeded();

    ui::MessageBox messageBox;
    HVAlert alert(&messageBox);
    HVAppManager appManager(std::move(env), alert);
    // Through a dead tunnel a query must fail in seconds, not in the production 10 s.
    appManager.datalayer().apiController().setNoDataTimeoutForTesting(std::chrono::seconds(4));

    HVVpnTunnelsManager& tunnels = appManager.vpnTunnelsManager();
    ConnectionController& connection = appManager.connection();
    auto tunnelEvents = e2e::reportTunnelEvents(connection, tunnels, &application);

    ui::AppDelegate delegate(appManager, messageBox);
    delegate.applicationDidFinishLaunching();
    delegate.endOnSystemQuit(systemQuit);
    Driver driver(delegate);
    PointerReporter pointer;
    application.installEventFilter(&pointer);
    KeyReporter keys;
    application.installEventFilter(&keys);
    // Each control the focus lands on, as a screen reader announces it.
    QObject::connect(&application, &QApplication::focusChanged, &driver, [](QWidget*, QWidget* now) {
        if (now)
            report({{"event", "focusIn"},
                    {"value", now->objectName().toStdString()},
                    {"accessible", now->accessibleName().toStdString()}});
    });

    // The end of input ends the run without the quit guard (the test is done with it).
    e2e::runCommandLoop(
        &driver, [&driver](const std::string& line) { driver.enqueue(line); },
        [&] {
            report({{"event", "exited"}, {"status", std::string(toString(connection.tunnelStatus.get()))}});
        });
}
