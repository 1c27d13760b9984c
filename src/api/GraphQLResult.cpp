/*
 * Turns an answer's text into a GraphQL result, decoding each object of a list of objects while
 * the parser is still reading. ListObjectDecoder watches the parser's events and keeps a stack of
 * frames, one per open container, recording which selection set or list type that container
 * matches. The key callback sets what the next value is expected to be. readGraphQLAnswer parses
 * with this observer, and if any early decode fails it parses the text again undecoded.
 * parseGraphQLResult then splits the body into "errors" and "data" and decodes only the list
 * objects still left.
 */
#include "api/GraphQLResult.h"

#include "common/Json.h"

namespace hv {
namespace {

// Follows the parser through the answer along the selection and decodes each object of a list of
// objects when it closes. Objects inside such an object that are list elements themselves were
// decoded first, as they closed first.
class ListObjectDecoder final : public JsonBuildObserver {
public:
    explicit ListObjectDecoder(const gql::SelectionSet& data) : data_(data) {}

    bool failed() const { return failed_; }

    void startObject() override {
        const Expected value = expected();
        // The first object opened is the root, and only its "data" key leads into the selection.
        frames_.push_back({value.selection, nullptr, false, value.listElement, frames_.empty()});
    }
    void key(std::string_view key) override {
        const Frame& object = frames_.back();
        // next_ is reset on every key, so the value of a key that no selection names matches
        // nothing and is never decoded here.
        next_ = {};
        if (object.root) {
            if (key == "data")
                next_.selection = &data_;
            return;
        }
        if (!object.selection)
            return;
        for (const auto& field : *object.selection) {
            if (field.responseKey == key) {
                next_ = expectation(field.type);
                return;
            }
        }
    }
    void endObject(nlohmann::json& closed) override {
        const Frame object = frames_.back();
        frames_.pop_back();
        // Only list elements are decoded here, because enclosing objects are checked later by
        // parseGraphQLResult. After one failure the rest are skipped, since the text is read again
        // anyway.
        if (object.listElement && object.selection && !failed_)
            failed_ =
                gql::decodeInPlace(*object.selection, closed, gql::ListObjects::AlreadyDecoded).has_value();
    }
    // For a nested list such as [[Obj]], the outer array's element type is itself a List, so the
    // inner array's frame gets that type through expected().
    void startArray() override { frames_.push_back({nullptr, expected().list, true, false, false}); }
    void endArray() override { frames_.pop_back(); }

private:
    // What a value is by the selection: an object's fields, or a list's type.
    struct Expected {
        const gql::SelectionSet* selection = nullptr;
        const gql::Type* list = nullptr;
        bool listElement = false;
    };
    struct Frame {
        const gql::SelectionSet* selection; // an object the selection reaches
        const gql::Type* list;              // an array the selection reaches
        bool array;
        bool listElement;
        bool root;
    };

    static Expected expectation(const gql::Type& type) {
        if (type.kind == gql::Type::Kind::Object)
            return {&type.selection(), nullptr};
        if (type.kind == gql::Type::Kind::List)
            return {nullptr, &type};
        return {};
    }
    // The value starting now, by the container it goes into.
    Expected expected() const {
        // With no open frames, the value is the whole body, which no selection describes.
        if (frames_.empty())
            return {};
        const Frame& container = frames_.back();
        if (!container.array)
            return next_;
        if (!container.list)
            return {};
        Expected element = expectation(*container.list->element);
        element.listElement = true;
        return element;
    }

    const gql::SelectionSet& data_;
    std::vector<Frame> frames_;
    Expected next_;
    bool failed_ = false;
};

} // namespace

std::optional<GraphQLAnswer> readGraphQLAnswer(std::string_view text, const gql::SelectionSet& selection,
                                               std::string* error) {
    ListObjectDecoder decoder(selection);
    auto body = parseJson(text, error, {}, &decoder);
    if (!body)
        return std::nullopt;
    if (!decoder.failed())
        return GraphQLAnswer{std::move(*body), gql::ListObjects::AlreadyDecoded};
    *body = nullptr;
    body = parseJson(text, error);
    if (!body)
        return std::nullopt;
    return GraphQLAnswer{std::move(*body), gql::ListObjects::Undecoded};
}

std::variant<GraphQLResult, ApiError> parseGraphQLResult(nlohmann::json body,
                                                         const gql::SelectionSet& selection) {
    // A body parsed whole has no list object decoded yet, so GraphQLAnswer's default of Undecoded
    // applies.
    return parseGraphQLResult(GraphQLAnswer{std::move(body)}, selection);
}

std::variant<GraphQLResult, ApiError> parseGraphQLResult(GraphQLAnswer answer,
                                                         const gql::SelectionSet& selection) {
    nlohmann::json& body = answer.body;
    if (!body.is_object())
        return ApiError::invalidResponse("The answer is not a GraphQL result");
    GraphQLResult result;
    auto errors = body.find("errors");
    if (errors != body.end() && !errors->is_null()) {
        if (!errors->is_array())
            return ApiError::invalidResponse("The answer's \"errors\" is not a list");
        // The entries are moved out of the body, each kept unchanged.
        result.errors = std::vector<nlohmann::json>(std::make_move_iterator(errors->begin()),
                                                    std::make_move_iterator(errors->end()));
    }
    auto data = body.find("data");
    if (data != body.end() && !data->is_null()) {
        if (!data->is_object())
            return ApiError::invalidResponse("The answer's \"data\" is not an object");
        // Passing answer.listObjects stops decodeInPlace from converting list objects a second
        // time, which would fail for Json values that are already text.
        if (auto failure = gql::decodeInPlace(selection, *data, answer.listObjects))
            return ApiError::decoding(std::move(*failure));
        result.data = std::move(*data);
    }
    return result;
}

} // namespace hv
