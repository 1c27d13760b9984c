#pragma once
// Strict decoding of a GraphQL answer against the selection set of its operation. Every selected key
// must be present (optional fields too); null is allowed only where the field is optional; scalars
// must convert to their kind; keys no selection names are dropped. The object is turned into the
// result map in place, so decoding costs little beyond the JSON parse.

#include "api/GraphQLSelection.h"

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

namespace hv::gql {

struct DecodingError {
    enum class Kind {
        MissingValue,    // a selected key is absent
        NullValue,       // null where the field is required
        CouldNotConvert, // the value is not of the field's kind
    };

    Kind kind = Kind::MissingValue;
    std::vector<std::string> path; // response keys and list indexes from the "data" object down
    std::string expectedType;      // for CouldNotConvert
    nlohmann::json value;          // the offending value, for CouldNotConvert

    std::string pathText() const;
    std::string description() const;
};

// Which objects of lists of objects still need checking. A reader that decodes every such object as
// soon as it has been read (see GraphQLResult.h) leaves only the rest to do, and conversions are not
// repeatable (a `Json` value is an object before and a text after).
enum class ListObjects { Undecoded, AlreadyDecoded };

// Checks `object` against `selection` and rewrites it into the result map. On failure the object is
// left half-converted and must be dropped.
std::optional<DecodingError> decodeInPlace(const SelectionSet& selection, nlohmann::json& object,
                                           ListObjects listObjects = ListObjects::Undecoded);

// The name of a type as the errors print it ("[String!]", "Json!", "Object").
std::string typeName(const Type& type);

} // namespace hv::gql
