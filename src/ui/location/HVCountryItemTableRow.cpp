#include "ui/location/HVCountryItemTableRow.h"

#include "common/Log.h"
#include "ui/kit/HVFlags.h"
#include "ui/kit/HVImages.h"
#include "ui/location/HVLocationRowLook.h"
#include "ui_HVCountryItemTableRow.h"

namespace hv::ui {

HVCountryItemTableRow::HVCountryItemTableRow(QWidget* parent)
    : HVLocationRowBase(parent), ui_(std::make_unique<::Ui::HVCountryItemTableRow>()) {
    ui_->setupUi(this);
    serverFlagImage = ui_->serverFlagImage;
    serverNameLabel = ui_->serverNameLabel;
    favouriteButton = ui_->favouriteButton;
    expandButton = ui_->expandButton;
    containerView = ui_->containerView;
    connect(favouriteButton, &QToolButton::clicked, this, &HVCountryItemTableRow::didToggleFavorite);
    connect(expandButton, &QToolButton::clicked, this, &HVCountryItemTableRow::didToggleExpand);
    setIsItemSelected(false);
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

void HVCountryItemTableRow::setIsItemFavorite(bool value) {
    isItemFavorite_ = value;
    setFavouriteImage(value ? "ios_favourites" : "ios_favourites_off");
}

void HVCountryItemTableRow::setFavouriteImage(const QString& name) {
    favouriteImage_ = name;
    HVLocationRowLook::setButtonImage(favouriteButton, name);
    favouriteButton->setAccessibleName(name == "check"   ? tr("Chosen")
                                       : isItemFavorite_ ? tr("Remove from favorites")
                                                         : tr("Add to favorites"));
}

void HVCountryItemTableRow::setFlag(const QString& countryCode) {
    serverFlagImage->setPixmap(HVFlags::flag(countryCode, HVLocationRowLook::flagSize, devicePixelRatioF()));
}

void HVCountryItemTableRow::setFlagImage(const QString& imageName) {
    serverFlagImage->setPixmap(HVImages::pixmap(imageName, HVLocationRowLook::flagSize, devicePixelRatioF()));
}

QString HVCountryItemTableRow::itemIdentifier() const {
    return country ? QString::fromStdString(country->code) : QString();
}

void HVCountryItemTableRow::setIsItemSelected(bool selected) {
    isItemSelected_ = selected;
    applyChosenLook();
}

void HVCountryItemTableRow::applyChosenLook() {
    if (isItemSelected_) {
        fill_ = HVLocationRowLook::selectedFill();
        setFavouriteImage("check");
    } else {
        fill_ = Qt::white;
        setFavouriteImage(canItemBeFavorited_ ? (isItemFavorite_ ? "ios_favourites" : "ios_favourites_off")
                                              : QString());
    }
    update();
}

void HVCountryItemTableRow::applyButtons() {
    expandButton->setVisible(canItemExpand_);
    expandButton->setArrowType(isItemExpanded_ ? Qt::UpArrow : Qt::DownArrow);
    expandButton->setAccessibleName(isItemExpanded_ ? tr("Hide states") : tr("Show states"));
    if (canItemExpand_) {
        favouriteButton->hide();
    }
}

void HVCountryItemTableRow::toggleExpand() {
    if (!canItemExpand_) {
        return;
    }
    setIsItemExpanded(!isItemExpanded_);
    if (country && delegate) {
        // The delegate rebuilds the list, which replaces this row: nothing of it is used afterwards.
        const auto expandedCountry = *country;
        delegate->didToggleExpandCountry(expandedCountry, isItemExpanded_);
    }
}

void HVCountryItemTableRow::didToggleFavorite() {
    // The chosen row's button shows the check mark, and the automatic rows have no star.
    if (isItemSelected_ || !canItemBeFavorited_) {
        return;
    }
    if (!country) {
        logWarning("No country");
        return;
    }
    setIsItemFavorite(!isItemFavorite_);
    if (delegate) {
        const auto starred = *country;
        delegate->didToggleFavoriteCountry(starred);
    }
}

void HVCountryItemTableRow::paintEvent(QPaintEvent*) {
    paintCard(containerView, fill_, 20);
}

} // namespace hv::ui
