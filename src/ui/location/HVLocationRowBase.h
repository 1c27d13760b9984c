#pragma once

#include "ui/location/HVLocationViewRowItem.h"

#include <QColor>
#include <QString>
#include <QWidget>

class QLabel;
class QToolButton;

namespace hv::ui {

// What the picker's two item rows share: a click anywhere outside their buttons (or Enter and Space
// while the row has the focus) reports `clicked`; the star button; the check mark beside it while the
// row is chosen; and the card drawn under the container.
class HVLocationRowBase : public QWidget, public HVLocationViewRowItem {
    Q_OBJECT
public:
    // Outlets, set by the row from its form.
    QToolButton* favouriteButton = nullptr;
    QWidget* containerView = nullptr;

    HVLocationViewRowItemDelegate* delegate = nullptr;

    bool canItemBeFavorited() const { return canItemBeFavorited_; }
    void setCanItemBeFavorited(bool value) { canItemBeFavorited_ = value; }
    bool isItemFavorite() const { return isItemFavorite_; }
    void setIsItemFavorite(bool value);
    // The star button's image as the row last set it: "ios_favourites", "ios_favourites_off", or
    // empty for none.
    QString favouriteImageName() const { return favouriteImage_; }
    void setFavouriteImage(const QString& name);

    bool isItemSelected() const override { return isItemSelected_; }
    // The check mark of the chosen row shows (beside the star, which stays).
    bool showsChosenMark() const;
    void setIsItemSelected(bool selected) override;
    bool isAutomaticLocation() const override { return isAutomaticLocation_; }
    void setIsAutomaticLocation(bool value) { isAutomaticLocation_ = value; }

signals:
    void clicked();
    // Return or Enter pressed the row, after its click: the user means to go ahead with it.
    void activated();

public slots:
    void didToggleFavorite();

protected:
    // `shadowRadius` sets how far the card's shadow spreads.
    HVLocationRowBase(int shadowRadius, QWidget* parent);
    // Once the form is set up: takes its star button and container and shows the unchosen look.
    void adoptOutlets(QToolButton* favourite, QWidget* container);
    void setShadowRadius(int radius) { shadowRadius_ = radius; }

    // The row's model (country or state) is there to be starred.
    virtual bool hasModel() const = 0;
    // Logged when the star is clicked on a row without its model.
    virtual const char* missingModelWarning() const = 0;
    // Tells the delegate (there is one) that the row's model was starred or un-starred.
    virtual void reportFavoriteToggle() = 0;

    void mouseReleaseEvent(QMouseEvent* event) override;
    // Enter, Return and Space press the row (Return and Enter activate it too); the up and down
    // arrows move to the row above or below, Page Up and Page Down a view's height, Home and End to
    // the first and the last row.
    void keyPressEvent(QKeyEvent* event) override;
    // A white (or chosen) rounded card with a faint shadow behind the container.
    void paintEvent(QPaintEvent* event) override;

private:
    void focusRowBy(Qt::Key key);

    int shadowRadius_;
    bool canItemBeFavorited_ = true;
    bool isAutomaticLocation_ = false;
    bool isItemFavorite_ = false;
    bool isItemSelected_ = false;
    QString favouriteImage_;
    QColor fill_ = Qt::white;
    QLabel* chosenMark_ = nullptr;
};

} // namespace hv::ui
