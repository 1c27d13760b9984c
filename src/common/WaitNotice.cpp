/*
 * Keeps one process-wide slot for what is awaited; each Scope swaps its text in and restores the
 * previous one when destroyed, so scopes must end in reverse order.
 */
#include "common/WaitNotice.h"

#include <utility>

namespace hv::WaitNotice {

namespace {
std::optional<std::string>& now() {
    static std::optional<std::string> awaited;
    return awaited;
}
} // namespace

Scope::Scope(std::string awaited) : outer_(std::exchange(now(), std::move(awaited))) {}

Scope::~Scope() {
    now() = std::move(outer_);
}

std::optional<std::string> current() {
    return now();
}

} // namespace hv::WaitNotice
