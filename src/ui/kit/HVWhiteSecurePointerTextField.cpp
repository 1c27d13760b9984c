#include "ui/kit/HVWhiteSecurePointerTextField.h"

namespace hv::ui {

HVWhiteSecurePointerTextField::HVWhiteSecurePointerTextField(QWidget* parent)
    : HVSpecializedPointerTextField(parent) {
    setEchoMode(QLineEdit::Password);
    setPointerColor(Qt::black);
    // The small bullet: the platform's large disc makes a row of blots in the interface font.
    setStyleSheet(QStringLiteral("lineedit-password-character: 8226;"));
}

} // namespace hv::ui
