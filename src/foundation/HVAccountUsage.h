/*
 * Holds the account's usage as three nested records plus a list of texts. Each is read from an
 * HVRecordReader by its decode and written back by toJson under the same key names.
 * HVAccountUsage::decode builds its parts by calling the nested types' decode through record<T>.
 * Its toJson relies on each part's to_json friend, so the nested objects are written in place.
 */
#pragma once
// Use and limits of the account's services.

#include "foundation/HVRecordDecoding.h"

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace hv {

// A single count; toJson writes it as {"limit": n}.
struct HVTrackerLimit {
    std::int64_t limit = 0;

    static HVTrackerLimit decode(const HVRecordReader& r) { return HVTrackerLimit{r.integer("limit")}; }
    nlohmann::json toJson() const { return {{"limit", limit}}; }
    friend void to_json(nlohmann::json& j, const HVTrackerLimit& v) { j = v.toJson(); }
};

// One service of the account (VPN, VPN plus).
struct HVAccountVPNSubscriptionType {
    // The account's plan includes the service.
    bool available = false;
    // current and limit are stored as read; nothing here checks that current stays within limit.
    std::int64_t current = 0;
    std::int64_t limit = 0;

    static HVAccountVPNSubscriptionType decode(const HVRecordReader& r) {
        HVAccountVPNSubscriptionType v;
        v.available = r.boolean("available");
        v.current = r.integer("current");
        v.limit = r.integer("limit");
        return v;
    }
    nlohmann::json toJson() const {
        return {{"available", available}, {"current", current}, {"limit", limit}};
    }
    friend void to_json(nlohmann::json& j, const HVAccountVPNSubscriptionType& v) { j = v.toJson(); }
};

struct HVAccountUsage {
    HVTrackerLimit users;
    HVAccountVPNSubscriptionType vpn;
    HVAccountVPNSubscriptionType vpnPlus;
    std::vector<std::string> list;

    static HVAccountUsage decode(const HVRecordReader& r) {
        HVAccountUsage v;
        v.users = r.record<HVTrackerLimit>("users");
        v.vpn = r.record<HVAccountVPNSubscriptionType>("vpn");
        v.vpnPlus = r.record<HVAccountVPNSubscriptionType>("vpnPlus");
        v.list = r.texts("list");
        return v;
    }
    nlohmann::json toJson() const {
        // Each member converts through its to_json friend, found by argument-dependent lookup, so
        // users becomes {"limit": n} inside the object.
        return {{"users", users}, {"vpn", vpn}, {"vpnPlus", vpnPlus}, {"list", list}};
    }
    friend void to_json(nlohmann::json& j, const HVAccountUsage& v) { j = v.toJson(); }
};

} // namespace hv
