#pragma once
// The shape of a GraphQL answer as an operation selects it: for every field its response key, the
// variables handed to its arguments and its type. The decoder checks each answer against this shape
// before any record is built.

#include <memory>
#include <string>
#include <vector>

namespace hv::gql {

enum class ScalarKind {
    String, // also fed by a JSON integer, which becomes its decimal digits
    Int,
    Float,
    Boolean,
    Enum,    // a JSON string or integer (as its digits); the record keeps unknown texts (see
             // GraphQLCatchAllEnum)
    Json,    // the custom scalar: a JSON object kept as its compact text (see Json)
    TextMap, // a JSON object whose values are strings or null, kept as it came
};

struct Field;
using SelectionSet = std::vector<Field>;
using SelectionSetFn = const SelectionSet& (*)();

class Type {
public:
    enum class Kind { Scalar, Object, List };

    Kind kind = Kind::Scalar;
    bool required = false;
    ScalarKind scalar = ScalarKind::String;
    SelectionSetFn selection = nullptr;  // Kind::Object
    std::shared_ptr<const Type> element; // Kind::List
};

inline Type scalar(ScalarKind kind) {
    Type t;
    t.kind = Type::Kind::Scalar;
    t.scalar = kind;
    return t;
}
inline Type string() {
    return scalar(ScalarKind::String);
}
inline Type integer() {
    return scalar(ScalarKind::Int);
}
inline Type floating() {
    return scalar(ScalarKind::Float);
}
inline Type boolean() {
    return scalar(ScalarKind::Boolean);
}
inline Type enumeration() {
    return scalar(ScalarKind::Enum);
}
inline Type json() {
    return scalar(ScalarKind::Json);
}
inline Type textMap() {
    return scalar(ScalarKind::TextMap);
}
inline Type object(SelectionSetFn selection) {
    Type t;
    t.kind = Type::Kind::Object;
    t.selection = selection;
    return t;
}
inline Type list(Type element) {
    Type t;
    t.kind = Type::Kind::List;
    t.element = std::make_shared<const Type>(std::move(element));
    return t;
}
// The "!" of the schema: null is not allowed here.
inline Type nonNull(Type t) {
    t.required = true;
    return t;
}

struct Argument {
    std::string name;
    std::string variable;
};

struct Field {
    std::string responseKey;
    Type type;
    std::vector<Argument> arguments = {};
};

inline Field typenameField() {
    return Field{"__typename", nonNull(string())};
}

} // namespace hv::gql
