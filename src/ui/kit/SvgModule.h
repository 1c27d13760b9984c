#pragma once
// SVG drawing, opened from Halvern's module halvern-svg (SharedLibrary::module) rather than linked:
// Qt's SVG library is loaded when the first image is drawn, after the first window, not at every
// start.

#include <QImage>
#include <QSize>
#include <QString>

namespace hv::ui {

class SvgModule {
public:
    // The SVG file at `path` drawn into `pixels` device pixels: stretched to them, or kept in
    // proportion and centred (`mode`), on transparency. Null when the file is no SVG or the module
    // cannot be opened (that is logged once).
    static QImage render(const QString& path, const QSize& pixels, Qt::AspectRatioMode mode);
};

} // namespace hv::ui

// The module's entry point, looked up by this name (the one symbol the module exports): what
// SvgModule::render returns.
extern "C" [[gnu::visibility("default")]] QImage halvern_svg_render(const QString& path, const QSize& pixels,
                                                                    Qt::AspectRatioMode mode);
