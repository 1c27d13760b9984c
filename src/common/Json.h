#pragma once

#include <cstdint>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace hv {

// What one JSON text may hold. The parser, the copies and the destructor of a document each recurse
// once per level, so an answer nested deeply enough ends the process on its stack: anything read from
// outside is parsed within these bounds.
struct JsonLimits {
    std::size_t maxDepth = 64;
    std::size_t maxBytes = 64 * 1024 * 1024;
};

// Told of the document's shape while it is built, so that a reader can reshape each part as it is
// completed instead of holding the text's whole raw form first. Keys come before they are stored;
// a closed object may be rewritten in place (it stays where it is in the document).
class JsonBuildObserver {
public:
    virtual ~JsonBuildObserver() = default;
    virtual void startObject() = 0;
    virtual void key(std::string_view key) = 0;
    virtual void endObject(nlohmann::json& closed) = 0;
    virtual void startArray() = 0;
    virtual void endArray() = 0;
};

// The events of a JSON text in order, as the library's SAX interface gives them, for a reader that
// takes a text apart into its own records instead of a document. Texts and keys are the lexer's
// buffer: copy what is kept (a taken one keeps the buffer's capacity). A false answer stops the
// reading, which then fails.
class JsonEventSink {
public:
    virtual ~JsonEventSink() = default;
    virtual bool null() = 0;
    virtual bool boolean(bool value) = 0;
    virtual bool integer(std::int64_t value) = 0;
    virtual bool unsignedInteger(std::uint64_t value) = 0;
    virtual bool floating(double value) = 0;
    virtual bool string(std::string& value) = 0;
    virtual bool key(std::string& key) = 0;
    virtual bool startObject() = 0;
    virtual bool endObject() = 0;
    virtual bool startArray() = 0;
    virtual bool endArray() = 0;
};

// Reads `text` into `sink` without throwing, within `limits`: a text over the size bound is not read,
// and the reading stops before a level past the depth bound starts. False and, when asked, the
// reason on failure.
bool readJsonEvents(std::string_view text, JsonEventSink& sink, std::string* error = nullptr,
                    const JsonLimits& limits = {});

// Builds one JSON value from its events: a whole document, or one value of a text a reader takes
// apart itself. Texts and keys are copied at their own size rather than taken from the lexer: its
// buffer grows by doubling, so a taken one holds up to twice the text.
class JsonValueBuilder final : public JsonEventSink {
public:
    explicit JsonValueBuilder(JsonBuildObserver* observer = nullptr) : observer_(observer) {}

    // True once the value's last event came; value() is then the whole value.
    bool complete() const { return started_ && open_.empty(); }
    nlohmann::json& value() { return root_; }
    // Ready for the next value.
    void reset();

    bool null() override { return place(nullptr); }
    bool boolean(bool v) override { return place(v); }
    bool integer(std::int64_t v) override { return place(v); }
    bool unsignedInteger(std::uint64_t v) override { return place(v); }
    bool floating(double v) override { return place(v); }
    bool string(std::string& v) override { return place(v); }
    bool key(std::string& k) override;
    bool startObject() override { return open(nlohmann::json::value_t::object); }
    bool endObject() override;
    bool startArray() override { return open(nlohmann::json::value_t::array); }
    bool endArray() override;

private:
    template <typename V> bool place(V&& v) {
        slotFor() = nlohmann::json(std::forward<V>(v));
        return true;
    }
    nlohmann::json& slotFor();
    bool open(nlohmann::json::value_t container);

    JsonBuildObserver* observer_;
    nlohmann::json root_;
    bool started_ = false;
    std::vector<nlohmann::json*> open_;
    nlohmann::json* slot_ = nullptr;
};

// Parses JSON text without throwing. On failure (also beyond `limits`) gives nothing and, when asked,
// the reason.
std::optional<nlohmann::json> parseJson(std::string_view text, std::string* error = nullptr,
                                        const JsonLimits& limits = {}, JsonBuildObserver* observer = nullptr);

// A JSON object whose values are all texts, as a dictionary. Nothing for anything else (not JSON,
// an array, an object holding a number, ...); `error` receives the parser's message only when the
// text is not JSON at all.
std::optional<std::map<std::string, std::string>> jsonTextDictionary(std::string_view text,
                                                                     std::string* error = nullptr);

// Typed members of an object, nothing when absent or of another JSON type (integers and floats are
// kept apart: an integer member is not a double and vice versa).
std::optional<std::string> jsonString(const nlohmann::json& object, std::string_view key);
std::optional<bool> jsonBool(const nlohmann::json& object, std::string_view key);
std::optional<std::int64_t> jsonInt(const nlohmann::json& object, std::string_view key);
std::optional<double> jsonDouble(const nlohmann::json& object, std::string_view key);

} // namespace hv
