#include "tools/helper/RealUserFileSink.h"

#include <sys/fsuid.h>

namespace hv {

namespace {

// setfsuid/setfsgid act on the calling thread only, which is what a sink called from the logging
// thread and from error statements needs.
class AsUser {
public:
    AsUser(uid_t uid, gid_t gid) {
        previousGid_ = static_cast<gid_t>(::setfsgid(gid));
        previousUid_ = static_cast<uid_t>(::setfsuid(uid));
    }
    ~AsUser() {
        ::setfsuid(previousUid_);
        ::setfsgid(previousGid_);
    }
    AsUser(const AsUser&) = delete;
    AsUser& operator=(const AsUser&) = delete;

private:
    uid_t previousUid_;
    gid_t previousGid_;
};

} // namespace

RealUserFileSink::RealUserFileSink(std::shared_ptr<spdlog::sinks::sink> inner, uid_t uid, gid_t gid)
    : inner_(std::move(inner)), uid_(uid), gid_(gid) {}

void RealUserFileSink::log(const spdlog::details::log_msg& msg) {
    AsUser as(uid_, gid_);
    inner_->log(msg);
}

void RealUserFileSink::flush() {
    AsUser as(uid_, gid_);
    inner_->flush();
}

void RealUserFileSink::set_pattern(const std::string& pattern) {
    inner_->set_pattern(pattern);
}

void RealUserFileSink::set_formatter(std::unique_ptr<spdlog::formatter> formatter) {
    inner_->set_formatter(std::move(formatter));
}

} // namespace hv
