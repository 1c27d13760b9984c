#include "ui/kit/HVFlags.h"

#include "ui/kit/HVImages.h"

#include <QFile>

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
            return pixmap;
    }
    return HVImages::pixmap("flag_unknown", size, devicePixelRatio);
}

QIcon HVFlags::flagIcon(const QString& code) {
    QString path = flagPath(code);
    return path.isEmpty() ? HVImages::icon("flag_unknown") : QIcon(path);
}

} // namespace hv::ui
