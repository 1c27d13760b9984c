#pragma once

#include <QObject>
#include <QSocketNotifier>
#include <memory>

namespace hv::ui {

// The system's ways of ending the application: SIGTERM (a shutdown, `kill`, the session's end),
// SIGINT (Ctrl-C in a terminal) and SIGHUP (the terminal or the session went away). Each becomes one
// `requested` on the main thread, where the teardown can run; the signal handler itself only writes a
// byte to a pipe.
//
// The session manager's question before a logout (`commitDataRequest`) is not an end: the user may
// still cancel the logout. Its real end (the session manager's "die") ends the event loop, which
// the application meets at `aboutToQuit`.
//
// One per process: the signal handlers are the process's.
class SystemQuit final : public QObject {
    Q_OBJECT
public:
    explicit SystemQuit(QObject* parent = nullptr);
    ~SystemQuit() override;

signals:
    // `why`: "SIGTERM", "SIGINT" or "SIGHUP".
    void requested(const QString& why);

private:
    std::unique_ptr<QSocketNotifier> notifier_;
};

} // namespace hv::ui
