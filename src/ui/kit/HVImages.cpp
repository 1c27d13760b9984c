/*
 * Maps image names to SVG files in the resources and renders them. icon() keeps one QIcon per name
 * in a static table, and pixmap() checks that the resource exists before handing it to
 * renderSvg(). renderSvg() rasterises through SvgModule at device-pixel size and stores each
 * result in QPixmapCache under a key built from all its inputs.
 */
#include "ui/kit/HVImages.h"

#include "ui/kit/SvgModule.h"

#include <QFile>
#include <QHash>
#include <QPixmapCache>
#include <cmath>

namespace hv::ui {

QString HVImages::resourcePath(const QString& name) {
    return QStringLiteral(":/images/%1.svg").arg(name);
}

bool HVImages::exists(const QString& name) {
    return !name.isEmpty() && QFile::exists(resourcePath(name));
}

QIcon HVImages::icon(const QString& name) {
    // One icon per name for the whole program: an icon's rendered pixmaps are cached under its own
    // identity, so a fresh icon for every status change would fill the pixmap cache with copies.
    static QHash<QString, QIcon> icons;
    // A missing name is not stored, so it is checked again on every call.
    if (auto found = icons.constFind(name); found != icons.constEnd())
        return *found;
    if (!exists(name))
        return {};
    return *icons.insert(name, QIcon(resourcePath(name)));
}

QPixmap HVImages::pixmap(const QString& name, const QSize& size, qreal devicePixelRatio,
                         Qt::AspectRatioMode mode) {
    if (!exists(name))
        return {};
    return renderSvg(resourcePath(name), size, devicePixelRatio, mode);
}

QPixmap HVImages::renderSvg(const QString& path, const QSize& size, qreal devicePixelRatio,
                            Qt::AspectRatioMode mode) {
    // An empty size or a ratio of zero or less gives a null pixmap before any cache lookup.
    if (size.isEmpty() || devicePixelRatio <= 0)
        return {};
    QString key = QStringLiteral("hv-svg|%1|%2x%3|%4|%5")
                      .arg(path)
                      .arg(size.width())
                      .arg(size.height())
                      .arg(devicePixelRatio)
                      .arg(int(mode));
    QPixmap cached;
    if (QPixmapCache::find(key, &cached))
        return cached;

    // Logical size times ratio, rounded: 16x16 at 1.5 renders 24x24, and the ratio set below makes
    // it paint as 16x16.
    const QSize pixels(int(std::lround(size.width() * devicePixelRatio)),
                       int(std::lround(size.height() * devicePixelRatio)));
    QImage image = SvgModule::render(path, pixels, mode);
    // A failed render is not cached, so the next call tries again.
    if (image.isNull())
        return {};
    QPixmap result = QPixmap::fromImage(std::move(image));
    result.setDevicePixelRatio(devicePixelRatio);
    QPixmapCache::insert(key, result);
    return result;
}

} // namespace hv::ui
