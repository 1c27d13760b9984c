#pragma once

#include <nlohmann/json.hpp>
#include <string>

namespace hv::testing {

// Compares an answer with a shape: a JSON value in which the strings "string", "number", "integer",
// "bool", "object" (any object) stand for a value of that kind, a trailing "?" allows null, an object
// lists every key the answer must have (and no others), a one-element array is a list whose every
// element has that shape, an object with the key "?" may also be null, and any other string or value must be
// equal (for __typename). Returns "" when it matches, else where it does not.
inline std::string shapeMismatch(const nlohmann::json& value, const nlohmann::json& shape,
                                 const std::string& path = "data") {
    using nlohmann::json;
    if (shape.is_string()) {
        std::string s = shape;
        bool nullable = !s.empty() && s.back() == '?';
        if (nullable)
            s.pop_back();
        if (value.is_null())
            return nullable ? "" : path + ": null";
        bool ok = s == "string"    ? value.is_string()
                  : s == "number"  ? value.is_number()
                  : s == "integer" ? value.is_number_integer()
                  : s == "bool"    ? value.is_boolean()
                  : s == "object"  ? value.is_object()
                                   : value == json(shape);
        return ok ? "" : path + ": " + value.dump() + " is not " + shape.get<std::string>();
    }
    if (shape.is_object()) {
        if (value.is_null() && shape.contains("?"))
            return ""; // {"?": true, ...}: the object or null
        if (!value.is_object())
            return path + ": not an object";
        for (auto& [k, v] : shape.items()) {
            if (k == "?")
                continue;
            if (!value.contains(k))
                return path + "." + k + ": missing";
            if (auto m = shapeMismatch(value[k], v, path + "." + k); !m.empty())
                return m;
        }
        for (auto& [k, v] : value.items())
            if (!shape.contains(k))
                return path + "." + k + ": unexpected key";
        return "";
    }
    if (shape.is_array()) {
        if (!value.is_array())
            return path + ": not a list";
        for (size_t i = 0; i < value.size(); ++i)
            if (auto m = shapeMismatch(value[i], shape[0], path + "[" + std::to_string(i) + "]"); !m.empty())
                return m;
        return "";
    }
    return value == shape ? "" : path + ": " + value.dump() + " != " + shape.dump();
}

} // namespace hv::testing
