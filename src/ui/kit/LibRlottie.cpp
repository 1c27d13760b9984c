/*
 * Opens the rlottie library of the build's run-time name once, in a function-local static shared
 * by every caller, and binds its C functions into the public pointers.
 */
#include "ui/kit/LibRlottie.h"

namespace hv::ui {

const LibRlottie& LibRlottie::system() {
    static const LibRlottie library(HALVERN_RLOTTIE_SONAME);
    return library;
}

LibRlottie::LibRlottie(const char* soname) : library_(soname) {
    // The && chain stops at the first name that fails to bind, so that pointer and every one after
    // it stay null.
    library_.bind(fromData, "lottie_animation_from_data") &&
        library_.bind(destroy, "lottie_animation_destroy") &&
        library_.bind(totalFrame, "lottie_animation_get_totalframe") &&
        library_.bind(frameRate, "lottie_animation_get_framerate") &&
        library_.bind(render, "lottie_animation_render");
}

} // namespace hv::ui
