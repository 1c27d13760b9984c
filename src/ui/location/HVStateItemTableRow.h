#pragma once

#include "ui/location/HVLocationRowBase.h"
#include "ui/location/HVLocationViewRowItem.h"

#include <memory>
#include <optional>
#include <string>

class QLabel;
class QToolButton;
namespace Ui {
class HVStateItemTableRow;
}

namespace hv::ui {

// The row of a state of the expanded country.
class HVStateItemTableRow : public HVLocationRowBase, public HVLocationViewRowItem {
    Q_OBJECT
public:
    explicit HVStateItemTableRow(QWidget* parent = nullptr);
    ~HVStateItemTableRow() override;

    // Outlets.
    QLabel* stateNameLabel;
    QToolButton* favouriteButton;
    QWidget* containerView;

    std::optional<HVLocationStateModel> state;
    std::string countryCode; // the country the state is listed under
    HVLocationViewRowItemDelegate* delegate = nullptr;

    bool canItemBeFavorited() const { return canItemBeFavorited_; }
    void setCanItemBeFavorited(bool value) { canItemBeFavorited_ = value; }
    bool isItemFavorite() const { return isItemFavorite_; }
    void setIsItemFavorite(bool value);
    QString favouriteImageName() const { return favouriteImage_; }
    void setFavouriteImage(const QString& name);

    QString itemIdentifier() const override;
    bool isItemSelected() const override { return isItemSelected_; }
    void setIsItemSelected(bool selected) override;
    bool isAutomaticLocation() const override { return false; }

public slots:
    void didToggleFavorite();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::unique_ptr<::Ui::HVStateItemTableRow> ui_;
    bool canItemBeFavorited_ = true;
    bool isItemFavorite_ = false;
    bool isItemSelected_ = false;
    QString favouriteImage_;
    QColor fill_ = Qt::white;
};

} // namespace hv::ui
