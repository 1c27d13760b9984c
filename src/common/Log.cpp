/*
 * Routes log calls to a set of spdlog sinks through one process-wide dispatcher. Other messages
 * are stamped with the dispatcher's clock and queued for a worker thread that starts with the
 * first one, while error messages wait for the queue to drain and are written on the caller's
 * thread. All shared state sits in State under one mutex, and a second mutex lets only one message
 * at a time reach the sinks. Removing sinks and flushing both wait until the queue is empty and no
 * write is in progress.
 */
#include "common/Log.h"

#include <algorithm>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <spdlog/details/log_msg_buffer.h>
#include <thread>
#include <vector>

namespace hv {

// Each level is one single flag value; any other value, such as 3, maps to off.
spdlog::level::level_enum toSpdlogLevel(int flag) {
    switch (flag) {
    case 1:
        return spdlog::level::err;
    case 2:
        return spdlog::level::warn;
    case 4:
        return spdlog::level::info;
    case 8:
        return spdlog::level::debug;
    case 16:
        return spdlog::level::trace;
    default:
        return spdlog::level::off;
    }
}

// Tags for the five levels toSpdlogLevel produces; off and any other level get an empty tag.
std::string_view levelTag(spdlog::level::level_enum level) {
    switch (level) {
    case spdlog::level::err:
        return "[ERROR]";
    case spdlog::level::warn:
        return "[WARN]";
    case spdlog::level::info:
        return "[INFO]";
    case spdlog::level::debug:
        return "[DEBUG]";
    case spdlog::level::trace:
        return "[VERBOSE]";
    default:
        return "";
    }
}

struct LogDispatcher::State {
    mutable std::mutex mutex;     // guards everything below
    std::condition_variable wake; // worker: something queued or stopping
    std::condition_variable idle; // callers: queue drained
    // log_msg_buffer holds its own copy of the text, so a queued message outlives the caller's
    // string_view.
    std::deque<spdlog::details::log_msg_buffer> queue;
    bool writing = false; // the worker is writing a message it took off the queue
    bool stopping = false;
    std::thread worker;
    std::vector<std::shared_ptr<spdlog::sinks::sink>> sinks;
    // Only a pointer is kept, so a clock passed to setClock must outlive every log call that reads
    // it.
    const Clock* clock = &SystemClock::instance();
    std::mutex sinkMutex; // one message at a time reaches the sinks

    void write(const spdlog::details::log_msg& msg,
               const std::vector<std::shared_ptr<spdlog::sinks::sink>>& to) {
        std::lock_guard lock(sinkMutex);
        for (auto& sink : to) {
            try {
                // Each sink applies its own level filter, so one sink may drop a message that
                // another writes.
                if (sink->should_log(msg.level))
                    sink->log(msg);
            } catch (...) {
                // A broken sink must not take the program or the other sinks down.
            }
        }
    }

    void run() {
        std::unique_lock lock(mutex);
        for (;;) {
            // Wakes only for work or a stop; messages queued before the stop are still written,
            // because the loop ends only once the queue is empty.
            wake.wait(lock, [&] { return stopping || !queue.empty(); });
            if (queue.empty())
                return; // stopping and drained
            auto msg = std::move(queue.front());
            queue.pop_front();
            // Covers the moment when the queue is already empty but this message is not yet
            // written, so that waitIdle does not return early.
            writing = true;
            // The sink list is copied so the mutex can be released during the write, and log or
            // addSink calls do not wait on a slow sink.
            auto to = sinks;
            lock.unlock();
            write(msg, to);
            lock.lock();
            writing = false;
            // Waiters are woken only when nothing is left queued; waitIdle also checks writing,
            // which is now false.
            if (queue.empty())
                idle.notify_all();
        }
    }

