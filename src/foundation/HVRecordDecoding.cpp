/*
 * Implements the strict reader behind the account records. An HVRecordReader wraps one JSON object
 * together with a path of keys, and each typed getter looks the key up through required or
 * optional and then checks its JSON type. Any failure throws an HVDecodingError built from the
 * kind, the path extended by the key, and a detail that names only the type that was found. Nested
 * readers carry their parent's path and array elements add "[n]", so an error deep inside reports
 * the full route, for example `keyNotFound at "account.subscriptions[0].period"`.
 */
#include "foundation/HVRecordDecoding.h"

#include <cmath>
#include <limits>

namespace hv {
namespace {

// Parts are joined with dots except before an index part. For example,
// ["account","subscriptions","[0]","period"] becomes account.subscriptions[0].period, and an empty
// path gives "".
std::string joinPath(const std::vector<std::string>& path) {
    std::string text;
    for (const auto& part : path) {
        if (!text.empty() && part.front() != '[')
            text += ".";
        text += part;
    }
    return text;
}

// Integer is tested before float, and is_number_integer covers unsigned values too, so 3 reads as
// "an integer" and 3.0 as "a number".
std::string jsonTypeName(const nlohmann::json& value) {
    if (value.is_number_integer())
        return "an integer";
    if (value.is_number_float())
        return "a number";
    if (value.is_string())
        return "a string";
    if (value.is_boolean())
        return "a Boolean";
    if (value.is_array())
        return "an array";
    if (value.is_object())
        return "an object";
    return "null";
}

} // namespace

// The message returned by what() is fixed here from the kind, the path and the detail, which is
// the text description() hands out.
HVDecodingError::HVDecodingError(Kind kind, std::vector<std::string> path, std::string detail)
    : std::runtime_error(std::string(kindName(kind)) + " at \"" + joinPath(path) + "\": " + detail),
      kind_(kind), path_(std::move(path)) {}

std::string HVDecodingError::pathText() const {
    return joinPath(path_);
}

std::string_view kindName(HVDecodingError::Kind kind) {
    switch (kind) {
    case HVDecodingError::Kind::typeMismatch:
        return "typeMismatch";
    case HVDecodingError::Kind::keyNotFound:
        return "keyNotFound";
    case HVDecodingError::Kind::valueNotFound:
        return "valueNotFound";
    case HVDecodingError::Kind::dataCorrupted:
        return "dataCorrupted";
    }
    // This is reached only for a value outside the enum, since every named kind returns inside the
    // switch.
    return "decodingError";
}

HVRecordReader::HVRecordReader(const nlohmann::json& value, std::vector<std::string> path)
    : object_(value), path_(std::move(path)) {
    if (!value.is_object())
        throw HVDecodingError(HVDecodingError::Kind::typeMismatch, path_,
                              "expected an object, found " + jsonTypeName(value));
}

std::vector<std::string> HVRecordReader::pathTo(std::string_view key) const {
    auto p = path_;
    p.emplace_back(key);
    return p;
}

void HVRecordReader::mismatch(std::string_view key, std::string_view expected) const {
    // This is called only after the key was found with the wrong type, so at() finds it here.
    throw HVDecodingError(HVDecodingError::Kind::typeMismatch, pathTo(key),
                          "expected " + std::string(expected) + ", found " +
                              jsonTypeName(object_.at(std::string(key))));
}

const nlohmann::json& HVRecordReader::required(std::string_view key) const {
    // Missing and null are told apart: a missing key is keyNotFound, while an explicit null is
    // valueNotFound.
    auto it = object_.find(key);
    if (it == object_.end())
        throw HVDecodingError(HVDecodingError::Kind::keyNotFound, pathTo(key), "no value for the key");
    if (it->is_null())
        throw HVDecodingError(HVDecodingError::Kind::valueNotFound, pathTo(key), "the value is null");
    return *it;
}

const nlohmann::json* HVRecordReader::optional(std::string_view key) const {
    auto it = object_.find(key);
    // For optional fields, missing and null both read as absent. Callers still reject a present
    // value of another type.
    if (it == object_.end() || it->is_null())
        return nullptr;
    return &*it;
}

HVRecordReader HVRecordReader::child(const nlohmann::json& value, std::string_view key) const {
    return HVRecordReader(value, pathTo(key));
}

std::string HVRecordReader::text(std::string_view key) const {
    const auto& v = required(key);
    if (!v.is_string())
        mismatch(key, "a string");
    return v.get<std::string>();
}

std::optional<std::string> HVRecordReader::optionalText(std::string_view key) const {
    const auto* v = optional(key);
    if (!v)
        return std::nullopt;
    if (!v->is_string())
        mismatch(key, "a string");
    return v->get<std::string>();
}

bool HVRecordReader::boolean(std::string_view key) const {
    const auto& v = required(key);
    if (!v.is_boolean())
        mismatch(key, "a Boolean");
    return v.get<bool>();
}

std::optional<bool> HVRecordReader::optionalBoolean(std::string_view key) const {
    const auto* v = optional(key);
    if (!v)
        return std::nullopt;
    if (!v->is_boolean())
        mismatch(key, "a Boolean");
    return v->get<bool>();
}

std::int64_t HVRecordReader::integer(std::string_view key) const {
    const auto& v = required(key);
    // Unsigned values above the int64 maximum, such as 2^63, are rejected instead of wrapping to a
    // negative number.
    if (v.is_number_unsigned()) {
        if (v.get<std::uint64_t>() > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
            mismatch(key, "a 64-bit integer");
        return static_cast<std::int64_t>(v.get<std::uint64_t>());
    }
    if (v.is_number_integer())
        return v.get<std::int64_t>();
    // A whole number written with a fraction part (5.0) is still that integer; 5.5 is not.
    if (v.is_number_float()) {
        double d = v.get<double>();
        // The bounds are -2^63 and 2^63, both exact as doubles, so an out-of-range value such as
        // 1e19 is rejected before the cast. NaN and infinities fail isfinite.
        if (std::isfinite(d) && std::trunc(d) == d && d >= -9223372036854775808.0 &&
            d < 9223372036854775808.0)
            return static_cast<std::int64_t>(d);
    }
    mismatch(key, "an integer");
}

double HVRecordReader::number(std::string_view key) const {
    const auto& v = required(key);
    // Any JSON number, whether integer or fractional, is accepted and converted to double.
    if (!v.is_number())
        mismatch(key, "a number");
    return v.get<double>();
}

const nlohmann::json& HVRecordReader::array(std::string_view key) const {
    const auto& v = required(key);
    if (!v.is_array())
        mismatch(key, "an array");
    return v;
}

std::vector<std::string> HVRecordReader::texts(std::string_view key) const {
    const auto& v = array(key);
    std::vector<std::string> out;
    out.reserve(v.size());
    for (std::size_t i = 0; i < v.size(); ++i) {
        // Each element gets its own path with its index, so a bad third element under "tags"
        // reports tags[2].
        auto p = pathTo(key);
        p.push_back("[" + std::to_string(i) + "]");
        // A null element is valueNotFound, which matches the rule in required().
        if (v[i].is_null())
            throw HVDecodingError(HVDecodingError::Kind::valueNotFound, std::move(p), "the value is null");
        if (!v[i].is_string())
            throw HVDecodingError(HVDecodingError::Kind::typeMismatch, std::move(p),
                                  "expected a string, found " + jsonTypeName(v[i]));
        out.push_back(v[i].get<std::string>());
    }
    return out;
}

std::map<std::string, std::optional<std::string>> HVRecordReader::textOrNullMap(std::string_view key) const {
    const auto& v = required(key);
    if (!v.is_object())
        mismatch(key, "an object");
    std::map<std::string, std::optional<std::string>> out;
    // Entries go into a std::map, so the result is ordered by key.
    for (const auto& [entryKey, entry] : v.items()) {
        if (entry.is_null())
            out[entryKey] = std::nullopt;
        else if (entry.is_string())
            out[entryKey] = entry.get<std::string>();
        else {
            // The entry's own key follows the map's key in the path.
            auto p = pathTo(key);
            p.push_back(entryKey);
            throw HVDecodingError(HVDecodingError::Kind::typeMismatch, std::move(p),
                                  "expected a string or null, found " + jsonTypeName(entry));
        }
    }
    return out;
}

} // namespace hv
