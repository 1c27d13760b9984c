#pragma once

#include "common/UniqueFd.h"

#include <functional>
#include <memory>
#include <string>
#include <sys/types.h>

namespace hv {

// HalvernHelper's standard error, taken away from its caller for the whole run: a memory file
// stands in its place, and what lands there (a tool's message, a library's complaint) goes into the
// log among the steps instead. The caller's standard error may be a pipe nobody reads: a run that
// wrote there while it held the tunnel lock would hold every other user's connect and disconnect
// for as long as the caller likes. A file, not a pipe: nothing written there can block.
//
// The caller's own descriptor stays open beside it (close-on-exec, so no program gets it) for what
// is the caller's to read: a refusal, told once the lock is released.
class StandardErrorCapture {
public:
    // Puts the memory file in place of standard error; nothing, with `failure` saying why, when
    // either descriptor cannot be had (standard error is then left untouched).
    static std::unique_ptr<StandardErrorCapture> install(std::string& failure);
    // The one installed, or nothing.
    static StandardErrorCapture* current();
    // Puts the caller's standard error back.
    ~StandardErrorCapture();
    StandardErrorCapture(const StandardErrorCapture&) = delete;
    StandardErrorCapture& operator=(const StandardErrorCapture&) = delete;

    // The caller's standard error.
    int callerDescriptor() const { return caller_.get(); }
    // Hands over every line written since the last call; `last` also an unfinished one.
    void drain(const std::function<void(const std::string&)>& line, bool last = false);

private:
    StandardErrorCapture(UniqueFd caller, UniqueFd file);

    UniqueFd caller_;
    UniqueFd file_;
    off_t offset_ = 0;
    std::string pending_;
};

} // namespace hv
