#pragma once

#include <QObject>
#include <QSocketNotifier>
#include <memory>

namespace hv::ui {

// The system's ways of ending the application: SIGTERM (a shutdown, `kill`), SIGINT (Ctrl-C in a
// terminal), SIGHUP (the terminal or the session went away) and the session manager's request at
// logout. Each becomes one `requested` on the main thread, where the teardown can run; the signal
// handler itself only writes a byte to a pipe.
//
// One per process: the signal handlers are the process's.
class SystemQuit final : public QObject {
    Q_OBJECT
public:
    explicit SystemQuit(QObject* parent = nullptr);
    ~SystemQuit() override;

signals:
    // `why`: "SIGTERM", "SIGINT", "SIGHUP" or "session end".
    void requested(const QString& why);

private:
    std::unique_ptr<QSocketNotifier> notifier_;
};

} // namespace hv::ui
