#pragma once
// The secure (password) field: echo hidden, insertion point black, drawn as its plain sibling draws it.

#include "ui/kit/HVSpecializedPointerTextField.h"

namespace hv::ui {

class HVWhiteSecurePointerTextField : public HVSpecializedPointerTextField {
    Q_OBJECT
public:
    explicit HVWhiteSecurePointerTextField(QWidget* parent = nullptr);
};

} // namespace hv::ui
