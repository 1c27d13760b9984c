/*
 * Builds a section title row from its form and hands out the form's label as its outlet.
 */
#include "ui/location/HVLocationSectionRow.h"

#include "ui_HVLocationHeaderView.h"

namespace hv::ui {

HVLocationSectionRow::HVLocationSectionRow(QWidget* parent)
    : QWidget(parent), ui_(std::make_unique<::Ui::HVLocationHeaderView>()) {
    ui_->setupUi(this);
    sectionHeaderLabel = ui_->sectionHeaderLabel;
}

// Defined here, where the form's type is complete, so the unique_ptr can delete it.
HVLocationSectionRow::~HVLocationSectionRow() = default;

} // namespace hv::ui
