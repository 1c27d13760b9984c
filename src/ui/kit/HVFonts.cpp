#include "ui/kit/HVFonts.h"

#include <QFontDatabase>
#include <algorithm>

namespace hv::ui {

const QString& HVFonts::interFamily() {
    static const QString family = QStringLiteral("Inter");
    return family;
}

bool HVFonts::hasInter() {
    return QFontDatabase::hasFamily(interFamily());
}

QFont HVFonts::inter(qreal pointSize, int weight) {
    QFont font;
    if (hasInter()) {
        font.setFamily(interFamily());
    } else {
        font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
        font.setStyleHint(QFont::SansSerif);
    }
    if (pointSize > 0)
        font.setPointSizeF(pointSize);
    font.setWeight(QFont::Weight(std::clamp(weight, 1, 1000)));
    return font;
}

} // namespace hv::ui
