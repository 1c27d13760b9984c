#pragma once
// Reads a `servers` answer from its text straight into the catalogue's records, server by server,
// without a document of the list: a list of 100,000 servers as a document costs seconds and hundreds
// of MiB before a single record exists. Everything around the list (the "errors", the rest of
// "data") is read as a document, for the API client's own classification.
//
// What it accepts and refuses is what the selection-set decoder (GraphQLDecoder.h) accepts and
// refuses for this query: the same bounds (a text over 64 MiB or nested over 64 levels is not JSON
// to it), every selected key present, null only where the field is optional, texts also from
// integers (their digits), a whole-number distance as a float, `dns` only as an object (kept as its
// compact text), keys nobody selected dropped, the last of two equal keys taken. A failing answer
// reports the failure met first in list order and, within a record, in the query's field order.

#include "api/GraphQLDecoder.h"
#include "api/GraphQLResult.h"
#include "api/ServersQuery.h"

#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace hv {

class ServersAnswerReader final : public GraphQLAnswerReader {
public:
    std::optional<GraphQLAnswer> read(std::string_view text, std::string* error = nullptr) override;
    std::variant<GraphQLResult, ApiError> parse(GraphQLAnswer answer) override;
    // The records of the answer parse() accepted with data; the reader holds none afterwards.
    ServersQuery::Data take();

private:
    bool serversSeen_ = false;
    std::optional<std::vector<ServersQuery::Data::Server>> servers_;
    std::optional<gql::DecodingError> failure_;
};

} // namespace hv
