#pragma once
// Strict decoding of the account records from JSON, one rule for every record: the value must be an
// object; required fields must be present, non-null and of their JSON type; optional fields may be
// missing or null (absent) but never of another type; keys that are not fields are ignored. The
// first failure ends the decoding of the whole outermost record.
//
// Errors name the kind and the path of keys, never the offending value: profiles hold names, e-mail
// addresses and payment data, and these errors are logged.

#include "common/Json.h"

#include <cstdint>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace hv {

class HVDecodingError : public std::runtime_error {
public:
    enum class Kind {
        typeMismatch,  // a value of another JSON type
        keyNotFound,   // a required key is missing
        valueNotFound, // a required value is null
        dataCorrupted, // the text is not JSON at all
    };

    HVDecodingError(Kind kind, std::vector<std::string> path, std::string detail);

    Kind kind() const { return kind_; }
    // Keys from the outermost object down; list elements as "[n]".
    const std::vector<std::string>& path() const { return path_; }
    // "account.subscriptions[0].period"; "" for the outermost value.
    std::string pathText() const;
    // e.g. keyNotFound at "me.authyEnabled": expected Bool
    std::string description() const { return what(); }

private:
    Kind kind_;
    std::vector<std::string> path_;
};

std::string_view kindName(HVDecodingError::Kind kind);

// Reads the fields of one JSON object; throws HVDecodingError. Records implement
// `static R decode(const HVRecordReader&)` and read their fields in declaration order.
class HVRecordReader {
public:
    // Throws typeMismatch when `value` is not an object.
    HVRecordReader(const nlohmann::json& value, std::vector<std::string> path = {});

    std::string text(std::string_view key) const;
    std::optional<std::string> optionalText(std::string_view key) const;
    bool boolean(std::string_view key) const;
    std::optional<bool> optionalBoolean(std::string_view key) const;
    std::int64_t integer(std::string_view key) const;
    double number(std::string_view key) const;
    std::vector<std::string> texts(std::string_view key) const;
    // An object whose values are texts or null (null: an entry without text).
    std::map<std::string, std::optional<std::string>> textOrNullMap(std::string_view key) const;

    template <typename R> R record(std::string_view key) const {
        return R::decode(child(required(key), key));
    }
    template <typename R> std::optional<R> optionalRecord(std::string_view key) const {
        const auto* v = optional(key);
        if (!v)
            return std::nullopt;
        return R::decode(child(*v, key));
    }
    template <typename R> std::vector<R> records(std::string_view key) const {
        const auto& v = array(key);
        std::vector<R> out;
        out.reserve(v.size());
        for (std::size_t i = 0; i < v.size(); ++i) {
            auto p = pathTo(key);
            p.push_back("[" + std::to_string(i) + "]");
            if (v[i].is_null())
                throw HVDecodingError(HVDecodingError::Kind::valueNotFound, std::move(p),
                                      "expected an object");
            out.push_back(R::decode(HVRecordReader(v[i], std::move(p))));
        }
        return out;
    }

private:
    const nlohmann::json& required(std::string_view key) const;
    const nlohmann::json* optional(std::string_view key) const;
    const nlohmann::json& array(std::string_view key) const;
    HVRecordReader child(const nlohmann::json& value, std::string_view key) const;
    std::vector<std::string> pathTo(std::string_view key) const;
    [[noreturn]] void mismatch(std::string_view key, std::string_view expected) const;

    const nlohmann::json& object_;
    std::vector<std::string> path_;
};

// Decodes a record from JSON text (dataCorrupted when the text is not JSON).
template <typename R> R decodeRecordFromText(std::string_view text) {
    const auto parsed = parseJson(text);
    if (!parsed)
        throw HVDecodingError(HVDecodingError::Kind::dataCorrupted, {}, "the data is not valid JSON");
    return R::decode(HVRecordReader(*parsed));
}

// Writer helpers: an absent optional leaves no key.
template <typename T>
void putOptional(nlohmann::json& object, const char* key, const std::optional<T>& value) {
    if (value)
        object[key] = *value;
}

} // namespace hv