    // Called with `lock` held.
    void waitIdle(std::unique_lock<std::mutex>& lock) {
        idle.wait(lock, [&] { return queue.empty() && !writing; });
    }
};

LogDispatcher& LogDispatcher::shared() {
    // Never destroyed: static destructors of other objects may still log at exit. What is still
    // queued at a normal exit is written by the atexit handler.
    static LogDispatcher* instance = [] {
        auto* d = new LogDispatcher;
        // Registered once, on first use; at exit it waits for the queue to drain and flushes every
        // sink.
        std::atexit([] { LogDispatcher::shared().flush(); });
        return d;
    }();
    return *instance;
}

LogDispatcher::LogDispatcher() : state_(std::make_unique<State>()) {}

LogDispatcher::~LogDispatcher() {
    {
        std::lock_guard lock(state_->mutex);
        // Set under the mutex so that the worker's wait condition sees it.
        state_->stopping = true;
    }
    state_->wake.notify_all();
    // There is a thread to join only if some message was ever queued; run drains the queue before
    // it returns.
    if (state_->worker.joinable())
        state_->worker.join();
    flush();
}

void LogDispatcher::addSink(std::shared_ptr<spdlog::sinks::sink> sink) {
    // A null sink is ignored, and a sink already present (the same pointer) is not added a second
    // time.
    if (!sink)
        return;
    std::lock_guard lock(state_->mutex);
    if (std::find(state_->sinks.begin(), state_->sinks.end(), sink) == state_->sinks.end())
        state_->sinks.push_back(std::move(sink));
}

void LogDispatcher::removeSink(const std::shared_ptr<spdlog::sinks::sink>& sink) {
    std::unique_lock lock(state_->mutex);
    // Waits until everything queued is written, so the removed sink still gets the messages queued
    // before this call.
    state_->waitIdle(lock);
    std::erase(state_->sinks, sink);
}

void LogDispatcher::removeAllSinks() {
    std::unique_lock lock(state_->mutex);
    state_->waitIdle(lock);
    state_->sinks.clear();
}

bool LogDispatcher::hasSinks() const {
    std::lock_guard lock(state_->mutex);
    return !state_->sinks.empty();
}

void LogDispatcher::setClock(const Clock* clock) {
    std::lock_guard lock(state_->mutex);
    // A null clock puts the system clock back.
    state_->clock = clock ? clock : &SystemClock::instance();
}

void LogDispatcher::log(int levelFlag, std::string_view message, const std::source_location& where) {
    std::unique_lock lock(state_->mutex);
    // With no sinks the message is dropped before any copy or timestamp is made.
    if (state_->sinks.empty())
        return;
    spdlog::source_loc loc{where.file_name(), static_cast<int>(where.line()), where.function_name()};
    // The time is taken here on the caller's thread, so a queued message carries the moment it was
    // logged, not the moment the worker writes it.
    spdlog::details::log_msg msg(state_->clock->now(), loc, spdlog::string_view_t(), toSpdlogLevel(levelFlag),
                                 spdlog::string_view_t(message.data(), message.size()));
    if (levelFlag == static_cast<int>(LogLevel::Error)) {
        // Synchronous: after what was queued before it, and written before we return.
        state_->waitIdle(lock);
        auto to = state_->sinks;
        lock.unlock();
        state_->write(msg, to);
        return;
    }
    // Once the destructor has set stopping, the worker may already have exited, so the message is
    // written here instead of queued.
    if (state_->stopping) {
        auto to = state_->sinks;
        lock.unlock();
        state_->write(msg, to);
        return;
    }
    if (!state_->worker.joinable())
        state_->worker = std::thread([s = state_.get()] { s->run(); });
    state_->queue.emplace_back(msg);
    lock.unlock();
    // Notified after unlocking, so the worker does not wake only to block on the mutex.
    state_->wake.notify_one();
}

void LogDispatcher::flush() {
    std::unique_lock lock(state_->mutex);
    // Waits for the queue and any write in progress, then flushes under sinkMutex so that no write
    // runs during a flush.
    state_->waitIdle(lock);
    auto to = state_->sinks;
    lock.unlock();
    std::lock_guard sinkLock(state_->sinkMutex);
    for (auto& sink : to) {
        try {
            // A sink that throws while flushing is passed over, and the rest are still flushed.
            sink->flush();
        } catch (...) {
        }
    }
}

} // namespace hv
