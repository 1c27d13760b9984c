#pragma once

#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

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
