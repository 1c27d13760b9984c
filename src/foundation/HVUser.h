/*
 * Holds an account owner's names, id, e-mail and authyEnabled flag, read field by field from a
 * record reader and written back as a JSON object keyed by the same names that decode reads.
 */
#pragma once
// The owner of an account.

#include "foundation/HVRecordDecoding.h"

#include <nlohmann/json.hpp>
#include <string>

namespace hv {

struct HVUser {
    std::string fullName;
    std::string firstFamilyName;
    std::string shortFullName;
    std::string id;
    std::string firstName;
    std::string lastName;
    std::string email;
    bool authyEnabled = false;

    // Reads every field by its member name; the result matches the keys toJson writes.
    static HVUser decode(const HVRecordReader& r) {
        HVUser v;
        v.fullName = r.text("fullName");
        v.firstFamilyName = r.text("firstFamilyName");
        v.shortFullName = r.text("shortFullName");
        v.id = r.text("id");
        v.firstName = r.text("firstName");
        v.lastName = r.text("lastName");
        v.email = r.text("email");
        v.authyEnabled = r.boolean("authyEnabled");
        return v;
    }
    nlohmann::json toJson() const {
        return {{"fullName", fullName},
                {"firstFamilyName", firstFamilyName},
                {"shortFullName", shortFullName},
                {"id", id},
                {"firstName", firstName},
                {"lastName", lastName},
                {"email", email},
                {"authyEnabled", authyEnabled}};
    }
    // Lets nlohmann::json convert an HVUser implicitly, for example when an enclosing record
    // assigns it to a key.
    friend void to_json(nlohmann::json& j, const HVUser& v) { j = v.toJson(); }
};

} // namespace hv
