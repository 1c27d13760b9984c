#pragma once

#include "ui/location/HVLocationRowBase.h"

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
class HVStateItemTableRow : public HVLocationRowBase {
    Q_OBJECT
public:
    explicit HVStateItemTableRow(QWidget* parent = nullptr);
    ~HVStateItemTableRow() override;

    QLabel* stateNameLabel; // outlet

    std::optional<HVLocationStateModel> state;
    std::string countryCode; // the country the state is listed under

    QString itemIdentifier() const override;

protected:
    bool hasModel() const override { return state.has_value(); }
    const char* missingModelWarning() const override { return "No state"; }
    void reportFavoriteToggle() override;

private:
    std::unique_ptr<::Ui::HVStateItemTableRow> ui_;
};

} // namespace hv::ui
