#pragma once
// A shared library opened when a feature first needs it instead of linked into the program: a linked
// library is loaded and its symbols bound at every start, before the first window, even when the one
// feature that uses it is never asked for.
//
//   SharedLibrary library("libzip.so.4");
//   decltype(&zip_close) close = nullptr;
//   if (!library.bind(close, "zip_close"))
//       report(library.failure());
//
// The library stays loaded until the process ends, so the functions bound from it may be kept.
//
// Halvern's own modules (built by halvern_add_module) are opened the same way, by name, from
// Paths::modulesDir():
//   SharedLibrary& svg = SharedLibrary::module("halvern-svg");

#include <string>
#include <string_view>

namespace hv {

class SharedLibrary {
public:
    // `soname` is the library's run-time name, as the dynamic loader looks it up, or a path.
    explicit SharedLibrary(std::string soname);
    SharedLibrary(const SharedLibrary&) = delete;
    SharedLibrary& operator=(const SharedLibrary&) = delete;

    // The module <Paths::modulesDir()>/<name>.so, opened on the first call for its path and kept, its
    // failure with it, for the process's life: a module that cannot be opened is not tried again.
    static SharedLibrary& module(std::string_view name);

    // Points `function` at the library's function of this name; false (and `function` null) when the
    // library could not be loaded or has no such function.
    template <typename Function> bool bind(Function*& function, const char* name) {
        function = reinterpret_cast<Function*>(symbol(name));
        return function != nullptr;
    }

    // Whether the library loaded and had every function asked for so far.
    bool usable() const { return failure_.empty(); }
    // Why not, in words for a log or an alert: the library missing, or the first function it lacked.
    const std::string& failure() const { return failure_; }
    const std::string& soname() const { return soname_; }

private:
    void* symbol(const char* name);

    std::string soname_;
    void* handle_ = nullptr;
    std::string failure_;
};

} // namespace hv
