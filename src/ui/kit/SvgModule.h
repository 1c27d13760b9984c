#pragma once
// SVG drawing, opened from Halvern's SVG module (lib/halvern/halvern-svg.so) rather than linked: Qt's
// SVG library is loaded when the first image is drawn, after the first window, not at every start.

#include <QImage>
#include <QSize>
#include <QString>
#include <filesystem>

namespace hv::ui {

class SvgModule {
public:
    // The module's file, beside the application (Paths::modulesDir()).
    static std::filesystem::path file();

    // The SVG file at `path` drawn into `pixels` device pixels: stretched to them, or kept in
    // proportion and centred (`mode`), on transparency. Null when the file is no SVG or the module
    // cannot be opened (that is logged once).
    static QImage render(const QString& path, const QSize& pixels, Qt::AspectRatioMode mode);
};

} // namespace hv::ui

// The module's entry point, looked up by this name: what SvgModule::render returns.
extern "C" QImage halvern_svg_render(const QString& path, const QSize& pixels, Qt::AspectRatioMode mode);
