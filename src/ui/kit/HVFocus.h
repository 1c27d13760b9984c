#pragma once
// Keyboard focus that follows the user: a screen or page that opens takes the focus, so that the
// keyboard works in it at once and a screen reader announces where the user now is. Focus that shows
// and stays in sight, keys that do what the desktops' own windows do (Return presses the focused
// button, Escape closes or steps back), and focus that never lands by itself on a control that
// connects or disconnects: a key meant for something else must not change the VPN.

#include <Qt>

class QAbstractButton;
class QWidget;

namespace hv::ui::HVFocus {

// From now on, for the whole application: the focus ring follows the focus, every scroll area round
// the focused control scrolls it into sight, and Return and Enter press the focused button as Space
// does. Once per application; later calls do nothing.
void followTheKeyboard();

// Marks a control that connects or disconnects the VPN. The user may Tab to it or click it; the
// program never gives it the focus when a screen, page, alert or sheet opens or closes.
void markConnectionControl(QWidget* control);
bool isConnectionControl(const QWidget* control);

// The first control inside `container` that Tab reaches: shown (or about to be, with the container),
// enabled, taking the focus by Tab and not a connection control. None when the container holds no
// such control. A container that names its first control (setFirstControl) starts there while that
// control can take the focus. Controls in `except` (or `except` itself) are passed over.
QWidget* firstControl(QWidget* container, const QWidget* except = nullptr);
// Where the focus goes first when `container` opens (a picker's search field), rather than the first
// control Tab reaches in it.
void setFirstControl(QWidget* container, QWidget* control);

// Gives the focus to `control`, or to the first control of `container` when `control` is null, or
// to the container itself when it holds none; nothing while an alert or sheet is up over it.
void moveInto(QWidget* container, QWidget* control = nullptr);

// Where the focus goes in `window` once an alert or sheet over it has closed: back to `opener`, the
// control the user was on, while it is still shown and not a connection control; else to the first
// control of what the window shows now.
void returnAfterDialog(QWidget* window, QWidget* opener);

// Escape anywhere inside `scope` that nothing inside handled presses `closer` (a page's close or
// back button, a sheet's cancel), while it is shown and enabled.
void closeOnEscape(QWidget* scope, QAbstractButton* closer);

// The dynamic property set on a box while the focus is inside it; its style sheet draws the ring with
// `[focusWithin="true"]`. The focus ring goes round such a box for the field inside it.
inline constexpr const char* kFocusWithin = "focusWithin";
void markFocusWithin(QWidget* box);

} // namespace hv::ui::HVFocus
