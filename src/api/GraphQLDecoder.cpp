/*
 * Checks a JSON answer against a selection set and rewrites it in place into the form the records
 * read. decodeInPlace walks the selected fields, requires each key, and hands each value to
 * decodeValue, which recurses through objects and lists and converts scalars. Once every field has
 * decoded, keys that were not selected are erased. The first failure stops the walk and returns a
 * DecodingError whose path is built from the innermost step outward, and the object may be left
 * partly converted.
 */
#include "api/GraphQLDecoder.h"

#include "api/Json.h"

#include <algorithm>

namespace hv::gql {
namespace {

const char* scalarName(ScalarKind kind) {
    switch (kind) {
    case ScalarKind::String:
        return "String";
    case ScalarKind::Int:
        return "Int";
    case ScalarKind::Float:
        return "Float";
    case ScalarKind::Boolean:
        return "Boolean";
    case ScalarKind::Enum:
        return "Enum";
    case ScalarKind::Json:
        return "Json";
    case ScalarKind::TextMap:
        return "[String: String?]";
    }
    // Reached only for a value outside the listed kinds.
    return "?";
}

std::optional<DecodingError> couldNotConvert(const Type& type, const nlohmann::json& value) {
    DecodingError e;
    e.kind = DecodingError::Kind::CouldNotConvert;
    // A Json scalar is named "[String: Any?]" and, unlike every other type, gets no trailing "!"
    // even when required.
    e.expectedType = type.kind == Type::Kind::Scalar && type.scalar == ScalarKind::Json
                         ? std::string("[String: Any?]")
                         : typeName(type);
    e.value = value;
    return e;
}

// Converts one scalar in place.
std::optional<DecodingError> convertScalar(const Type& type, nlohmann::json& value) {
    switch (type.scalar) {
    case ScalarKind::String:
    case ScalarKind::Enum: // an enumeration is read from its text, which may come as digits too
        if (value.is_string())
            return std::nullopt;
        if (value.is_number_integer()) { // signed and unsigned
            // For example, 42 becomes the string "42", while a float such as 4.2 is rejected.
            value = value.dump();
            return std::nullopt;
        }
        return couldNotConvert(type, value);
    case ScalarKind::Int:
        // Only integers pass; 3.0 parses as a float and fails.
        if (value.is_number_integer())
            return std::nullopt;
        return couldNotConvert(type, value);
    case ScalarKind::Float:
        if (value.is_number_float())
            return std::nullopt;
        if (value.is_number_integer()) {
            // An integer is widened in place, so 7 becomes 7.0.
            value = value.get<double>();
            return std::nullopt;
        }
        return couldNotConvert(type, value);
    case ScalarKind::Boolean:
        if (value.is_boolean())
            return std::nullopt;
        return couldNotConvert(type, value);
    case ScalarKind::Json: {
        auto converted = Json::fromJsonValue(value);
        if (!converted)
            return couldNotConvert(type, value);
        // On success the value is replaced by the JSON the Json wrapper holds.
        value = std::move(*converted->jsonVal());
        return std::nullopt;
    }
    case ScalarKind::TextMap:
        // For example, {"a":"x","b":null} passes, while {"a":1} fails and reports the whole map as
        // the value.
        if (!value.is_object())
            return couldNotConvert(type, value);
        for (const auto& entry : value) // the member values
            if (!entry.is_string() && !entry.is_null())
                return couldNotConvert(type, value);
        return std::nullopt;
    }
    return couldNotConvert(type, value);
}

std::optional<DecodingError> decodeValue(const Type& type, nlohmann::json& value, ListObjects listObjects) {
    // Null is checked before the kind, for every type. An optional null stays null, and a required
    // one yields NullValue with an empty path that callers fill in.
    if (value.is_null()) {
        if (!type.required)
            return std::nullopt;
        DecodingError e;
        e.kind = DecodingError::Kind::NullValue;
        return e;
    }
    switch (type.kind) {
    case Type::Kind::Scalar:
        return convertScalar(type, value);
    case Type::Kind::Object:
        if (!value.is_object())
            return couldNotConvert(type, value);
        return decodeInPlace(type.selection(), value, listObjects);
    case Type::Kind::List: {
        if (!value.is_array())
            return couldNotConvert(type, value);
        // With AlreadyDecoded, object elements of an object list are skipped as already decoded;
        // other elements, such as null, are still checked.
        const bool objectsDecoded =
            listObjects == ListObjects::AlreadyDecoded && type.element->kind == Type::Kind::Object;
        std::size_t index = 0;
        for (auto& element : value) {
            if (objectsDecoded && element.is_object()) {
                ++index;
                continue;
            }
            if (auto error = decodeValue(*type.element, element, listObjects)) {
                // The index is prepended, so a failure in the third element of `items` reads
                // `items.2`.
                error->path.insert(error->path.begin(), std::to_string(index));
                return error;
            }
            ++index;
        }
        return std::nullopt;
    }
    }
    return couldNotConvert(type, value);
}

} // namespace

std::optional<DecodingError> decodeInPlace(const SelectionSet& selection, nlohmann::json& object,
                                           ListObjects listObjects) {
    // The argument must be a JSON object; get_ref throws a type error otherwise.
    auto& members = object.get_ref<nlohmann::json::object_t&>();
    for (const auto& field : selection) {
        auto it = members.find(field.responseKey);
        // An absent key fails even for a nullable field; only an explicit null is allowed.
        if (it == members.end()) {
            DecodingError e;
            e.kind = DecodingError::Kind::MissingValue;
            e.path.push_back(field.responseKey);
            return e;
        }
        if (auto error = decodeValue(field.type, it->second, listObjects)) {
            error->path.insert(error->path.begin(), field.responseKey);
            return error;
        }
    }
    // Keys are unique on both sides, so equal sizes mean nothing unselected is left.
    if (members.size() != selection.size()) {
        // Runs only after every selected field has decoded; an unselected `__typename`, for
        // example, is erased here.
        for (auto it = members.begin(); it != members.end();) {
            bool selected = std::any_of(selection.begin(), selection.end(),
                                        [&](const Field& f) { return f.responseKey == it->first; });
            it = selected ? std::next(it) : members.erase(it);
        }
    }
    return std::nullopt;
}

// A required list of required strings, for example, gives "[String!]!".
std::string typeName(const Type& type) {
    std::string name;
    switch (type.kind) {
    case Type::Kind::Scalar:
        name = scalarName(type.scalar);
        break;
    case Type::Kind::Object:
        name = "Object";
        break;
    case Type::Kind::List:
        name = "[" + typeName(*type.element) + "]";
        break;
    }
    if (type.required)
        name += "!";
    return name;
}

// Joins the parts with dots, so {"app","id"} gives "app.id" and an empty path gives an empty text.
std::string DecodingError::pathText() const {
    std::string text;
    for (const auto& part : path) {
        if (!text.empty())
            text += ".";
        text += part;
    }
    return text;
}

std::string DecodingError::description() const {
    switch (kind) {
    case Kind::MissingValue:
        return "Missing value at \"" + pathText() + "\"";
    case Kind::NullValue:
        return "Null value in a required field at \"" + pathText() + "\"";
    case Kind::CouldNotConvert:
        // A compact dump with invalid UTF-8 replaced, so building the message does not throw on
        // bad bytes.
        return "Could not convert " + value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) +
               " to " + expectedType + " at \"" + pathText() + "\"";
    }
    // Reached only for a kind outside the three listed.
    return "Decoding error";
}

} // namespace hv::gql
