#pragma once
// The unit of an item price's billing period, as the service names it.

#include "api/GraphQLCatchAllEnum.h"

#include <array>
#include <string_view>
#include <utility>

namespace hv {

enum class ChargebeeItemPricePeriodUnitCase { day, week, month, year };

constexpr auto catchAllEnumCases(ChargebeeItemPricePeriodUnitCase*) {
    using C = ChargebeeItemPricePeriodUnitCase;
    return std::array<std::pair<C, std::string_view>, 4>{{
        {C::day, "DAY"},
        {C::week, "WEEK"},
        {C::month, "MONTH"},
        {C::year, "YEAR"},
    }};
}

using ChargebeeItemPricePeriodUnit = GraphQLCatchAllEnum<ChargebeeItemPricePeriodUnitCase>;

} // namespace hv
