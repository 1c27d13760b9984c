/*
 * Helpers for updater tests that drive Qt I/O on the test's own thread. pumpUntil spins the event
 * loop until a condition holds. LogRecorder captures log payloads through an extra spdlog sink on
 * the shared dispatcher. RawClient is a TCP client whose received bytes only accumulate while
 * something pumps, so its waits go through pumpUntil.
 */
#pragma once

#include "ScopedEnv.h"
#include "TestFiles.h"
#include "common/Log.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTcpSocket>
#include <QThread>
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <optional>
#include <spdlog/sinks/base_sink.h>
#include <sstream>
#include <string>
#include <vector>

namespace hv::testing {

// Runs the event loop until `done` holds or the time is up (waiting for I/O, not for time to pass).
inline bool pumpUntil(const std::function<bool()>& done,
                      std::chrono::milliseconds timeout = std::chrono::seconds(20)) {
    QElapsedTimer timer;
    timer.start();
    // The condition is checked before the clock, so a condition that already holds returns true
    // even with a zero timeout.
    while (!done()) {
        if (timer.elapsed() > timeout.count()) {
            return false;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        // processEvents does not delete objects scheduled with deleteLater, so they are delivered
        // here explicitly while pumping.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    return true;
}

// Collects every line the process logs while it lives.
class LogRecorder {
public:
    // The sink stays registered for the recorder's lifetime; the destructor flushes before
    // removing it so lines logged just before destruction still arrive.
    LogRecorder() : sink_(std::make_shared<Sink>()) { LogDispatcher::shared().addSink(sink_); }
    ~LogRecorder() {
        LogDispatcher::shared().flush();
        LogDispatcher::shared().removeSink(sink_);
    }
    std::vector<std::string> lines() const {
        LogDispatcher::shared().flush();
        // Returns a copy taken under the lock, so callers iterate without holding it while other
        // threads keep logging.
        std::lock_guard lock(sink_->linesMutex);
        return sink_->lines;
    }
    bool contains(const std::string& text) const {
        for (const auto& line : lines()) {
            if (line.find(text) != std::string::npos) {
                return true;
            }
        }
        return false;
    }
    std::size_t count(const std::string& text) const {
        std::size_t n = 0;
        for (const auto& line : lines()) {
            // Counts matching lines, each line at most once however often the text appears in it.
            n += line.find(text) != std::string::npos;
        }
        return n;
    }

private:
    struct Sink : spdlog::sinks::base_sink<std::mutex> {
        std::mutex linesMutex;
        std::vector<std::string> lines;
        // base_sink has its own lock, but linesMutex is still needed because lines() reads from
        // the test thread outside it. Only the raw payload is stored, without level or time, so
        // searches match the message text.
        void sink_it_(const spdlog::details::log_msg& msg) override {
            std::lock_guard lock(linesMutex);
            lines.emplace_back(msg.payload.data(), msg.payload.size());
        }
        void flush_() override {}
    };
    std::shared_ptr<Sink> sink_;
};

// A bare TCP client on the test's own event loop: sends raw bytes, collects everything received.
class RawClient {
public:
    explicit RawClient(quint16 port, const QString& host = QStringLiteral("127.0.0.1")) {
        QObject::connect(&socket, &QTcpSocket::readyRead, [this] { received += socket.readAll(); });
        socket.connectToHost(host, port);
    }
    bool waitConnected() {
        // Waits for either outcome, connected or back to unconnected after a refusal, so a failed
        // connect returns false without waiting out the timeout.
        return pumpUntil([this] {
                   return socket.state() == QAbstractSocket::ConnectedState ||
                          socket.state() == QAbstractSocket::UnconnectedState;
               }) &&
               socket.state() == QAbstractSocket::ConnectedState;
    }
    void send(const QByteArray& bytes) {
        socket.write(bytes);
        // flush hands the bytes to the socket at once instead of waiting for the event loop.
        socket.flush();
    }
    // Waits until the bytes received so far (after `from`) hold `expected`.
    bool waitFor(const QByteArray& expected, qsizetype from = 0) {
        // `from` lets a caller skip bytes that an earlier wait already matched.
        return pumpUntil([&] { return received.indexOf(expected, from) >= 0; });
    }
    QTcpSocket socket;
    QByteArray received;
};

} // namespace hv::testing
