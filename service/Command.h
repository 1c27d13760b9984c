#pragma once

#include <string>
#include <vector>

namespace hv::service {

struct CommandResult {
    int status = -1;    // exit status, or -1 when the program could not be started or was killed
    std::string output; // standard output and standard error together
};

// Runs a program with an argument vector (never a shell) and waits for it. `input` is written to its
// standard input, which is then closed.
CommandResult runCommand(const std::vector<std::string>& argv, const std::string& input = {});

// Starts a program detached from our session, its output appended to `logFile`; returns its pid or -1.
int spawnDetached(const std::vector<std::string>& argv, const std::string& logFile);

} // namespace hv::service
