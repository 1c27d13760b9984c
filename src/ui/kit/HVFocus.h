#pragma once
// Keyboard focus that follows the user: a screen or page that opens takes the focus, so that the
// keyboard works in it at once and a screen reader announces where the user now is. And focus that
// shows: a box around a borderless field rings while the field is focused, and a small tool button
// answers Return as the form's other buttons do.

#include <Qt>

class QAbstractButton;
class QWidget;

namespace hv::ui::HVFocus {

// The first control inside `container` that Tab reaches: shown (or about to be, with the container),
// enabled and taking the focus by Tab. None when the container holds no such control.
QWidget* firstControl(QWidget* container);

// Gives the focus to `control`, or to the first control of `container` when `control` is null, or
// to the container itself when it holds none.
void moveInto(QWidget* container, QWidget* control = nullptr);

// The dynamic property set on a box while the focus is inside it; its style sheet draws the ring with
// `[focusWithin="true"]`.
inline constexpr const char* kFocusWithin = "focusWithin";
void markFocusWithin(QWidget* box);

// Return and Enter press `button` while it has the focus.
void pressOnReturn(QAbstractButton* button);

} // namespace hv::ui::HVFocus
