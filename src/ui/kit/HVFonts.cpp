#include "ui/kit/HVFonts.h"

#include <QFontDatabase>
#include <QWidget>
#include <algorithm>

namespace hv::ui {

const QString& HVFonts::interFamily() {
    static const QString family = QStringLiteral("Inter");
    return family;
}

bool HVFonts::hasInter() {
    // Asked for every font a screen makes; the fonts installed do not change under a running program.
    // Looked up among the installed families: hasFamily() first resolves the name through
    // fontconfig's substitution rules (about a million instructions before the first window), which
    // leave a family that is installed as it is.
    static const bool installed = QFontDatabase::families().contains(interFamily(), Qt::CaseInsensitive);
    return installed;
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

void HVFonts::useInter(QWidget* screen) {
    if (!screen || !hasInter())
        return;
    // A style sheet fixes the fonts of the widgets it styles, so the family goes into the screen's
    // sheet, where the children's own rules add to it.
    screen->setStyleSheet(QStringLiteral("QWidget { font-family: \"%1\"; }\n").arg(interFamily()) +
                          screen->styleSheet());
}

} // namespace hv::ui
