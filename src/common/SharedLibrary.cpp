#include "common/SharedLibrary.h"

#include "common/Paths.h"

#include <dlfcn.h>
#include <map>
#include <memory>
#include <mutex>

namespace hv {

SharedLibrary::SharedLibrary(std::string soname) : soname_(std::move(soname)) {
    // Bound in full now, as the programs' own hardening binds everything at start: a missing symbol
    // shows here, not as a crash in the middle of the feature.
    handle_ = ::dlopen(soname_.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle_) {
        const char* why = ::dlerror();
        failure_ = soname_ + " cannot be loaded: " + (why ? why : "unknown error");
    }
}

SharedLibrary& SharedLibrary::module(std::string_view name) {
    static std::mutex mutex;
    // By path, not by name: a test that moves the modules' folder meets the modules there.
    static std::map<std::string, std::unique_ptr<SharedLibrary>> opened;
    const std::string path = (Paths::modulesDir() / (std::string(name) + ".so")).string();
    std::lock_guard lock(mutex);
    auto& library = opened[path];
    if (!library)
        library = std::make_unique<SharedLibrary>(path);
    return *library;
}

void* SharedLibrary::symbol(const char* name) {
    if (!handle_)
        return nullptr;
    ::dlerror();
    void* found = ::dlsym(handle_, name);
    if (!found && failure_.empty())
        failure_ = soname_ + " has no function " + name;
    return found;
}

} // namespace hv
