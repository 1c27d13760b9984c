/*
 * Holds a home address as six texts, read from a record by decode and written back by toJson with
 * the same six keys, so a decoded address round-trips field for field.
 */
#pragma once
// A personal home address.

#include "foundation/HVRecordDecoding.h"

#include <nlohmann/json.hpp>
#include <string>

namespace hv {

struct HVIDMHomeAddress {
    std::string address;
    std::string address2;
    std::string city;
    std::string stateId;
    std::string zip;
    std::string countryId;

    static HVIDMHomeAddress decode(const HVRecordReader& r) {
        HVIDMHomeAddress v;
        v.address = r.text("address");
        // address2 is read with text(), like the other fields, not with optionalText().
        v.address2 = r.text("address2");
        v.city = r.text("city");
        v.stateId = r.text("stateId");
        v.zip = r.text("zip");
        v.countryId = r.text("countryId");
        return v;
    }
    nlohmann::json toJson() const {
        return {{"address", address}, {"address2", address2}, {"city", city},
                {"stateId", stateId}, {"zip", zip},           {"countryId", countryId}};
    }
    friend void to_json(nlohmann::json& j, const HVIDMHomeAddress& v) { j = v.toJson(); }
};

} // namespace hv
