#pragma once

#include "ui/location/HVLocationRowBase.h"

#include <QPointer>
#include <memory>
#include <optional>
#include <string>

class QLabel;
class QToolButton;
namespace Ui {
class HVCountryItemTableRow;
}

namespace hv::ui {

// The row of a country, of a favourite location, or of an automatic row (the top one, or the compact
// one inside an expanded country). The star button shows the check mark while the row is chosen.
class HVCountryItemTableRow : public HVLocationRowBase {
    Q_OBJECT
public:
    explicit HVCountryItemTableRow(QWidget* parent = nullptr);
    ~HVCountryItemTableRow() override;

    // Outlets.
    QLabel* serverFlagImage;
    QLabel* serverNameLabel;
    QToolButton* expandButton;

    std::optional<HVLocationCountryModel> country;
    // A favourite row that stands for a state of `country` (state-level choice): its star is that
    // state's, not the whole country's.
    std::optional<std::string> favoriteState;

    bool canItemExpand() const { return canItemExpand_; }
    void setCanItemExpand(bool value);
    bool isItemExpanded() const { return isItemExpanded_; }
    void setIsItemExpanded(bool value);
    // The flag of a country code, or a named image (the automatic rows' "selected_automatic").
    void setFlag(const QString& countryCode);
    void setFlagImage(const QString& imageName);
    // The look of the automatic row inside an expanded country: lower, and set in like the states
    // listed with it.
    void setCompact();

    QString itemIdentifier() const override;

    // Lists or hides the country's states, through the delegate; only for a row that can expand.
    void toggleExpand();

public slots:
    void didToggleExpand() { toggleExpand(); }

protected:
    bool hasModel() const override { return country.has_value(); }
    const char* missingModelWarning() const override { return "No country"; }
    void reportFavoriteToggle() override;

private:
    void applyButtons();

    std::unique_ptr<::Ui::HVCountryItemTableRow> ui_;
    bool canItemExpand_ = false;
    bool isItemExpanded_ = false;
};

} // namespace hv::ui
