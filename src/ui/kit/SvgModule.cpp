#include "ui/kit/SvgModule.h"

#include "common/Log.h"
#include "common/Paths.h"
#include "common/SharedLibrary.h"

namespace hv::ui {

std::filesystem::path SvgModule::file() {
    return Paths::modulesDir() / "halvern-svg.so";
}

QImage SvgModule::render(const QString& path, const QSize& pixels, Qt::AspectRatioMode mode) {
    // Opened once and kept: the images drawn from it are the program's for its whole life.
    static const auto draw = []() -> decltype(&halvern_svg_render) {
        static SharedLibrary module(file().string());
        decltype(&halvern_svg_render) found = nullptr;
        if (!module.bind(found, "halvern_svg_render"))
            logError("[HVImages] -> No image can be drawn: " + module.failure());
        return found;
    }();
    return draw ? draw(path, pixels, mode) : QImage();
}

} // namespace hv::ui
