#pragma once
// The look the settings pages share: their background and font, white rounded cards, the on/off image
// of a toggle, the check mark of a chosen option, and finding the option a clicked button belongs to.

#include <QString>

class QAbstractButton;
class QLabel;
class QObject;
class QWidget;

namespace hv::ui {

class HVSettingsLook {
public:
    // The page's background, the interface font, the look of the roles the forms give their labels
    // and buttons (property "role": "title", "heading", "hint", "link", "primary", "secondary",
    // "option", "toggle", "back", "dropdown"), and every box marked as a card ("card") filled white.
    // After the page's form is set up.
    static void applyPage(QWidget* page);
    // "ico_ios_toggle_on" or "ico_ios_toggle_off"; the button's checked state follows for screen readers.
    static void setToggle(QAbstractButton* button, bool on);
    // Shows "check" in `image`, or clears it, and checks or unchecks the option button beside it (the
    // checkable button in the same container), which is what screen readers meet. Tab reaches a card's
    // options at the chosen one; an arrow key moves to the next option and chooses it.
    static void setCheck(QLabel* image, bool shown);
    // The checkable button sharing `image`'s container; none without one.
    static QAbstractButton* optionButton(QLabel* image);
    // The raw value of the option a button sits in: its parent's "identifier" property; "off" when the
    // parent has none, and nothing at all when `sender` is not a button inside a container.
    static bool optionIdentifier(QObject* sender, QString& identifier);
};

} // namespace hv::ui
