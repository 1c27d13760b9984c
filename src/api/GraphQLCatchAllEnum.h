#pragma once
// A GraphQL enumeration with text raw values closed by a catch-all case: the listed cases, and
// `unknown(text)` holding any other text exactly as received. Made from a raw text it never fails.
// A listed case never equals an unknown value, even one holding that case's own raw text.
//
// An enumeration E supplies, findable by argument-dependent lookup, its listed cases with their raw
// texts in declaration order:
//     constexpr auto catchAllEnumCases(E*) -> std::array<std::pair<E, std::string_view>, N>;

#include <cstddef>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace hv {

template <typename E> class GraphQLCatchAllEnum {
public:
    using Case = E;

    GraphQLCatchAllEnum(E value) : case_(value) {}

    static GraphQLCatchAllEnum unknown(std::string text) {
        return GraphQLCatchAllEnum(std::nullopt, std::move(text));
    }

    // Exact, case-sensitive comparison with the listed texts in declaration order.
    static GraphQLCatchAllEnum fromRawValue(std::string_view raw) {
        for (const auto& [value, text] : catchAllEnumCases(static_cast<E*>(nullptr)))
            if (text == raw)
                return GraphQLCatchAllEnum(value);
        return unknown(std::string(raw));
    }

    // The listed cases in declaration order, without the catch-all.
    static std::vector<GraphQLCatchAllEnum> allCases() {
        std::vector<GraphQLCatchAllEnum> out;
        for (const auto& entry : catchAllEnumCases(static_cast<E*>(nullptr)))
            out.emplace_back(entry.first);
        return out;
    }

    // The listed case, or nothing for the catch-all.
    std::optional<E> knownCase() const { return case_; }
    bool isUnknown() const { return !case_.has_value(); }

    std::string rawValue() const {
        if (!case_)
            return unknown_;
        for (const auto& [value, text] : catchAllEnumCases(static_cast<E*>(nullptr)))
            if (value == *case_)
                return std::string(text);
        return std::string();
    }

    bool operator==(const GraphQLCatchAllEnum&) const = default;
    bool operator==(E other) const { return case_ == other; }

private:
    GraphQLCatchAllEnum(std::optional<E> value, std::string unknown)
        : case_(value), unknown_(std::move(unknown)) {}

    std::optional<E> case_;
    std::string unknown_; // the held text of the catch-all; empty for a listed case
};

} // namespace hv

template <typename E> struct std::hash<hv::GraphQLCatchAllEnum<E>> {
    std::size_t operator()(const hv::GraphQLCatchAllEnum<E>& value) const noexcept {
        return std::hash<std::string>{}(value.rawValue());
    }
};

// JSON: decoded from a string, or an integer as its decimal digits (anything else is a type error);
// encoded as the raw text.
template <typename E> struct nlohmann::adl_serializer<hv::GraphQLCatchAllEnum<E>> {
    static hv::GraphQLCatchAllEnum<E> from_json(const nlohmann::json& j) {
        if (j.is_string())
            return hv::GraphQLCatchAllEnum<E>::fromRawValue(j.get_ref<const std::string&>());
        if (j.is_number_integer())
            return hv::GraphQLCatchAllEnum<E>::fromRawValue(j.dump());
        throw nlohmann::json::type_error::create(
            302, std::string("type must be string, but is ") + j.type_name(), &j);
    }
    static void to_json(nlohmann::json& j, const hv::GraphQLCatchAllEnum<E>& value) { j = value.rawValue(); }
};
