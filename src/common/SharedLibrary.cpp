#include "common/SharedLibrary.h"

#include <dlfcn.h>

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
