/*
 * Builds the update sheet from its designer form and keeps pointers to the two version labels so
 * their texts can be set later.
 */
#include "ui/dashboard/HVUpdateAlertWindow.h"

#include "ui_HVAppUpdateView.h"

namespace hv::ui {

HVUpdateAlertWindow::HVUpdateAlertWindow(QWidget* parent) : QDialog(parent) {
    Ui::HVAppUpdateView form;
    form.setupUi(this);
    currentVersionLabel_ = form.currentVersionLabel;
    newVersionLabel_ = form.newVersionLabel;
}

HVUpdateAlertWindow::~HVUpdateAlertWindow() = default;

} // namespace hv::ui
