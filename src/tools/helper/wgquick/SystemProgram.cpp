/*
 * Wraps HVShellExecuter so every program run first traces its command line, starts with only the
 * given variables and PATH set to the given folders, and turns a start failure into a StepFailure
 * naming the same command.
 */
#include "tools/helper/wgquick/SystemProgram.h"

#include "tools/helper/wgquick/StepTrace.h"

namespace hv::wgquick {

namespace {

HVShellOptions shellOptions(const SystemProgram::Options& options) {
    HVShellOptions shell;
    // Drops every inherited variable, so only `environment` and PATH from `folders` reach the
    // program.
    shell.cleanEnvironment = true;
    shell.path = options.folders;
    shell.environment = options.environment;
    shell.standardInput = options.input;
    shell.standardError = options.standardError;
    shell.timeout = options.timeout;
    shell.onOutputLine = options.onOutputLine;
    return shell;
}

} // namespace

HVShellResult SystemProgram::run(const std::vector<std::string>& argv, const Options& options) {
    const std::string step = HVShellExecuter::describe(argv);
    traceStep(step);
    // failStep never returns, so control never leaves the catch without a value.
    try {
        return HVShellExecuter::run(argv, shellOptions(options));
    } catch (const HVShellExecuteError& e) {
        failStep(step, e.what());
    }
}

std::string SystemProgram::runChecked(const std::vector<std::string>& argv, const Options& options) {
    HVShellResult result = run(argv, options);
    // Example: status 2 with output "no such device" gives "`<command>' failed: ended with status
    // 2: no such device"; empty output leaves off the colon part.
    if (result.exitStatus != 0) {
        failStep(HVShellExecuter::describe(argv), "ended with status " + std::to_string(result.exitStatus) +
                                                      (result.output.empty() ? "" : ": " + result.output));
    }
    return std::move(result.output);
}

pid_t SystemProgram::start(const std::vector<std::string>& argv, const Options& options) {
    const std::string step = HVShellExecuter::describe(argv);
    traceStep(step);
    try {
        return HVShellExecuter::startDetached(argv, shellOptions(options));
    } catch (const HVShellExecuteError& e) {
        failStep(step, e.what());
    }
}

// resolveProgram gives an empty path when the name is in none of `folders`.
bool SystemProgram::available(const std::string& name, const std::string& folders) {
    return !HVShellExecuter::resolveProgram(name, folders).empty();
}

} // namespace hv::wgquick
