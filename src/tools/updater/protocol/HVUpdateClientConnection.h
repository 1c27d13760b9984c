#pragma once

#include "tools/updater/protocol/HVUpdaterCommandType.h"

#include <QObject>
#include <QString>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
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
//
// Nothing is written or believed before the peer is known to be our own user's updater. That is
// judged on the updater's first message (its greeting), once it has accepted the connection.
class HVUpdateClientConnection {
public:
    enum class State { setup, preparing, ready, waiting, failed, cancelled };

    // Called on the connection's thread after the answer's log line. The app uses it to ask the user
    // and to end itself; the console client leaves it empty.
    using AnswerHandler = std::function<void(HVUpdaterCommandType command, const QString& payload)>;
    // Called on the connection's thread at each change of state: `ready` once the updater greeted
    // and is known to be of our user, `failed` or `cancelled` when the connection ends.
    using StateHandler = std::function<void(State state)>;

    // `procNet` is where the kernel's socket tables are read for the peer check (tests pass their own).
    HVUpdateClientConnection(QString host, quint16 port, std::filesystem::path procNet = "/proc/net");
    ~HVUpdateClientConnection();
    HVUpdateClientConnection(const HVUpdateClientConnection&) = delete;
    HVUpdateClientConnection& operator=(const HVUpdateClientConnection&) = delete;

    void setAnswerHandler(AnswerHandler handler);
    void setStateHandler(StateHandler handler);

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
    void setState(State state);

    QString host_;
    quint16 port_;
    std::filesystem::path procNet_;
    std::atomic<State> state_{State::cancelled};
    std::unique_ptr<QThread> thread_;
    Worker* worker_ = nullptr; // lives on thread_
    AnswerHandler answerHandler_;
    StateHandler stateHandler_;

    std::mutex closedMutex_;
    std::condition_variable closedChanged_;
    bool started_ = false;
    bool closed_ = false;
};

} // namespace hv
