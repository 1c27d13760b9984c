#pragma once
// What the main thread is waiting for while its event loop runs nested, e.g. the keyring while the
// desktop asks the user for the keyring's password in a window of its own. A progress screen that is
// on screen meanwhile reads it and tells the user what is awaited, instead of a bare spinner.

#include <optional>
#include <string>

namespace hv::WaitNotice {

// Marks a wait for its lifetime (main thread). Nested scopes: the innermost is told.
class Scope {
public:
    explicit Scope(std::string awaited);
    ~Scope();
    Scope(const Scope&) = delete;
    Scope& operator=(const Scope&) = delete;

private:
    std::optional<std::string> outer_;
};

// What is awaited now, nothing outside a scope.
std::optional<std::string> current();

// The keyring (the desktop's Secret Service).
constexpr const char* kKeyring = "keyring";

} // namespace hv::WaitNotice
