/*
 * Gives the login screens and sheets one look. apply sets a single style sheet on the whole form,
 * built from named colours with fixed fallbacks and the Inter family. It then marks each
 * "fieldBox" frame so that the frame can show when the field inside it has focus. The two button
 * helpers style round-rect buttons as the filled accent button or the quiet tinted one.
 */
#include "ui/login/HVFormStyle.h"

#include "ui/kit/HVColors.h"
#include "ui/kit/HVFocus.h"
#include "ui/kit/HVFonts.h"
#include "ui/kit/HVRoundRectButton.h"

#include <QFrame>
#include <QWidget>

namespace hv::ui {

void HVFormStyle::apply(QWidget* form) {
    // Each colour is looked up by name, and the literal is used when the name yields none; name()
    // gives the "#rrggbb" text the sheet needs.
    const QString accent = HVColors::named("AccentColor", QColor("#4C5FD5")).name();
    const QString text = HVColors::named("PrimaryTextColor", QColor("#1F2333")).name();
    const QString secondary = HVColors::named("SecondaryTextColor", QColor("#6B7280")).name();
    const QString border = HVColors::named("BoxBorderColor", QColor("#DCE0EA")).name();
    const QString family = HVFonts::interFamily();
    // The arg order sets the placeholders: %1 accent, %2 text, %3 secondary, %4 border, %5 font
    // family. In the type selector the namespace's "::" is written "--", as Qt style sheets
    // require for namespaced classes.
    form->setStyleSheet(
        QStringLiteral(
            "QLabel { color: %2; font-family: '%5'; font-size: 13px; }"
            "QLabel#titleLabel { font-size: 24px; font-weight: 600; }"
            "QLabel#bodyLabel, QLabel#subtitleLabel { color: %3; font-size: 13px; }"
            "QLabel#fieldLabel, QLabel#emailLabel, QLabel#passwordLabel { font-size: 12px; font-weight: 600; "
            "}"
            "QLineEdit { border: 1px solid %4; border-radius: 8px; padding: 0 12px; min-height: 38px;"
            "  background: white; color: %2; font-family: '%5'; font-size: 14px; }"
            "QLineEdit:focus { border-color: %1; }"
            "QFrame#fieldBox { border: 1px solid %4; border-radius: 8px; background: white; }"
            // The box draws the field's border, so it also shows the focus of the field inside.
            "QFrame#fieldBox[focusWithin=\"true\"] { border-color: %1; }"
            "QFrame#fieldBox QLineEdit { border: none; min-height: 36px; }"
            "QTextEdit, QPlainTextEdit { border: 1px solid %4; border-radius: 8px; padding: 6px;"
            "  background: white; color: %2; font-family: '%5'; font-size: 13px; }"
            "hv--ui--HVUnderlinedButton { color: %1; border: none; background: transparent;"
            "  font-family: '%5'; font-size: 13px; }"
            "QToolButton { border: none; background: transparent; }")
            .arg(accent, text, secondary, border, family));
    // The sheet's focusWithin rule works only on boxes marked here, so a fieldBox added after
    // apply gets no focus border.
    for (QWidget* box : form->findChildren<QFrame*>(QStringLiteral("fieldBox")))
        HVFocus::markFocusWithin(box);
}

// A null button is ignored.
void HVFormStyle::primaryButton(HVRoundRectButton* button) {
    if (!button)
        return;
    button->setRadius(8);
    button->setBackgroundColor(HVColors::named("AccentColor", QColor("#4C5FD5")));
    button->setEnabledTextColor(Qt::white);
    button->setDisabledColor(QColor("#F3F4F8"));
    button->setDisabledBorderColor(HVColors::named("BoxBorderColor", QColor("#DCE0EA")));
    button->setDisabledTextColor(QColor("#9CA3AF"));
    button->setMinimumHeight(40);
}

// It differs from the primary button only in its fixed light background and accent text; the
// disabled look and 40 px height are the same.
void HVFormStyle::secondaryButton(HVRoundRectButton* button) {
    if (!button)
        return;
    button->setRadius(8);
    button->setBackgroundColor(QColor("#EEF0FB"));
    button->setEnabledTextColor(HVColors::named("AccentColor", QColor("#4C5FD5")));
    button->setDisabledColor(QColor("#F3F4F8"));
    button->setDisabledBorderColor(HVColors::named("BoxBorderColor", QColor("#DCE0EA")));
    button->setDisabledTextColor(QColor("#9CA3AF"));
    button->setMinimumHeight(40);
}

} // namespace hv::ui
