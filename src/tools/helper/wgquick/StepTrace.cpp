/*
 * Sends every trace and message line through one process-wide sink, the function a TraceSink
 * installs for its lifetime, or to standard error when none is installed; a failed step becomes a
 * StepFailure carrying the step's text.
 */
#include "tools/helper/wgquick/StepTrace.h"

#include <cstdio>
#include <cstring>

namespace hv::wgquick {

namespace {

// Function-local static: a second TraceSink replaces the first one's function, and either
// destructor clears it.
TraceSink::Line& currentSink() {
    static TraceSink::Line sink;
    return sink;
}

void emit(const std::string& line) {
    if (const auto& sink = currentSink()) {
        sink(line);
        return;
    }
    // Standard error is unbuffered: the line is out before the step starts.
    std::fprintf(stderr, "%s\n", line.c_str());
}

} // namespace

TraceSink::TraceSink(Line line) {
    currentSink() = std::move(line);
}

TraceSink::~TraceSink() {
    currentSink() = nullptr;
}

void traceStep(const std::string& step) {
    emit("[#] " + step);
}

void tell(const std::string& message) {
    emit("wg-quick: " + message);
}

void runStep(const std::string& step, const std::function<int()>& action) {
    traceStep(step);
    // Zero is success; any other value is taken as an errno and named through strerror.
    if (const int error = action()) {
        failStep(step, std::strerror(error));
    }
}

void failStep(const std::string& step, const std::string& reason) {
    throw StepFailure("`" + step + "' failed: " + reason);
}

} // namespace hv::wgquick
