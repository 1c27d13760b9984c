#include "api/Json.h"

namespace hv {

std::optional<Json> Json::fromJsonValue(const nlohmann::json& value) {
    if (!value.is_object())
        return std::nullopt;
    Json result;
    try {
        result.jsonVal_ = value.dump();
    } catch (const nlohmann::json::exception&) {
        // Not valid UTF-8 inside: keep the answer, with a text nobody can read as a map.
        result.jsonVal_ = std::string();
    }
    return result;
}

Json Json::fromText(std::string text) {
    Json result;
    result.jsonVal_ = std::move(text);
    return result;
}

nlohmann::json Json::jsonValue() const {
    if (!jsonVal_)
        return nullptr;
    return *jsonVal_;
}

} // namespace hv
