#pragma once
// The signed-in user as the profile carries it.

#include "foundation/HVRecordDecoding.h"

#include <nlohmann/json.hpp>
#include <optional>
#include <string>

namespace hv {

struct HVUserMe {
    // The sign-in token returned with the user: a secret, never logged.
    std::optional<std::string> token;
    std::string id;
    std::string firstName;
    std::string lastName;
    // The profile query fills it with the user's short full name.
    std::string name;
    std::string email;
    bool authyEnabled = false;

    static HVUserMe decode(const HVRecordReader& r) {
        HVUserMe v;
        v.token = r.optionalText("token");
        v.id = r.text("id");
        v.firstName = r.text("firstName");
        v.lastName = r.text("lastName");
        v.name = r.text("name");
        v.email = r.text("email");
        v.authyEnabled = r.boolean("authyEnabled");
        return v;
    }
    nlohmann::json toJson() const {
        nlohmann::json j = nlohmann::json::object();
        putOptional(j, "token", token);
        j["id"] = id;
        j["firstName"] = firstName;
        j["lastName"] = lastName;
        j["name"] = name;
        j["email"] = email;
        j["authyEnabled"] = authyEnabled;
        return j;
    }
    friend void to_json(nlohmann::json& j, const HVUserMe& v) { j = v.toJson(); }
};

} // namespace hv
