#include "common/Json.h"

namespace hv {

namespace {

// nlohmann's own document builder, stopped at the first level past the bound, before the level
// that would be too deep exists.
class BoundedDocumentBuilder {
public:
    using json = nlohmann::json;
    BoundedDocumentBuilder(json& root, std::size_t maxDepth) : builder_(root, false), maxDepth_(maxDepth) {}

    bool null() { return builder_.null(); }
    bool boolean(bool value) { return builder_.boolean(value); }
    bool number_integer(json::number_integer_t value) { return builder_.number_integer(value); }
    bool number_unsigned(json::number_unsigned_t value) { return builder_.number_unsigned(value); }
    bool number_float(json::number_float_t value, const json::string_t& text) {
        return builder_.number_float(value, text);
    }
    bool string(json::string_t& value) { return builder_.string(value); }
    bool binary(json::binary_t& value) { return builder_.binary(value); }
    bool key(json::string_t& value) { return builder_.key(value); }
    bool start_object(std::size_t size) { return deeper() && builder_.start_object(size); }
    bool end_object() {
        --depth_;
        return builder_.end_object();
    }
    bool start_array(std::size_t size) { return deeper() && builder_.start_array(size); }
    bool end_array() {
        --depth_;
        return builder_.end_array();
    }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& e) {
        error_ = e.what();
        return false;
    }

    const std::string& error() const { return error_; }

private:
    bool deeper() {
        if (++depth_ <= maxDepth_)
            return true;
        error_ = "nested deeper than " + std::to_string(maxDepth_) + " levels";
        return false;
    }

    nlohmann::detail::json_sax_dom_parser<json> builder_;
    std::size_t maxDepth_;
    std::size_t depth_ = 0;
    std::string error_;
};

} // namespace

std::optional<nlohmann::json> parseJson(std::string_view text, std::string* error, const JsonLimits& limits) {
    if (text.size() > limits.maxBytes) {
        if (error)
            *error = "larger than " + std::to_string(limits.maxBytes) + " bytes";
        return std::nullopt;
    }
    nlohmann::json document;
    BoundedDocumentBuilder builder(document, limits.maxDepth);
    bool parsed = false;
    try {
        parsed = nlohmann::json::sax_parse(text.begin(), text.end(), &builder);
    } catch (const nlohmann::json::exception& e) {
        if (error)
            *error = e.what();
        return std::nullopt;
    }
    if (!parsed) {
        if (error)
            *error = builder.error();
        return std::nullopt;
    }
    return document;
}

std::optional<std::map<std::string, std::string>> jsonTextDictionary(std::string_view text,
                                                                     std::string* error) {
    auto parsed = parseJson(text, error);
    if (!parsed || !parsed->is_object())
        return std::nullopt;
    std::map<std::string, std::string> out;
    for (auto& [key, value] : parsed->items()) {
        if (!value.is_string())
            return std::nullopt;
        out.emplace(key, value.get<std::string>());
    }
    return out;
}

namespace {
const nlohmann::json* member(const nlohmann::json& object, std::string_view key) {
    if (!object.is_object())
        return nullptr;
    auto it = object.find(key);
    return it == object.end() ? nullptr : &*it;
}
} // namespace

std::optional<std::string> jsonString(const nlohmann::json& object, std::string_view key) {
    auto m = member(object, key);
    return m && m->is_string() ? std::optional(m->get<std::string>()) : std::nullopt;
}

std::optional<bool> jsonBool(const nlohmann::json& object, std::string_view key) {
    auto m = member(object, key);
    return m && m->is_boolean() ? std::optional(m->get<bool>()) : std::nullopt;
}

std::optional<std::int64_t> jsonInt(const nlohmann::json& object, std::string_view key) {
    auto m = member(object, key);
    if (!m)
        return std::nullopt;
    if (m->is_number_integer() && !(m->is_number_unsigned() && m->get<std::uint64_t>() > INT64_MAX))
        return m->get<std::int64_t>();
    return std::nullopt;
}

std::optional<double> jsonDouble(const nlohmann::json& object, std::string_view key) {
    auto m = member(object, key);
    return m && m->is_number_float() ? std::optional(m->get<double>()) : std::nullopt;
}

} // namespace hv
