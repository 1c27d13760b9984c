/*
 * A state's row in the location picker: it builds its form, takes the indented sub-item look and
 * hands its star button and container to the base row. Its identifier is the state's code, and a
 * star click reports that state together with the country it is listed under.
 */
#include "ui/location/HVStateItemTableRow.h"

#include "ui/location/HVLocationRowLook.h"
#include "ui_HVStateItemTableRow.h"

namespace hv::ui {

HVStateItemTableRow::HVStateItemTableRow(QWidget* parent)
    : HVLocationRowBase(HVLocationRowLook::subitemShadowRadius, parent),
      ui_(std::make_unique<::Ui::HVStateItemTableRow>()) {
    ui_->setupUi(this);
    stateNameLabel = ui_->stateNameLabel;
    stateNameLabel->setStyleSheet(HVLocationRowLook::subitemTextStyle);
    // Indented by the sub-item amount on the left, so it reads as a child of the country row above
    // it.
    ui_->rowLayout->setContentsMargins(HVLocationRowLook::subitemIndent, 2, HVLocationRowLook::sideMargin, 2);
    adoptOutlets(ui_->favouriteButton, ui_->containerView);
}

HVStateItemTableRow::~HVStateItemTableRow() = default;

QString HVStateItemTableRow::itemIdentifier() const {
    return state ? QString::fromStdString(state->code) : QString();
}

// Dereferences state without a check, so it needs a state to be set (hasModel true).
void HVStateItemTableRow::reportFavoriteToggle() {
    const auto starred = *state;
    const auto country = countryCode;
    delegate->didToggleFavoriteState(starred, country);
}

} // namespace hv::ui
