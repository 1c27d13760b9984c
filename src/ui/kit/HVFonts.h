#pragma once
// The interface font: "Inter" when the system has it (Debian's fonts-inter), else the system's sans
// serif, so that a missing font changes the look and nothing else.

#include <QFont>
#include <QString>

namespace hv::ui {

class HVFonts {
public:
    static const QString& interFamily();
    static bool hasInter();
    // `weight` on Qt's 1-1000 scale (QFont::Normal = 400, QFont::Medium = 500, ...).
    static QFont inter(qreal pointSize, int weight = QFont::Normal);
};

} // namespace hv::ui
