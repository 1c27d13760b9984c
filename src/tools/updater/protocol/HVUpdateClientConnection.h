#pragma once

#include "tools/updater/protocol/HVUpdaterCommandType.h"

#include <QObject>
#include <QString>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

class QThread;
class QTcpSocket;

namespace hv {

// One TCP connection to the updater, served on its own thread ("Client connection Q"): state changes,
// receives, answers and send completions all run there, so a caller blocked on something else (the
// console reading standard input) does not hold the link up. Opened once; nothing reconnects it.
class HVUpdateClientConnection {
public:
    enum class State { setup, preparing, ready, waiting, failed, cancelled };

    // Called on the connection's thread after the answer's log line. The app uses it to ask the user
    // and to end itself; the console client leaves it empty.
    using AnswerHandler = std::function<void(HVUpdaterCommandType command, const QString& payload)>;

    HVUpdateClientConnection(QString host, quint16 port);
    ~HVUpdateClientConnection();
    HVUpdateClientConnection(const HVUpdateClientConnection&) = delete;
    HVUpdateClientConnection& operator=(const HVUpdateClientConnection&) = delete;

    void setAnswerHandler(AnswerHandler handler);

    State state() const { return state_.load(); }
    bool isServerOnline() const { return state() == State::ready; }

    void start();
    // Closes the connection for good. Bytes already handed to send() are still written first.
    void stop();
    void send(HVUpdaterCommandType command, const std::optional<QString>& payload);

    // Waits until the connection has closed after stop() or a failure (or was never started).
    bool waitUntilClosed(std::chrono::milliseconds timeout);

private:
    class Worker;

    void post(std::function<void()> work);
    void markClosed();

    QString host_;
    quint16 port_;
    std::atomic<State> state_{State::cancelled};
    std::unique_ptr<QThread> thread_;
    Worker* worker_ = nullptr; // lives on thread_
    AnswerHandler answerHandler_;

    std::mutex closedMutex_;
    std::condition_variable closedChanged_;
    bool started_ = false;
    bool closed_ = false;
};

} // namespace hv
