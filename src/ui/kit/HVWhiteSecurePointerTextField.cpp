#include "ui/kit/HVWhiteSecurePointerTextField.h"

namespace hv::ui {

HVWhiteSecurePointerTextField::HVWhiteSecurePointerTextField(QWidget* parent)
    : HVSpecializedPointerTextField(parent) {
    setEchoMode(QLineEdit::Password);
    setPointerColor(Qt::black);
}

} // namespace hv::ui
