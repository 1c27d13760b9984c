#pragma once

#include <memory>
#include <spdlog/sinks/sink.h>
#include <sys/types.h>

namespace hv {

// Wraps a file sink so every file operation it makes (creating the folder, opening, rolling,
// pruning) happens with the file-system identity of the real user, on whichever thread writes.
// A setuid helper logs into the user's home; as root it could be steered by a symbolic link planted
// there into writing or deleting files anywhere.
class RealUserFileSink final : public spdlog::sinks::sink {
public:
    RealUserFileSink(std::shared_ptr<spdlog::sinks::sink> inner, uid_t uid, gid_t gid);

    void log(const spdlog::details::log_msg& msg) override;
    void flush() override;
    void set_pattern(const std::string& pattern) override;
    void set_formatter(std::unique_ptr<spdlog::formatter> formatter) override;

private:
    std::shared_ptr<spdlog::sinks::sink> inner_;
    uid_t uid_;
    gid_t gid_;
};

} // namespace hv
