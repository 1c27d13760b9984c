#pragma once
// The interface font: "Inter" when the system has it (Debian's fonts-inter), else the system's sans
// serif, so that a missing font changes the look and nothing else.

#include <QFont>
#include <QString>

class QWidget;

namespace hv::ui {

class HVFonts {
public:
    static const QString& interFamily();
    static bool hasInter();
    // `weight` on Qt's 1-1000 scale (QFont::Normal = 400, QFont::Medium = 500, ...).
    static QFont inter(qreal pointSize, int weight = QFont::Normal);
    // Gives a screen and every child that sets no family of its own the interface font, keeping
    // the sizes and weights they have. After the screen's form is set up (it keeps the form's sheet).
    static void useInter(QWidget* screen);
};

} // namespace hv::ui
