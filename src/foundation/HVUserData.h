#pragma once
// The signed-in user's profile: the root of the account records. Decoded strictly from the profile
// query's JSON and from the cached copy (see HVRecordDecoding.h); encoded with field names as keys.

#include "foundation/HVAccount.h"
#include "foundation/HVRecordDecoding.h"
#include "foundation/HVUserMe.h"

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace hv {

struct HVUserData {
    std::optional<HVUserMe> me;
    std::optional<HVAccount> account;

    // "HVUserData(me.name: V1, me.email: V2, me.authyEnabled: V3, account.name: V4 account.active: V5,
    // account.subscriptions: V6", each value as its text (a quoted literal for a text) or nil (see the
    // implementation). It covers only these six values; the profile manager compares it to decide whether the
    // cache is rewritten. It holds the user's name and e-mail: log redactedDescription() instead.
    std::string description() const;
    // The description with the name, e-mail and account name replaced by "<private>" when present:
    // what log lines show.
    std::string redactedDescription() const;

    // Throws HVDecodingError.
    static HVUserData decode(const HVRecordReader& r);
    static HVUserData fromJson(const nlohmann::json& value) { return decode(HVRecordReader(value)); }
    static HVUserData fromJsonText(std::string_view text) { return decodeRecordFromText<HVUserData>(text); }
    nlohmann::json toJson() const;
    std::string toJsonText() const;
    friend void to_json(nlohmann::json& j, const HVUserData& v) { j = v.toJson(); }
};

} // namespace hv
