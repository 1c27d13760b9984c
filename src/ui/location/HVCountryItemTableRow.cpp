/*
 * Builds a country row from its Designer form, hands its star button and card container to the
 * base class, and keeps the expand arrow in step with two flags. toggleExpand() flips the expanded
 * flag and tells the delegate. The base class calls reportFavoriteToggle() after a star press,
 * which reports either a state of the country or the country itself.
 */
#include "ui/location/HVCountryItemTableRow.h"

#include "ui/kit/HVAccessibility.h"
#include "ui/kit/HVFlags.h"
#include "ui/kit/HVImages.h"
#include "ui/location/HVLocationRowLook.h"
#include "ui_HVCountryItemTableRow.h"

#include <QHBoxLayout>

namespace hv::ui {

HVCountryItemTableRow::HVCountryItemTableRow(QWidget* parent)
    : HVLocationRowBase(HVLocationRowLook::itemShadowRadius, parent),
      ui_(std::make_unique<::Ui::HVCountryItemTableRow>()) {
    ui_->setupUi(this);
    serverFlagImage = ui_->serverFlagImage;
    // The row is named by its location: the flag beside the name only shows it.
    HVAccessibility::setDecorative(serverFlagImage);
    serverNameLabel = ui_->serverNameLabel;
    expandButton = ui_->expandButton;
    connect(expandButton, &QToolButton::clicked, this, &HVCountryItemTableRow::didToggleExpand);
    // The base class sets favouriteButton here, and applyButtons() below uses it, so this call
    // must come first.
    adoptOutlets(ui_->favouriteButton, ui_->containerView);
    applyButtons();
}

HVCountryItemTableRow::~HVCountryItemTableRow() = default;

void HVCountryItemTableRow::setCanItemExpand(bool value) {
    canItemExpand_ = value;
    applyButtons();
}

void HVCountryItemTableRow::setIsItemExpanded(bool value) {
    isItemExpanded_ = value;
    applyButtons();
}

void HVCountryItemTableRow::setFlag(const QString& countryCode) {
    serverFlagImage->setPixmap(HVFlags::flag(countryCode, HVLocationRowLook::flagSize, devicePixelRatioF()));
}

void HVCountryItemTableRow::setFlagImage(const QString& imageName) {
    serverFlagImage->setPixmap(HVImages::pixmap(imageName, HVLocationRowLook::flagSize, devicePixelRatioF()));
}

void HVCountryItemTableRow::setCompact() {
    // The compact row is set in by the sub-item indent and has 2 px above and below it.
    ui_->rowLayout->setContentsMargins(HVLocationRowLook::subitemIndent, 2, HVLocationRowLook::sideMargin, 2);
    serverNameLabel->setStyleSheet(HVLocationRowLook::subitemTextStyle);
    setShadowRadius(HVLocationRowLook::subitemShadowRadius);
}

QString HVCountryItemTableRow::itemIdentifier() const {
    // A row with no country has an empty identifier.
    return country ? QString::fromStdString(country->code) : QString();
}

void HVCountryItemTableRow::applyButtons() {
    expandButton->setVisible(canItemExpand_);
    expandButton->setArrowType(isItemExpanded_ ? Qt::UpArrow : Qt::DownArrow);
    expandButton->setAccessibleName(isItemExpanded_ ? tr("Hide states") : tr("Show states"));
    // An expandable row has no star button on screen.
    if (canItemExpand_) {
        favouriteButton->hide();
    }
}

void HVCountryItemTableRow::toggleExpand() {
    if (!canItemExpand_) {
        return;
    }
    // The flag and arrow change first, so the delegate is told the new expanded state.
    setIsItemExpanded(!isItemExpanded_);
    if (country && delegate) {
        // The delegate rebuilds the list, which replaces this row: nothing of it is used afterwards.
        const auto expandedCountry = *country;
        delegate->didToggleExpandCountry(expandedCountry, isItemExpanded_);
    }
}

void HVCountryItemTableRow::reportFavoriteToggle() {
    // The base class calls this only when a country is present and a delegate is set, so neither
    // is checked here.
    const auto starred = *country;
    // A state-level favourite is reported with the state and its country's code, not as the whole
    // country.
    if (favoriteState) {
        const auto state = *favoriteState;
        delegate->didToggleFavoriteState(HVLocationStateModel{state}, starred.code);
        return;
    }
    delegate->didToggleFavoriteCountry(starred);
}

} // namespace hv::ui
