/*
 * Sets up the generated form and hands out its four labels; ui_ owns the form object for as long
 * as the view lives.
 */
#include "ui/settings/HVPublicKeyView.h"

#include "ui_HVPublicKeyView.h"

namespace hv::ui {

HVPublicKeyView::HVPublicKeyView(QWidget* parent)
    : QWidget(parent), ui_(std::make_unique<Ui::HVPublicKeyView>()) {
    ui_->setupUi(this);
}

HVPublicKeyView::~HVPublicKeyView() = default;

QLabel* HVPublicKeyView::publicKeyLabel() const {
    return ui_->publicKeyLabel;
}
QLabel* HVPublicKeyView::publicKeyGenerateDateLabel() const {
    return ui_->publicKeyGenerateDateLabel;
}
QLabel* HVPublicKeyView::publicKeyIsValidLabel() const {
    return ui_->publicKeyIsValidLabel;
}
QLabel* HVPublicKeyView::publicKeyStatusImage() const {
    return ui_->publicKeyStatusImage;
}

} // namespace hv::ui
