#pragma once
// Keyboard focus that follows the user: a screen or page that opens takes the focus, so that the
// keyboard works in it at once and a screen reader announces where the user now is.

#include <Qt>

class QWidget;

namespace hv::ui::HVFocus {

// The first control inside `container` that Tab reaches: shown (or about to be, with the container),
// enabled and taking the focus by Tab. None when the container holds no such control.
QWidget* firstControl(QWidget* container);

// Gives the focus to `control`, or to the first control of `container` when `control` is null.
void moveInto(QWidget* container, QWidget* control = nullptr);

} // namespace hv::ui::HVFocus
