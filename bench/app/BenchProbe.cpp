// A Qt plugin the start benchmarks load into the programs they measure (the real application and the
// minimal one alike, through QT_QPA_GENERIC_PLUGINS), so that neither program carries code for being
// measured. It reports on the file descriptor HV_PROBE_REPORT_FD, one line each:
//   "window <name> <ns>"  the first window has been painted (CLOCK_MONOTONIC, nanoseconds)
//   "widget <name> <ns>"  a widget named in HV_PROBE_WATCH (comma-separated) has been painted
// and takes commands, one per line, on HV_PROBE_COMMAND_FD: "hide" (every shown top-level window),
// "show" (those again), "quit". Once everything it watches for has been seen it stops looking at
// events, so it costs nothing while the benchmark measures the program's own CPU.
// With HV_PROBE_EXIT_WHEN_SEEN=1 the program ends right after that last report, so that a counter
// wrapped around it (perf stat, callgrind) counts the start up to the first paint and nothing after.
#include <QApplication>
#include <QGenericPlugin>
#include <QPointer>
#include <QSocketNotifier>
#include <QWidget>
#include <ctime>
#include <unistd.h>

namespace {

long long monotonicNs() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return now.tv_sec * 1000000000LL + now.tv_nsec;
}

int fdFromEnvironment(const char* name) {
    bool ok = false;
    const int fd = qEnvironmentVariableIntValue(name, &ok);
    return ok ? fd : -1;
}

class Probe final : public QObject {
public:
    Probe()
        : reportFd_(fdFromEnvironment("HV_PROBE_REPORT_FD")),
          exitWhenSeen_(qEnvironmentVariableIntValue("HV_PROBE_EXIT_WHEN_SEEN") == 1) {
        const QString watch = qEnvironmentVariable("HV_PROBE_WATCH");
        if (!watch.isEmpty())
            watched_ = watch.split(QLatin1Char(','));
        qApp->installEventFilter(this);
        const int commandFd = fdFromEnvironment("HV_PROBE_COMMAND_FD");
        if (commandFd >= 0) {
            commands_ = new QSocketNotifier(commandFd, QSocketNotifier::Read, this);
            connect(commands_, &QSocketNotifier::activated, this,
                    [this, commandFd] { readCommands(commandFd); });
        }
    }

protected:
    bool eventFilter(QObject* object, QEvent* event) override {
        if (event->type() != QEvent::Paint || !object->isWidgetType())
            return false;
        auto* widget = static_cast<QWidget*>(object);
        // A window whose children cover it is never sent a paint event itself: the first paint of
        // anything in it is the window's.
        if (!windowSeen_) {
            windowSeen_ = true;
            reportAfterPaint("window", widget->window()->objectName());
        }
        if (watched_.removeOne(widget->objectName()))
            reportAfterPaint("widget", widget->objectName());
        if (windowSeen_ && watched_.isEmpty()) {
            qApp->removeEventFilter(this);
            if (exitWhenSeen_)
                QMetaObject::invokeMethod(
                    this, [] { ::_exit(0); }, Qt::QueuedConnection);
        }
        return false;
    }

private:
    // Once the painting under way has ended and the frame has been handed on.
    void reportAfterPaint(const char* kind, const QString& name) {
        const QByteArray prefix = QByteArray(kind) + ' ' + (name.isEmpty() ? QByteArray("-") : name.toUtf8());
        QMetaObject::invokeMethod(
            this, [this, prefix] { write(prefix + ' ' + QByteArray::number(monotonicNs()) + '\n'); },
            Qt::QueuedConnection);
    }
    void write(const QByteArray& line) {
        if (reportFd_ >= 0 && ::write(reportFd_, line.constData(), size_t(line.size())) < 0)
            reportFd_ = -1;
    }
    void readCommands(int fd) {
        char chunk[256];
        const ssize_t got = ::read(fd, chunk, sizeof chunk);
        if (got <= 0) {
            commands_->setEnabled(false);
            return;
        }
        pending_.append(chunk, int(got));
        for (int end = pending_.indexOf('\n'); end >= 0; end = pending_.indexOf('\n')) {
            run(pending_.left(end).trimmed());
            pending_.remove(0, end + 1);
        }
    }
    void run(const QByteArray& command) {
        if (command == "hide") {
            hidden_.clear();
            for (QWidget* window : QApplication::topLevelWidgets()) {
                if (window->isVisible()) {
                    hidden_.append(window);
                    window->hide();
                }
            }
        } else if (command == "show") {
            for (const QPointer<QWidget>& window : std::as_const(hidden_))
                if (window)
                    window->show();
        } else if (command == "quit") {
            QCoreApplication::quit();
        }
        write("done " + command + '\n');
    }

    int reportFd_;
    bool exitWhenSeen_;
    QStringList watched_;
    bool windowSeen_ = false;
    QSocketNotifier* commands_ = nullptr;
    QByteArray pending_;
    QList<QPointer<QWidget>> hidden_;
};

} // namespace

class HVBenchProbePlugin final : public QGenericPlugin {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID QGenericPluginFactoryInterface_iid FILE "BenchProbe.json")
public:
    QObject* create(const QString&, const QString&) override { return new Probe; }
};

#include "BenchProbe.moc"
