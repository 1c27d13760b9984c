#include "tools/helper/InProcessWgQuick.h"

#include "common/Log.h"
#include "common/Paths.h"
#include "tools/helper/StandardErrorCapture.h"
#include "tools/helper/wgquick/StepTrace.h"
#include "tools/helper/wgquick/TunnelVerbs.h"

#include <unistd.h>

namespace hv {

namespace {

bool allRoot() {
    uid_t ruid, euid, suid;
    gid_t rgid, egid, sgid;
    return ::getresuid(&ruid, &euid, &suid) == 0 && ::getresgid(&rgid, &egid, &sgid) == 0 && ruid == 0 &&
           euid == 0 && suid == 0 && rgid == 0 && egid == 0 && sgid == 0;
}

} // namespace

HVShellResult InProcessWgQuick::run(const std::vector<std::string>& argv) {
    HVShellResult result;
    result.exited = true;
    const std::string prefix = "[" + argv.front() + "] ";
    // As the program's output was: each line in the log while the verb runs, all of it the result.
    // Bytes that are not text are shown, not replaced by a claim that the run went well.
    auto said = [&](const std::string& line) {
        result.output += line + "\n";
        if (!line.empty()) {
            logInfo(prefix + escapeInvalidUtf8(line));
        }
    };
    // The verbs work on the machine's own folders, network and resolver. A root moved for the
    // helper's own files (a test's, unprivileged runs only) would leave their state and the machine's
    // apart: such a run does nothing.
    const bool movedRoot = !Paths::rootPrefix().empty();
    // What the verb's parts write to standard error themselves (a teardown step that failed, what a
    // resolver tool said) goes into the log in its place among the traced steps.
    StandardErrorCapture* captured = StandardErrorCapture::current();
    auto drain = [&](bool last) {
        if (captured) {
            captured->drain(said, last);
        }
    };
    {
        const wgquick::TraceSink sink([&](const std::string& line) {
            drain(false);
            said(line);
        });
        if (!allRoot()) {
            wgquick::tell("not root: HalvernHelper must hold root's user and group ids for " +
                          HVShellExecuter::describe(argv));
            result.exitStatus = 1;
        } else if (movedRoot) {
            wgquick::tell("HALVERN_ROOT_PREFIX moves HalvernHelper's files but not the machine: " +
                          HVShellExecuter::describe(argv) + " refused");
            result.exitStatus = 1;
        } else {
            result.exitStatus =
                wgquick::TunnelVerbs().run(std::vector<std::string>(argv.begin() + 1, argv.end()));
        }
    }
    drain(true);
    result.output = escapeInvalidUtf8(result.output);
    return result;
}

} // namespace hv
