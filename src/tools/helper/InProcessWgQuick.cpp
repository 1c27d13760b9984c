#include "tools/helper/InProcessWgQuick.h"

#include "common/Log.h"
#include "common/Paths.h"
#include "tools/helper/StandardErrorCapture.h"
#include "tools/helper/wgquick/StepTrace.h"
#include "tools/helper/wgquick/TunnelVerbs.h"
#include "tools/kit/HVShellExecuter.h"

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

InProcessWgQuick::InProcessWgQuick(std::string name) : name_(std::move(name)) {}

TunnelVerbRun InProcessWgQuick::up(const std::filesystem::path& configuration) {
    return run(name_ + " up " + configuration.string(),
               [&] { return wgquick::TunnelVerbs().up(configuration); });
}

TunnelVerbRun InProcessWgQuick::down(const std::string& interfaceName) {
    return run(name_ + " down " + interfaceName, [&] { return wgquick::TunnelVerbs().down(interfaceName); });
}

TunnelVerbRun InProcessWgQuick::dnssetup(const std::string& ip) {
    return run(name_ + " dnssetup " + ip, [&] { return wgquick::TunnelVerbs().dnssetup(ip); });
}

TunnelVerbRun InProcessWgQuick::run(const std::string& command,
                                    const std::function<wgquick::VerbResult()>& verb) {
    TunnelVerbRun run;
    const std::string prefix = "[" + name_ + "] ";
    // As the program's output was: each line in the log while the verb runs, all of it the result.
    // Bytes that are not text are shown, not replaced by a claim that the run went well.
    auto said = [&](const std::string& line) {
        run.output += line + "\n";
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
        auto refuse = [](const std::string& why) {
            wgquick::tell(why);
            return wgquick::VerbResult{why};
        };
        if (!allRoot()) {
            run.result = refuse("not root: HalvernHelper must hold root's user and group ids for " + command);
        } else if (movedRoot) {
            run.result =
                refuse("HALVERN_ROOT_PREFIX moves HalvernHelper's files but not the machine: " + command +
                       " refused");
        } else {
            run.result = verb();
        }
    }
    drain(true);
    run.output = escapeInvalidUtf8(run.output);
    return run;
}

} // namespace hv
