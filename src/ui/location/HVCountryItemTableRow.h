#pragma once

#include "ui/location/HVLocationRowBase.h"
#include "ui/location/HVLocationViewRowItem.h"

#include <QPointer>
#include <memory>
#include <optional>

class QLabel;
class QToolButton;
namespace Ui {
class HVCountryItemTableRow;
}

namespace hv::ui {

// The row of a country, of a favourite location, or of an automatic row (the top one, or the compact
// one inside an expanded country). The star button shows the check mark while the row is chosen.
class HVCountryItemTableRow : public HVLocationRowBase, public HVLocationViewRowItem {
    Q_OBJECT
public:
    explicit HVCountryItemTableRow(QWidget* parent = nullptr);
    ~HVCountryItemTableRow() override;

    // Outlets.
    QLabel* serverFlagImage;
    QLabel* serverNameLabel;
    QToolButton* favouriteButton;
    QToolButton* expandButton;
    QWidget* containerView;

    std::optional<HVLocationCountryModel> country;
    HVLocationViewRowItemDelegate* delegate = nullptr;

    bool canItemExpand() const { return canItemExpand_; }
    void setCanItemExpand(bool value);
    bool isItemExpanded() const { return isItemExpanded_; }
    void setIsItemExpanded(bool value);
    bool canItemBeFavorited() const { return canItemBeFavorited_; }
    void setCanItemBeFavorited(bool value) { canItemBeFavorited_ = value; }
    void setIsAutomaticLocation(bool value) { isAutomaticLocation_ = value; }
    bool isItemFavorite() const { return isItemFavorite_; }
    void setIsItemFavorite(bool value);
    // The star button's image as the row last set it: "check", "ios_favourites",
    // "ios_favourites_off", or empty for none.
    QString favouriteImageName() const { return favouriteImage_; }
    void setFavouriteImage(const QString& name);
    // The flag of a country code, or a named image (the automatic rows' "selected_automatic").
    void setFlag(const QString& countryCode);
    void setFlagImage(const QString& imageName);

    QString itemIdentifier() const override;
    bool isItemSelected() const override { return isItemSelected_; }
    void setIsItemSelected(bool selected) override;
    bool isAutomaticLocation() const override { return isAutomaticLocation_; }

    // Lists or hides the country's states, through the delegate; only for a row that can expand.
    void toggleExpand();

public slots:
    void didToggleFavorite();
    void didToggleExpand() { toggleExpand(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void applyChosenLook();
    void applyButtons();

    std::unique_ptr<::Ui::HVCountryItemTableRow> ui_;
    bool canItemExpand_ = false;
    bool isItemExpanded_ = false;
    bool canItemBeFavorited_ = true;
    bool isAutomaticLocation_ = false;
    bool isItemFavorite_ = false;
    bool isItemSelected_ = false;
    QString favouriteImage_;
    QColor fill_ = Qt::white;
};

} // namespace hv::ui
