#pragma once
// An answer body as a GraphQL result: its "data" decoded against the operation's selection set and
// its "errors" list, each kept whole.

#include "api/ApiError.h"
#include "api/GraphQLDecoder.h"
#include "api/GraphQLSelection.h"

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace hv {

struct GraphQLResult {
    std::optional<nlohmann::json> data;                // the result map; absent for null or no "data"
    std::optional<std::vector<nlohmann::json>> errors; // absent when the answer has no "errors"
};

// An answer body as read from its text, and how much of its "data" is decoded already.
struct GraphQLAnswer {
    nlohmann::json body;
    gql::ListObjects listObjects = gql::ListObjects::Undecoded;
};

// Reads an answer's text within the bounds of parseJson (nothing, and the reason in `error`, when it
// is not JSON within them). Each object of a list of objects that `selection` reaches is decoded as
// soon as it has been read, so a long list never exists in its raw form
// (unselected keys, `Json` values as objects) beside its records. When such an object fails its
// check, the text is read again undecoded: parseGraphQLResult then reports the failure it would
// have reported first.
std::optional<GraphQLAnswer> readGraphQLAnswer(std::string_view text, const gql::SelectionSet& selection,
                                               std::string* error = nullptr);

// Fails with InvalidResponse when the answer is not a GraphQL result (not an object, "data" not an
// object or null, "errors" not a list) and with Decoding when "data" does not match `selection`.
std::variant<GraphQLResult, ApiError> parseGraphQLResult(GraphQLAnswer answer,
                                                         const gql::SelectionSet& selection);
// The same for an answer parsed as a whole.
std::variant<GraphQLResult, ApiError> parseGraphQLResult(nlohmann::json body,
                                                         const gql::SelectionSet& selection);

// How the API client turns an answer's text into its operation's result, in two steps with its own
// classification between them (the unauthorized-field error, the status). One reader serves one
// request; a repeated request reads anew.
class GraphQLAnswerReader {
public:
    virtual ~GraphQLAnswerReader() = default;
    // As readGraphQLAnswer: nothing, and the reason in `error`, when the text is not JSON within bounds.
    virtual std::optional<GraphQLAnswer> read(std::string_view text, std::string* error) = 0;
    // As parseGraphQLResult.
    virtual std::variant<GraphQLResult, ApiError> parse(GraphQLAnswer answer) = 0;
};

// The reader of an operation whose answer is checked against its selection set as a document.
class GraphQLDocumentReader final : public GraphQLAnswerReader {
public:
    explicit GraphQLDocumentReader(gql::SelectionSetFn selection) : selection_(selection) {}
    std::optional<GraphQLAnswer> read(std::string_view text, std::string* error) override {
        return readGraphQLAnswer(text, selection_(), error);
    }
    std::variant<GraphQLResult, ApiError> parse(GraphQLAnswer answer) override {
        return parseGraphQLResult(std::move(answer), selection_());
    }

private:
    gql::SelectionSetFn selection_;
};

} // namespace hv
