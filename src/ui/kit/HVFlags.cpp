#include "ui/kit/HVFlags.h"

#include "ui/kit/HVImages.h"

#include <QFile>
#include <QImage>
#include <QPainter>
#include <algorithm>

namespace hv::ui {

namespace {

bool isCountryCode(const QString& code) {
    if (code.size() != 2)
        return false;
    for (QChar c : code) {
        if (!((c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z')))
            return false;
    }
    return true;
}

} // namespace

QString HVFlags::flagsDirectory() {
    QString overridden = qEnvironmentVariable("HALVERN_FLAGS_DIR");
    return overridden.isEmpty() ? QStringLiteral("/usr/share/iso-flags-svg/country-4x3") : overridden;
}

QString HVFlags::flagPath(const QString& code) {
    if (!isCountryCode(code))
        return {};
    QString path = flagsDirectory() + u'/' + code.toLower() + QStringLiteral(".svg");
    return QFile::exists(path) ? path : QString();
}

bool HVFlags::hasFlag(const QString& code) {
    return !flagPath(code).isEmpty();
}

QPixmap HVFlags::flag(const QString& code, const QSize& size, qreal devicePixelRatio) {
    QString path = flagPath(code);
    if (!path.isEmpty()) {
        QPixmap pixmap = HVImages::renderSvg(path, size, devicePixelRatio, Qt::KeepAspectRatio);
        if (!pixmap.isNull())
            return outlined(pixmap);
    }
    return HVImages::pixmap("flag_unknown", size, devicePixelRatio);
}

QPixmap HVFlags::outlined(const QPixmap& flag) {
    // White stripes would melt into a white row (Austria read as two red bars, Japan as a red dot):
    // a faint hairline just inside the flag's edge keeps its shape on any background.
    QImage image = flag.toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
    const qreal ratio = image.devicePixelRatio();
    image.setDevicePixelRatio(1.0);
    // The flag is centred in the pixmap at its own aspect ratio: outline what was painted.
    int left = image.width(), top = image.height(), right = -1, bottom = -1;
    for (int y = 0; y < image.height(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            if (qAlpha(line[x]) == 0)
                continue;
            left = std::min(left, x);
            right = std::max(right, x);
            top = std::min(top, y);
            bottom = std::max(bottom, y);
        }
    }
    const QRect drawn(QPoint(left, top), QPoint(right, bottom));
    if (drawn.width() < 3 || drawn.height() < 3)
        return flag;
    {
        QPainter painter(&image);
        painter.setPen(QPen(QColor(0, 0, 0, 56), 1.0));
        painter.setBrush(Qt::NoBrush);
        painter.drawRect(QRectF(drawn).adjusted(0.5, 0.5, -0.5, -0.5));
    }
    image.setDevicePixelRatio(ratio);
    return QPixmap::fromImage(image);
}

QIcon HVFlags::flagIcon(const QString& code) {
    QString path = flagPath(code);
    return path.isEmpty() ? HVImages::icon("flag_unknown") : QIcon(path);
}

} // namespace hv::ui
