#pragma once

#include <QLocalServer>
#include <QObject>
#include <QString>

namespace hv::ui {

// One Halvern per user. The running one holds a lock for its whole life and listens on a private
// local socket beside it; a later launch finds the lock taken, asks the running one through the
// socket to bring its window to the front (the connection itself is the request: nothing is read from
// it) and ends, so two coordinators never fight over one tunnel: the second's start-up clean-up would
// take the first one's live tunnel for one left behind.
class RunningInstance final : public QObject {
    Q_OBJECT
public:
    // `socketPath`: the socket's file (default: defaultSocketPath()); the lock is "<socketPath>.lock".
    explicit RunningInstance(QString socketPath = defaultSocketPath(), QObject* parent = nullptr);
    ~RunningInstance() override;

    // True when this process is the one to run: it holds the lock and listens for later launches
    // (also when it cannot listen or lock, which is logged: better two instances than none). False
    // when an instance is already running; it has been asked to come to the front.
    bool claim();
    // After a claim that returned true: whether the lock is held, so that no other instance of this
    // user can be running. Without it, what looks left behind may be another instance's live tunnel.
    bool isSole() const;

    // In the user's home as HOME names it, the same for every launch of this user: from the desktop,
    // `su -`, ssh or cron, whatever XDG_* variables each of them has or lacks.
    static QString defaultSocketPath();

signals:
    // A later launch asked for the window.
    void reopenRequested();

private:
    // Whether the running instance answered within the bound.
    bool askForTheWindow();

    QString socketPath_;
    QLocalServer server_;
    int lockFd_ = -1;
};

} // namespace hv::ui
