#pragma once

#include "vpn/HVLocationCountryModel.h"
#include "vpn/HVLocationStateModel.h"

#include <QString>
#include <string>

namespace hv::ui {

// What the picker reads and sets on a location row, whatever kind it is.
class HVLocationViewRowItem {
public:
    virtual ~HVLocationViewRowItem() = default;
    // The row's location code: a country's code or a state's code; empty without a model.
    virtual QString itemIdentifier() const = 0;
    virtual bool isItemSelected() const = 0;
    // Applies the chosen look.
    virtual void setIsItemSelected(bool selected) = 0;
    virtual bool isAutomaticLocation() const = 0;
};

// The picker, told of the rows' star and expand clicks.
class HVLocationViewRowItemDelegate {
public:
    virtual ~HVLocationViewRowItemDelegate() = default;
    virtual void didToggleFavoriteCountry(const HVLocationCountryModel& country) = 0;
    // A state is starred within the country it is listed under.
    virtual void didToggleFavoriteState(const HVLocationStateModel& state,
                                        const std::string& countryCode) = 0;
    virtual void didToggleExpandCountry(const HVLocationCountryModel& country, bool isExpanded) = 0;
};

} // namespace hv::ui
