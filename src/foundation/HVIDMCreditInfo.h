#pragma once
// Personal payment cards.

#include "foundation/HVRecordDecoding.h"

#include <cstddef>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

namespace hv {

// A payment card. Its identity is its id alone: two cards are equal exactly when both have no id or
// both have the same id; the number and brand take no part.
struct HVCard {
    std::optional<std::string> id;
    std::string iin;
    std::string brand;
    std::string masked_number;

    friend bool operator==(const HVCard& a, const HVCard& b) { return a.id == b.id; }

    static HVCard decode(const HVRecordReader& r) {
        HVCard v;
        v.id = r.optionalText("id");
        v.iin = r.text("iin");
        v.brand = r.text("brand");
        v.masked_number = r.text("masked_number");
        return v;
    }
    nlohmann::json toJson() const {
        nlohmann::json j = nlohmann::json::object();
        putOptional(j, "id", id);
        j["iin"] = iin;
        j["brand"] = brand;
        j["masked_number"] = masked_number;
        return j;
    }
    friend void to_json(nlohmann::json& j, const HVCard& v) { j = v.toJson(); }
};

struct HVIDMCreditInfo {
    std::vector<HVCard> creditCards;

    static HVIDMCreditInfo decode(const HVRecordReader& r) {
        return HVIDMCreditInfo{r.records<HVCard>("creditCards")};
    }
    nlohmann::json toJson() const { return {{"creditCards", creditCards}}; }
    friend void to_json(nlohmann::json& j, const HVIDMCreditInfo& v) { j = v.toJson(); }
};

} // namespace hv

template <> struct std::hash<hv::HVCard> {
    std::size_t operator()(const hv::HVCard& card) const noexcept {
        return std::hash<std::optional<std::string>>{}(card.id);
    }
};
