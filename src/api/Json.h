#pragma once
// The custom GraphQL scalar `Json`: a JSON object carried through the records as its compact text.
// A value never changes once made; copies are cheap enough for the few per answer.

#include <nlohmann/json.hpp>
#include <optional>
#include <string>

namespace hv {

class Json {
public:
    // An empty value: jsonVal() is absent.
    Json() = default;

    // The decoding constructor: only a JSON object converts. The object is written back compactly,
    // members as they came; a writer failure leaves "" rather than failing the answer.
    static std::optional<Json> fromJsonValue(const nlohmann::json& value);
    // A value whose text is already known (as kept in a result map).
    static Json fromText(std::string text);

    const std::optional<std::string>& jsonVal() const { return jsonVal_; }
    // Its JSON form: the text itself as a JSON string (null for an empty value). Consumers that want
    // the map parse that string.
    nlohmann::json jsonValue() const;

    bool operator==(const Json&) const = default;

private:
    std::optional<std::string> jsonVal_;
};

} // namespace hv
