/*
 * Draws an SVG through the separate halvern-svg module, looking the module up and binding its
 * entry point on every call. When either step fails it returns a null image and logs the module's
 * failure once.
 */
#include "ui/kit/SvgModule.h"

#include "common/Log.h"
#include "common/SharedLibrary.h"

#include <atomic>

namespace hv::ui {

QImage SvgModule::render(const QString& path, const QSize& pixels, Qt::AspectRatioMode mode) {
    SharedLibrary& module = SharedLibrary::module("halvern-svg");
    decltype(&halvern_svg_render) draw = nullptr;
    if (module.bind(draw, "halvern_svg_render"))
        return draw(path, pixels, mode);
    // Every image asks again; the log hears it once.
    static std::atomic_bool told = false;
    // exchange() sets the flag and returns its old value in one step, so only one caller logs even
    // when threads race.
    if (!told.exchange(true))
        logError("[HVImages] -> No image can be drawn: " + module.failure());
    return {};
}

} // namespace hv::ui
