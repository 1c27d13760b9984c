/*
 * Lists the six statuses and their raw texts for GraphQLCatchAllEnum, so any other text decodes as
 * an unknown value kept verbatim.
 */
#pragma once
// The status of a billing subscription, as the service names it.

#include "api/GraphQLCatchAllEnum.h"

#include <array>
#include <string_view>
#include <utility>

namespace hv {

enum class ChargebeeSubscriptionStatusCase { future, inTrial, active, nonRenewing, paused, cancelled };

constexpr auto catchAllEnumCases(ChargebeeSubscriptionStatusCase*) {
    using C = ChargebeeSubscriptionStatusCase;
    // Matching is exact and case-sensitive, so "in_trial" becomes unknown. This order is also the
    // order allCases returns.
    return std::array<std::pair<C, std::string_view>, 6>{{
        {C::future, "FUTURE"},
        {C::inTrial, "IN_TRIAL"},
        {C::active, "ACTIVE"},
        {C::nonRenewing, "NON_RENEWING"},
        {C::paused, "PAUSED"},
        {C::cancelled, "CANCELLED"},
    }};
}

using ChargebeeSubscriptionStatus = GraphQLCatchAllEnum<ChargebeeSubscriptionStatusCase>;

} // namespace hv
