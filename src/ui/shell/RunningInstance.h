#pragma once

#include <QLocalServer>
#include <QObject>
#include <QString>

namespace hv::ui {

// One Halvern per user. The first launch listens on a private local socket; a later launch finds it
// there, asks it to bring its window to the front (the connection itself is the request: nothing is
// read from it) and ends, so two coordinators never fight over one tunnel.
class RunningInstance final : public QObject {
    Q_OBJECT
public:
    // `socketPath`: the socket's file (default: defaultSocketPath()).
    explicit RunningInstance(QString socketPath = defaultSocketPath(), QObject* parent = nullptr);
    ~RunningInstance() override;

    // True when this process is the one to run: it now listens for later launches (also when it
    // cannot listen, which is logged: better two instances than none). False when an instance is
    // already running; it has been asked to come to the front.
    bool claim();

    // In $XDG_RUNTIME_DIR when there is one (private to the user), else in the user's data folder.
    static QString defaultSocketPath();

signals:
    // A later launch asked for the window.
    void reopenRequested();

private:
    QString socketPath_;
    QLocalServer server_;
};

} // namespace hv::ui
