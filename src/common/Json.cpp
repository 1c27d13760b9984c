#include "common/Json.h"

namespace hv {

std::optional<nlohmann::json> parseJson(std::string_view text, std::string* error) {
    try {
        return nlohmann::json::parse(text.begin(), text.end());
    } catch (const nlohmann::json::exception& e) {
        if (error)
            *error = e.what();
        return std::nullopt;
    }
}

std::optional<std::map<std::string, std::string>> jsonTextDictionary(std::string_view text,
                                                                     std::string* error) {
    auto parsed = parseJson(text, error);
    if (!parsed || !parsed->is_object())
        return std::nullopt;
    std::map<std::string, std::string> out;
    for (auto& [key, value] : parsed->items()) {
        if (!value.is_string())
            return std::nullopt;
        out.emplace(key, value.get<std::string>());
    }
    return out;
}

namespace {
const nlohmann::json* member(const nlohmann::json& object, std::string_view key) {
    if (!object.is_object())
        return nullptr;
    auto it = object.find(key);
    return it == object.end() ? nullptr : &*it;
}
} // namespace

std::optional<std::string> jsonString(const nlohmann::json& object, std::string_view key) {
    auto m = member(object, key);
    return m && m->is_string() ? std::optional(m->get<std::string>()) : std::nullopt;
}

std::optional<bool> jsonBool(const nlohmann::json& object, std::string_view key) {
    auto m = member(object, key);
    return m && m->is_boolean() ? std::optional(m->get<bool>()) : std::nullopt;
}

std::optional<std::int64_t> jsonInt(const nlohmann::json& object, std::string_view key) {
    auto m = member(object, key);
    if (!m)
        return std::nullopt;
    if (m->is_number_integer() && !(m->is_number_unsigned() && m->get<std::uint64_t>() > INT64_MAX))
        return m->get<std::int64_t>();
    return std::nullopt;
}

std::optional<double> jsonDouble(const nlohmann::json& object, std::string_view key) {
    auto m = member(object, key);
    return m && m->is_number_float() ? std::optional(m->get<double>()) : std::nullopt;
}

} // namespace hv
