#include "ui/location/HVStateItemTableRow.h"

#include "common/Log.h"
#include "ui/location/HVLocationRowLook.h"
#include "ui_HVStateItemTableRow.h"

namespace hv::ui {

HVStateItemTableRow::HVStateItemTableRow(QWidget* parent)
    : HVLocationRowBase(parent), ui_(std::make_unique<::Ui::HVStateItemTableRow>()) {
    ui_->setupUi(this);
    stateNameLabel = ui_->stateNameLabel;
    favouriteButton = ui_->favouriteButton;
    containerView = ui_->containerView;
    connect(favouriteButton, &QToolButton::clicked, this, &HVStateItemTableRow::didToggleFavorite);
    setIsItemSelected(false);
}

HVStateItemTableRow::~HVStateItemTableRow() = default;

void HVStateItemTableRow::setIsItemFavorite(bool value) {
    isItemFavorite_ = value;
    setFavouriteImage(value ? "ios_favourites" : "ios_favourites_off");
}

void HVStateItemTableRow::setFavouriteImage(const QString& name) {
    favouriteImage_ = name;
    HVLocationRowLook::setButtonImage(favouriteButton, name);
    favouriteButton->setAccessibleName(name == "check"   ? tr("Chosen")
                                       : isItemFavorite_ ? tr("Remove from favorites")
                                                         : tr("Add to favorites"));
}

QString HVStateItemTableRow::itemIdentifier() const {
    return state ? QString::fromStdString(state->code) : QString();
}

void HVStateItemTableRow::setIsItemSelected(bool selected) {
    isItemSelected_ = selected;
    if (selected) {
        fill_ = HVLocationRowLook::selectedFill();
        setFavouriteImage("check");
    } else {
        fill_ = Qt::white;
        setFavouriteImage(canItemBeFavorited_ ? (isItemFavorite_ ? "ios_favourites" : "ios_favourites_off")
                                              : QString());
    }
    update();
}

void HVStateItemTableRow::didToggleFavorite() {
    if (isItemSelected_ || !canItemBeFavorited_) {
        return;
    }
    if (!state) {
        logWarning("No state");
        return;
    }
    setIsItemFavorite(!isItemFavorite_);
    if (delegate) {
        const auto starred = *state;
        const auto country = countryCode;
        delegate->didToggleFavoriteState(starred, country);
    }
}

void HVStateItemTableRow::paintEvent(QPaintEvent*) {
    paintCard(containerView, fill_, 12);
}

} // namespace hv::ui
