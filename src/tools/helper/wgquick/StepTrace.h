#pragma once

#include <functional>
#include <stdexcept>
#include <string>

namespace hv::wgquick {

// A privileged step that failed; its text names the step and the reason.
class StepFailure : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Every privileged step is traced before it runs, in the words of the command that would do the
// same ("[#] ip link add hv0 type wireguard"), so HalvernHelper's log shows what root did to which
// object, and what it was doing when something hung or failed.
void traceStep(const std::string& step);

// A message of wg-quick's own ("wg-quick: <message>"), where the steps' lines go.
void tell(const std::string& message);

// Where the lines go: standard error (the wg-quick program), unless a TraceSink is in place.
class TraceSink {
public:
    using Line = std::function<void(const std::string& line)>;
    // Every line goes to `line` (without its line feed) until this ends. One at a time.
    explicit TraceSink(Line line);
    ~TraceSink();
    TraceSink(const TraceSink&) = delete;
    TraceSink& operator=(const TraceSink&) = delete;
};

// Traces the step and runs it: `action` gives 0 or an errno, and an errno makes a StepFailure
// "`<step>' failed: <reason>".
void runStep(const std::string& step, const std::function<int()>& action);

// The failure of a step whose reason is a text.
[[noreturn]] void failStep(const std::string& step, const std::string& reason);

} // namespace hv::wgquick
