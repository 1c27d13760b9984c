#include "common/Json.h"

#include <vector>

namespace hv {

namespace {

// Builds the document from the parser's events, stopped at the first level past the bound, before
// the level that would be too deep exists. Texts and keys are copied at their own size rather than
// taken from the lexer: its buffer grows by doubling, so a taken one holds up to twice the text, and the
// lexer then grows a new buffer from nothing for the next long text.
class BoundedDocumentBuilder {
public:
    using json = nlohmann::json;
    BoundedDocumentBuilder(json& root, std::size_t maxDepth, JsonBuildObserver* observer)
        : root_(root), maxDepth_(maxDepth), observer_(observer) {}

    bool null() { return value(nullptr); }
    bool boolean(bool v) { return value(v); }
    bool number_integer(json::number_integer_t v) { return value(v); }
    bool number_unsigned(json::number_unsigned_t v) { return value(v); }
    bool number_float(json::number_float_t v, const json::string_t&) { return value(v); }
    bool string(json::string_t& v) { return value(v); }
    bool binary(json::binary_t& v) { return value(json::binary(std::move(v))); }
    bool key(json::string_t& k) {
        if (observer_)
            observer_->key(k);
        slot_ = &(*open_.back())[k];
        return true;
    }
    bool start_object(std::size_t) { return open(json::value_t::object); }
    bool end_object() {
        json* closed = open_.back();
        open_.pop_back();
        if (observer_)
            observer_->endObject(*closed);
        return true;
    }
    bool start_array(std::size_t) { return open(json::value_t::array); }
    bool end_array() {
        open_.pop_back();
        if (observer_)
            observer_->endArray();
        return true;
    }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& e) {
        error_ = e.what();
        return false;
    }

    const std::string& error() const { return error_; }

private:
    template <typename V> bool value(V&& v) {
        place(std::forward<V>(v));
        return true;
    }
    // Only the innermost open container grows, so the pointers to the open ones stay valid.
    template <typename V> json* place(V&& v) {
        if (open_.empty()) {
            root_ = json(std::forward<V>(v));
            return &root_;
        }
        json& container = *open_.back();
        if (container.is_array()) {
            container.emplace_back(std::forward<V>(v));
            return &container.back();
        }
        *slot_ = json(std::forward<V>(v));
        return slot_;
    }
    bool open(json::value_t container) {
        if (!deeper())
            return false;
        if (observer_ && container == json::value_t::object)
            observer_->startObject();
        else if (observer_)
            observer_->startArray();
        open_.push_back(place(json(container)));
        return true;
    }
    bool deeper() {
        if (open_.size() < maxDepth_)
            return true;
        error_ = "nested deeper than " + std::to_string(maxDepth_) + " levels";
        return false;
    }

    json& root_;
    std::size_t maxDepth_;
    JsonBuildObserver* observer_;
    std::vector<json*> open_;
    json* slot_ = nullptr;
    std::string error_;
};

} // namespace

std::optional<nlohmann::json> parseJson(std::string_view text, std::string* error, const JsonLimits& limits,
                                        JsonBuildObserver* observer) {
    if (text.size() > limits.maxBytes) {
        if (error)
            *error = "larger than " + std::to_string(limits.maxBytes) + " bytes";
        return std::nullopt;
    }
    nlohmann::json document;
    BoundedDocumentBuilder builder(document, limits.maxDepth, observer);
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
