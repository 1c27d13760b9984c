/*
 * Adds its own sink to the shared dispatcher for its lifetime and keeps each message's level and
 * payload; lines() flushes the dispatcher first, then copies the record under the sink's lock.
 */
#pragma once

#include "common/Log.h"

#include <memory>
#include <mutex>
#include <spdlog/sinks/base_sink.h>
#include <string>
#include <vector>

// Records what reaches the sinks (level and bare message) while it exists.
class LogCapture {
public:
    struct Line {
        spdlog::level::level_enum level;
        std::string text;
        bool operator==(const Line&) const = default;
    };

    LogCapture() : sink_(std::make_shared<Sink>()) { hv::LogDispatcher::shared().addSink(sink_); }
    ~LogCapture() { hv::LogDispatcher::shared().removeSink(sink_); }

    std::vector<Line> lines() {
        hv::LogDispatcher::shared().flush();
        std::lock_guard lock(sink_->m);
        return sink_->lines;
    }

private:
    // The separate mutex m guards lines because lines() reads it outside the base_sink lock that
    // sink_it_ runs under.
    struct Sink : spdlog::sinks::base_sink<std::mutex> {
        std::mutex m;
        std::vector<Line> lines;
        void sink_it_(const spdlog::details::log_msg& msg) override {
            std::lock_guard lock(m);
            lines.push_back({msg.level, std::string(msg.payload.data(), msg.payload.size())});
        }
        void flush_() override {}
    };
    std::shared_ptr<Sink> sink_;
};
