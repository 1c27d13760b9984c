#pragma once
// Base of every answer record: a record holds one thing, its result map (response key -> JSON value),
// with nested objects as nested maps and `Json` scalars as their text. Records built from an answer
// went through the decoder, so their required fields are all there; a record wrapped around a map
// nobody checked reads a missing or mistyped required field as the kind's empty value (never a crash).

#include "api/GraphQLCatchAllEnum.h"
#include "api/Json.h"

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace hv {
namespace gql {

// Tag for "wrap this result map unchanged".
struct FromResultMap {};
inline constexpr FromResultMap fromResultMap{};

} // namespace gql

class GraphQLRecord {
public:
    const nlohmann::json& resultMap() const { return map_; }
    nlohmann::json& resultMap() { return map_; }
    std::string typeName() const { return text("__typename"); }

    bool operator==(const GraphQLRecord&) const = default;

protected:
    GraphQLRecord() : map_(nlohmann::json::object()) {}
    GraphQLRecord(gql::FromResultMap, nlohmann::json map) : map_(std::move(map)) {
        if (!map_.is_object())
            map_ = nlohmann::json::object();
    }
    // For memberwise constructors: starts the map with the record's one possible type.
    explicit GraphQLRecord(std::string_view typeName) : map_(nlohmann::json::object()) {
        map_["__typename"] = typeName;
    }

    const nlohmann::json* find(std::string_view key) const {
        auto it = map_.find(key);
        return it == map_.end() ? nullptr : &*it;
    }

    // Readers: required fields yield the value (or the empty value of an unchecked map), optional
    // fields yield absent when the key is missing, null or of another kind.
    std::optional<std::string> optionalText(std::string_view key) const {
        auto v = find(key);
        if (v && v->is_string())
            return v->get<std::string>();
        return std::nullopt;
    }
    std::string text(std::string_view key) const { return optionalText(key).value_or(std::string()); }
    std::optional<double> optionalNumber(std::string_view key) const {
        auto v = find(key);
        if (v && v->is_number())
            return v->get<double>();
        return std::nullopt;
    }
    double number(std::string_view key) const { return optionalNumber(key).value_or(0.0); }

    std::optional<std::int64_t> optionalInteger(std::string_view key) const {
        auto v = find(key);
        if (v && v->is_number_integer())
            return v->get<std::int64_t>();
        return std::nullopt;
    }
    std::int64_t integer(std::string_view key) const { return optionalInteger(key).value_or(0); }

    std::optional<bool> optionalBoolean(std::string_view key) const {
        auto v = find(key);
        if (v && v->is_boolean())
            return v->get<bool>();
        return std::nullopt;
    }
    bool boolean(std::string_view key) const { return optionalBoolean(key).value_or(false); }

    std::optional<Json> optionalJsonScalar(std::string_view key) const {
        auto v = find(key);
        if (v && v->is_string())
            return Json::fromText(v->get<std::string>());
        return std::nullopt;
    }
    std::optional<Json> optionalJson(std::string_view key) const { return optionalJsonScalar(key); }
    // Named so that it does not hide nlohmann::json inside the records.
    Json jsonScalar(std::string_view key) const { return optionalJsonScalar(key).value_or(Json()); }

    // An enumeration read from its text; an unlisted text is kept as the catch-all.
    template <typename E>
    std::optional<GraphQLCatchAllEnum<E>> optionalEnumeration(std::string_view key) const {
        if (auto raw = optionalText(key))
            return GraphQLCatchAllEnum<E>::fromRawValue(*raw);
        return std::nullopt;
    }
    template <typename E> GraphQLCatchAllEnum<E> enumeration(std::string_view key) const {
        return GraphQLCatchAllEnum<E>::fromRawValue(text(key));
    }

    template <typename R> std::optional<R> optionalObject(std::string_view key) const {
        auto v = find(key);
        if (v && v->is_object())
            return R(gql::fromResultMap, *v);
        return std::nullopt;
    }
    template <typename R> R object(std::string_view key) const {
        auto v = find(key);
        return R(gql::fromResultMap, v && v->is_object() ? *v : nlohmann::json::object());
    }

    template <typename R> std::optional<std::vector<R>> optionalList(std::string_view key) const {
        auto v = find(key);
        if (!v || !v->is_array())
            return std::nullopt;
        std::vector<R> out;
        out.reserve(v->size());
        for (const auto& element : *v)
            out.emplace_back(gql::fromResultMap, element);
        return out;
    }
    template <typename R> std::vector<R> list(std::string_view key) const {
        return optionalList<R>(key).value_or(std::vector<R>());
    }

    // A list of scalars (T: std::string, double, std::int64_t, bool); a null or mistyped element reads
    // as absent.
    template <typename T>
    std::optional<std::vector<std::optional<T>>> optionalScalarList(std::string_view key) const {
        auto v = find(key);
        if (!v || !v->is_array())
            return std::nullopt;
        std::vector<std::optional<T>> out;
        out.reserve(v->size());
        for (const auto& element : *v) {
            bool fits = false;
            if constexpr (std::is_same_v<T, std::string>)
                fits = element.is_string();
            else if constexpr (std::is_same_v<T, bool>)
                fits = element.is_boolean();
            else if constexpr (std::is_floating_point_v<T>)
                fits = element.is_number();
            else
                fits = element.is_number_integer();
            out.push_back(fits ? std::optional<T>(element.get<T>()) : std::nullopt);
        }
        return out;
    }

    // Writers store under the response key; an absent optional is stored as null.
    void set(std::string_view key, nlohmann::json value) { map_[std::string(key)] = std::move(value); }
    template <typename T> void set(std::string_view key, const std::optional<T>& value) {
        if (value)
            set(key, toResult(*value));
        else
            set(key, nullptr);
    }
    template <typename T> void set(std::string_view key, const std::vector<T>& values) {
        auto array = nlohmann::json::array();
        for (const auto& v : values)
            array.push_back(toResult(v));
        set(key, std::move(array));
    }

    template <typename T> static nlohmann::json toResult(const T& value) {
        if constexpr (std::is_base_of_v<GraphQLRecord, T>)
            return value.resultMap();
        else if constexpr (std::is_same_v<T, Json>)
            return value.jsonValue();
        else if constexpr (requires { value.rawValue(); })
            return value.rawValue();
        else if constexpr (requires { typename T::value_type; } && !std::is_same_v<T, std::string>) {
            auto array = nlohmann::json::array();
            for (const auto& v : value)
                array.push_back(toResult(v));
            return array;
        } else
            return nlohmann::json(value);
    }

    void set(std::string_view key, const Json& value) { set(key, value.jsonValue()); }
    void set(std::string_view key, const GraphQLRecord& value) { set(key, value.resultMap()); }

private:
    nlohmann::json map_;
};

} // namespace hv
