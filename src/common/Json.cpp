/*
 * Reads JSON text through the library's SAX parser behind a wrapper that enforces a byte bound and
 * a depth bound, and either passes the events to a caller's sink or builds a document from them.
 * parseJson is readJsonEvents feeding a JsonValueBuilder, and jsonTextDictionary and the typed
 * getters read the built document. The builder keeps a stack of pointers to the open containers
 * and a pointer to the object member the last key made. It relies on the parser's event order: a
 * key before each object member, and each end after its start.
 */
#include "common/Json.h"

#include <vector>

namespace hv {

namespace {

// The library's SAX interface in front of a sink, stopped at the first level past the bound, before
// the level that would be too deep exists: the library, a document and its destructor all recurse
// once per level.
class BoundedEvents {
public:
    using json = nlohmann::json;
    BoundedEvents(JsonEventSink& sink, std::size_t maxDepth) : sink_(sink), maxDepth_(maxDepth) {}

    bool null() { return sink_.null(); }
    bool boolean(bool v) { return sink_.boolean(v); }
    bool number_integer(json::number_integer_t v) { return sink_.integer(v); }
    bool number_unsigned(json::number_unsigned_t v) { return sink_.unsignedInteger(v); }
    // The library's text form of the number is dropped; only the parsed double reaches the sink.
    bool number_float(json::number_float_t v, const json::string_t&) { return sink_.floating(v); }
    bool string(json::string_t& v) { return sink_.string(v); }
    bool binary(json::binary_t&) { return false; } // never in a JSON text
    bool key(json::string_t& k) { return sink_.key(k); }
    // Depth is counted before the sink hears of the container: with maxDepth 64, sixty-four nested
    // arrays pass, and the sixty-fifth start_array answers false, which stops sax_parse before
    // that level is opened.
    bool start_object(std::size_t) { return deeper() && sink_.startObject(); }
    bool end_object() {
        // An end only follows a start that was accepted, because a refused start ends the parse,
        // so depth_ stays at zero or above.
        --depth_;
        return sink_.endObject();
    }
    bool start_array(std::size_t) { return deeper() && sink_.startArray(); }
    bool end_array() {
        --depth_;
        return sink_.endArray();
    }
    // Keeps the library's message for readJsonEvents; answering false ends the parse.
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& e) {
        error_ = e.what();
        return false;
    }

    const std::string& error() const { return error_; }

private:
    bool deeper() {
        if (depth_ < maxDepth_) {
            ++depth_;
            return true;
        }
        error_ = "nested deeper than " + std::to_string(maxDepth_) + " levels";
        return false;
    }

    JsonEventSink& sink_;
    std::size_t maxDepth_;
    std::size_t depth_ = 0;
    std::string error_;
};

} // namespace

bool readJsonEvents(std::string_view text, JsonEventSink& sink, std::string* error,
                    const JsonLimits& limits) {
    // Checked before any parsing, so an oversized text costs only this comparison.
    if (text.size() > limits.maxBytes) {
        if (error)
            *error = "larger than " + std::to_string(limits.maxBytes) + " bytes";
        return false;
    }
    BoundedEvents events(sink, limits.maxDepth);
    bool read = false;
    try {
        // False for a malformed text or when any handler answered false; when the sink itself
        // stops, error() holds only what BoundedEvents recorded, which is empty unless a depth or
        // parse error was hit.
        read = nlohmann::json::sax_parse(text.begin(), text.end(), &events);
    } catch (const nlohmann::json::exception& e) {
        if (error)
            *error = e.what();
        return false;
    }
    if (!read && error)
        *error = events.error();
    return read;
}

void JsonValueBuilder::reset() {
    // The root is cleared as well, so the previous value must be moved or copied out of value()
    // before this call.
    root_ = nullptr;
    started_ = false;
    open_.clear();
    slot_ = nullptr;
}

// Only the innermost open container grows, so the pointers to the open ones stay valid.
nlohmann::json& JsonValueBuilder::slotFor() {
    // With nothing open the value is the root itself, and started_ marks that an event came, so
    // complete() is not true before anything was read.
    if (open_.empty()) {
        started_ = true;
        return root_;
    }
    nlohmann::json& container = *open_.back();
    // Each array value gets a fresh null element, while an object value goes into the member that
    // key() just made.
    if (container.is_array())
        return container.emplace_back();
    return *slot_;
}

bool JsonValueBuilder::key(std::string& k) {
    if (observer_)
        observer_->key(k);
    // operator[] adds a null member or returns the existing one, so a repeated key keeps its last
    // value: {"a":1,"a":2} builds {"a":2}.
    slot_ = &(*open_.back())[k];
    return true;
}

bool JsonValueBuilder::open(nlohmann::json::value_t container) {
    if (observer_ && container == nlohmann::json::value_t::object)
        observer_->startObject();
    else if (observer_)
        observer_->startArray();
    nlohmann::json& slot = slotFor();
    // The slot becomes an empty object or array before its pointer is pushed; later values go
    // inside it until its end event pops it.
    slot = nlohmann::json(container);
    open_.push_back(&slot);
    return true;
}

bool JsonValueBuilder::endObject() {
    // The pointer is read before the pop so the observer gets the object just closed, still in its
    // place in the parent or as the root.
    nlohmann::json* closed = open_.back();
    open_.pop_back();
    if (observer_)
        observer_->endObject(*closed);
    return true;
}

bool JsonValueBuilder::endArray() {
    open_.pop_back();
    if (observer_)
        observer_->endArray();
    return true;
}

std::optional<nlohmann::json> parseJson(std::string_view text, std::string* error, const JsonLimits& limits,
                                        JsonBuildObserver* observer) {
    JsonValueBuilder builder(observer);
    if (!readJsonEvents(text, builder, error, limits))
        return std::nullopt;
    // A successful read closed every container it opened, so the root is the whole value; it is
    // moved out because the builder ends here.
    return std::move(builder.value());
}

std::optional<std::map<std::string, std::string>> jsonTextDictionary(std::string_view text,
                                                                     std::string* error) {
    // Parsed with the default limits; valid JSON that is not an object sets no error and only
    // gives nothing.
    auto parsed = parseJson(text, error);
    if (!parsed || !parsed->is_object())
        return std::nullopt;
    std::map<std::string, std::string> out;
    for (auto& [key, value] : parsed->items()) {
        // One non-text value rejects the whole dictionary instead of skipping that member:
        // {"a":"x","b":1} gives nothing.
        if (!value.is_string())
            return std::nullopt;
        out.emplace(key, value.get<std::string>());
    }
    return out;
}

namespace {
const nlohmann::json* member(const nlohmann::json& object, std::string_view key) {
    // Anything but an object has no members, so every typed getter gives nothing for an array or a
    // scalar.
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
    // The library counts unsigned numbers as integers too; 18446744073709551615 is above INT64_MAX
    // and gives nothing, while 42 stored as unsigned gives 42.
    if (m->is_number_integer() && !(m->is_number_unsigned() && m->get<std::uint64_t>() > INT64_MAX))
        return m->get<std::int64_t>();
    return std::nullopt;
}

std::optional<double> jsonDouble(const nlohmann::json& object, std::string_view key) {
    auto m = member(object, key);
    // Only numbers written with a fraction or an exponent are floats: 1.0 gives 1.0, and 1 gives
    // nothing.
    return m && m->is_number_float() ? std::optional(m->get<double>()) : std::nullopt;
}

} // namespace hv
