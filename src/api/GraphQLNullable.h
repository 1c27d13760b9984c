#pragma once
// The three states of an optional GraphQL input value: not given (left out of the request), given
// as null (sent as JSON null), or given a value.

#include <cstddef>
#include <optional>
#include <utility>

namespace hv {

template <typename T> class GraphQLNullable {
public:
    GraphQLNullable() = default; // not given
    GraphQLNullable(std::nullptr_t) : state_(State::Null) {}
    GraphQLNullable(T value) : state_(State::Some), value_(std::move(value)) {}

    static GraphQLNullable none() { return {}; }
    static GraphQLNullable null() { return GraphQLNullable(nullptr); }

    bool isNone() const { return state_ == State::None; }
    bool isNull() const { return state_ == State::Null; }
    bool hasValue() const { return state_ == State::Some; }
    const T& value() const { return *value_; }

    bool operator==(const GraphQLNullable&) const = default;

private:
    enum class State { None, Null, Some };
    State state_ = State::None;
    std::optional<T> value_;
};

} // namespace hv
