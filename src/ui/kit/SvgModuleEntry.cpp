// The SVG module's one entry point (SvgModule.h); built into lib/halvern/halvern-svg.so.
#include "ui/kit/SvgModule.h"

#include <QPainter>
#include <QSvgRenderer>

// An unreadable or invalid file gives a null image. In a proportional mode the SVG's own size, or
// the target size when it has none, is scaled by mode and centred: a 100×50 SVG drawn into 64×64
// with KeepAspectRatio fills 64×32 from y 16.
QImage halvern_svg_render(const QString& path, const QSize& pixels, Qt::AspectRatioMode mode) {
    QSvgRenderer renderer(path);
    if (!renderer.isValid())
        return {};
    QImage image(pixels, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QRectF target(QPointF(0, 0), QSizeF(pixels));
    if (mode != Qt::IgnoreAspectRatio) {
        QSizeF natural = renderer.defaultSize().isEmpty() ? QSizeF(pixels) : QSizeF(renderer.defaultSize());
        QSizeF fitted = natural.scaled(QSizeF(pixels), mode);
        target = QRectF(
            QPointF((pixels.width() - fitted.width()) / 2, (pixels.height() - fitted.height()) / 2), fitted);
    }
    {
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        renderer.render(&painter, target);
    }
    return image;
}
