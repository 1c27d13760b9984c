#pragma once
// rlottie, opened when the first animation is loaded rather than linked: the first screen of a new
// user has no animation, and a linked library (with its OpenMP runtime) is loaded and bound at every
// start, before the first window. Its C interface, so that nothing is looked up by a C++ name.

#include "common/SharedLibrary.h"

#include <rlottie_capi.h>

namespace hv::ui {

class LibRlottie {
public:
    // The system's rlottie, opened on the first call.
    static const LibRlottie& system();
    // The library of this run-time name.
    explicit LibRlottie(const char* soname);

    // Whether every function below is there; failure() tells why not.
    bool usable() const { return library_.usable(); }
    const std::string& failure() const { return library_.failure(); }

    decltype(&::lottie_animation_from_data) fromData = nullptr;
    decltype(&::lottie_animation_destroy) destroy = nullptr;
    decltype(&::lottie_animation_get_totalframe) totalFrame = nullptr;
    decltype(&::lottie_animation_get_framerate) frameRate = nullptr;
    decltype(&::lottie_animation_render) render = nullptr;

private:
    SharedLibrary library_;
};

} // namespace hv::ui
