#pragma once
// A GraphQL enumeration as a record holds it: the raw text of the answer, and the known case when the
// text names one. A text this client does not know is kept (unknown case), never an error.
//
// An enumeration E supplies, findable by argument-dependent lookup:
//     std::optional<E> enumFromRaw(E*, std::string_view raw);
//     std::string_view enumToRaw(E value);

#include <optional>
#include <string>
#include <string_view>

namespace hv {

template <typename E> class GraphQLEnum {
public:
    GraphQLEnum() = default;
    explicit GraphQLEnum(std::string raw) : raw_(std::move(raw)) {}
    GraphQLEnum(E value) : raw_(enumToRaw(value)) {}

    const std::string& rawValue() const { return raw_; }
    std::optional<E> value() const { return enumFromRaw(static_cast<E*>(nullptr), raw_); }
    bool isUnknown() const { return !value().has_value(); }

    bool operator==(const GraphQLEnum&) const = default;
    bool operator==(E other) const { return value() == other; }

private:
    std::string raw_;
};

} // namespace hv
