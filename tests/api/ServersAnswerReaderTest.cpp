/*
 * Tests a reader that turns the servers query's answer text into records in one pass. read()
 * checks the bounds of the text and parses it, parse() checks the GraphQL envelope and converts
 * the servers list, and take() hands over the converted data. readWith chains these three as an
 * API client would: it maps a failed read to an invalid-JSON error and calls take only when the
 * envelope holds data. The tests cover what records hold for unusual but valid text, the first
 * failure reported for wrong types or missing values, envelope errors, reuse of one reader after a
 * failure, and the nesting and size bounds.
 */
#include "api/ServersAnswerReader.h"

#include "common/Json.h"

#include <gtest/gtest.h>

namespace hv {
namespace {

using nlohmann::json;
using Server = ServersQuery::Data::Server;
using Datacenter = Server::Datacenter;

// One data centre with every selected field, including a null state; frankfurt() below builds the
// record this text should give.
const std::string kDatacenter =
    R"({"__typename":"HvVpnDatacenter","name":"Frankfurt 1","country":"DE","countryName":"Germany",)"
    R"("state":null,"city":"Frankfurt","distance":12.5})";
// datacenter can be swapped to plant a faulty data centre while the server's own fields stay
// valid.
std::string serverText(const std::string& id, const std::string& datacenter = kDatacenter) {
    return R"({"__typename":"HvVpnServer","id":")" + id +
           R"(","publicKey":"pk","endpointIp":"10.0.0.1","dns":{"default":"10.64.0.1"},"status":"online",)"
           R"("datacenter":)" +
           datacenter + "}";
}
std::string answer(const std::string& servers) {
    return R"({"data":{"servers":)" + servers + "}}";
}
Server frankfurt(const std::string& id) {
    // Mirrors serverText field for field: dns goes in as a Json value and the null state as
    // nullopt.
    return Server(id, "pk", "10.0.0.1", Json::fromText(R"({"default":"10.64.0.1"})"), "online",
                  Datacenter("Frankfurt 1", "DE", "Germany", std::nullopt, "Frankfurt", 12.5));
}

struct Outcome {
    std::variant<GraphQLResult, ApiError> result;
    std::optional<ServersQuery::Data> data;
};
Outcome readWith(ServersAnswerReader& reader, const std::string& text) {
    std::string error;
    auto read = reader.read(text, &error);
    // A refused read leaves nothing to parse; its message becomes an invalid-JSON ApiError.
    if (!read)
        return {ApiError::invalidJson(error), std::nullopt};
    Outcome outcome{reader.parse(std::move(*read)), std::nullopt};
    // take() runs only when parse succeeded and the envelope carried data, so a null data leaves
    // outcome.data empty.
    if (const auto* ok = std::get_if<GraphQLResult>(&outcome.result); ok && ok->data)
        outcome.data = reader.take();
    return outcome;
}

// The list is read straight into records; what they hold is what a checked document would have held.
TEST(ServersAnswerReader, RecordsHoldWhatTheAnswerSays) {
    // Keys out of order, two ids (a text, then 42), two datacenters (null, then an object),
    // unselected "extra" keys, an integer status and the largest unsigned 64-bit integer as state.
    const std::string reordered =
        R"({"datacenter":null,"status":7,"dns":{"z":[1,{"b":null}],"a":"x"},"id":"first","extra":)"
        R"({"servers":[{"id":[[{}]]}],"data":{}},"endpointIp":"10.0.0.2","id":42,"publicKey":"k2",)"
        R"("__typename":"HvVpnServer","datacenter":{"distance":3,"city":"Austin","state":18446744073709551615,)"
        R"("countryName":"United States","country":"US","name":"Austin 1","__typename":"HvVpnDatacenter",)"
        R"("extra":[1,2]}})";
    // The later id and data centre win, integers become their digit text, and the integer distance
    // 3 reads as 3.0.
    const Server reorderedRecord(
        "42", "k2", "10.0.0.2", Json::fromText(R"({"a":"x","z":[1,{"b":null}]})"), "7",
        Datacenter("Austin 1", "US", "United States", "18446744073709551615", "Austin", 3.0));
    const struct {
        const char* name;
        std::string text;
        std::optional<std::vector<Server>> servers;
    } cases[] = {
        {"in the service's order", answer("[" + serverText("a") + "," + serverText("b") + "]"),
         std::vector{frankfurt("a"), frankfurt("b")}},
        {"keys in any order, unselected keys dropped, the last of equal keys taken, integers as digits",
         answer("[" + reordered + "]"), std::vector{reorderedRecord}},
        {"an empty list", answer("[]"), std::vector<Server>{}},
        {"a null list", answer("null"), std::nullopt},
        {"the last of two data objects",
         R"({"data":{"servers":[5]},"data":{"other":{"servers":5},"servers":[)" + serverText("a") + "]}}",
         std::vector{frankfurt("a")}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh reader for each case, so no case leans on state left by another.
        ServersAnswerReader reader;
        auto outcome = readWith(reader, c.text);
        ASSERT_TRUE(std::holds_alternative<GraphQLResult>(outcome.result))
            << std::get<ApiError>(outcome.result).description();
        ASSERT_TRUE(outcome.data);
        EXPECT_EQ(outcome.data->servers(), c.servers);
    }

    // The envelope is kept for the API client: errors beside the list, no data at all.
    ServersAnswerReader reader;
    auto withErrors =
        readWith(reader, R"({"errors":[{"message":"m","path":["servers"]}],"data":{"servers":[]}})");
    ASSERT_TRUE(std::holds_alternative<GraphQLResult>(withErrors.result));
    EXPECT_EQ(std::get<GraphQLResult>(withErrors.result).errors,
              (std::vector<json>{{{"message", "m"}, {"path", {"servers"}}}}));
    EXPECT_TRUE(withErrors.data && withErrors.data->servers()->empty());
    // data null gives a result without data, so take() is not called and outcome.data stays empty.
    auto noData = readWith(reader, R"({"data":null,"errors":[{"message":"m"}]})");
    ASSERT_TRUE(std::holds_alternative<GraphQLResult>(noData.result));
    EXPECT_FALSE(noData.data);

    // A repeated request reads anew with the same reader: nothing of a failed answer stays.
    EXPECT_TRUE(std::holds_alternative<ApiError>(readWith(reader, answer("[null]")).result));
    auto again = readWith(reader, answer("[" + serverText("a") + "]"));
    ASSERT_TRUE(again.data);
    EXPECT_EQ(again.data->servers(), std::vector{frankfurt("a")});
}

// A failing answer fails as a whole, with the failure met first in list order and, within a server,
// in the query's field order, whatever the order of the text.
TEST(ServersAnswerReader, FailuresNameTheFirstFaultInQueryOrder) {
    // No __typename and a null status: __typename comes first in query order, so its absence is
    // reported even though status appears earlier in the text.
    const std::string noTypename = R"({"status":null,"id":"a","publicKey":"pk","endpointIp":"1.2.3.4",)"
                                   R"("dns":{},"datacenter":null})";
    // The null country is the fault here; the null distance next to it is allowed.
    const std::string nullCountry = R"({"__typename":"HvVpnDatacenter","name":"n","country":null,)"
                                    R"("countryName":"c","state":null,"city":"c","distance":null})";
    const std::string withStatus = serverText("a");
    // Replaces the first match in a valid server text, planting one fault per case.
    const auto replaced = [&](const std::string& from, const std::string& to) {
        std::string text = withStatus;
        text.replace(text.find(from), from.size(), to);
        return text;
    };
    const struct {
        const char* name;
        std::string text;
        const char* failure;
    } cases[] = {
        {"query order, not text order", answer("[" + noTypename + "]"),
         R"(Missing value at "servers.0.__typename")"},
        {"the first failing server",
         answer("[" + serverText("a") + "," + serverText("b", nullCountry) + "," + noTypename + "]"),
         R"(Null value in a required field at "servers.1.datacenter.country")"},
        {"a null server", answer("[" + serverText("a") + ",null]"),
         R"(Null value in a required field at "servers.1")"},
        {"a server that is a list", answer("[[1,2]]"),
         R"(Could not convert [1,2] to Object! at "servers.0")"},
        {"a list that is an object", answer(R"({"a":1})"),
         R"(Could not convert {"a":1} to [Object!] at "servers")"},
        {"a list that is a text", answer(R"("none")"),
         R"(Could not convert "none" to [Object!] at "servers")"},
        {"a container for a text", answer("[" + replaced(R"("online")", R"({"a":[1]})") + "]"),
         R"(Could not convert {"a":[1]} to String! at "servers.0.status")"},
        {"a float for a text", answer("[" + replaced(R"("online")", "1.5") + "]"),
         R"(Could not convert 1.5 to String! at "servers.0.status")"},
        {"dns as text", answer("[" + replaced(R"({"default":"10.64.0.1"})", R"("1.1.1.1")") + "]"),
         R"(Could not convert "1.1.1.1" to [String: Any?] at "servers.0.dns")"},
        {"dns as a list", answer("[" + replaced(R"({"default":"10.64.0.1"})", "[1]") + "]"),
         R"(Could not convert [1] to [String: Any?] at "servers.0.dns")"},
        {"a data centre as a list", answer("[" + serverText("a", "[]") + "]"),
         R"(Could not convert [] to Object at "servers.0.datacenter")"},
        {"a distance as a Boolean", answer("[" + replaced("12.5", "true") + "]"),
         R"(Could not convert true to Float at "servers.0.datacenter.distance")"},
        {"an optional key absent", answer("[" + replaced(R"("state":null,)", "") + "]"),
         R"(Missing value at "servers.0.datacenter.state")"},
        {"no list at all", R"({"data":{"other":[]}})", R"(Missing value at "servers")"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ServersAnswerReader reader;
        auto outcome = readWith(reader, c.text);
        const auto* error = std::get_if<ApiError>(&outcome.result);
        ASSERT_TRUE(error);
        ASSERT_TRUE(error->decodingError()) << error->description();
        // The description names the fault and a dotted path with list indices counted from zero,
        // e.g. servers.1.datacenter.country.
        EXPECT_EQ(error->decodingError()->description(), c.failure);
    }

    // Not a GraphQL result, whatever the list holds.
    for (const std::string& text :
         {std::string(R"({"data":[{"servers":[]}]})"),
          std::string(R"({"errors":5,"data":{"servers":[null]}})"), "[" + answer("[]") + "]"}) {
        // Each text breaks the envelope itself (data as a list, errors as a number, the whole
        // answer inside a list), so the kind is InvalidResponse rather than a decoding error.
        SCOPED_TRACE(text);
        ServersAnswerReader reader;
        const auto outcome = readWith(reader, text);
        const auto* error = std::get_if<ApiError>(&outcome.result);
        ASSERT_TRUE(error);
        EXPECT_EQ(error->kind(), ApiError::Kind::InvalidResponse);
    }
}

// The bounds of every answer hold inside the list too: nesting is counted from the answer's root,
// and a refused text is refused before anything of it is kept.
TEST(ServersAnswerReader, RefusesTextBeyondTheBoundsAsNotJson) {
    // The root, "data", the list and a server are four levels; an unselected key adds the rest.
    const auto nestedInServer = [](std::size_t levels) {
        return answer(R"([{"extra":)" + std::string(levels, '[') + std::string(levels, ']') + "}]");
    };
    std::string error;
    ServersAnswerReader reader;
    // The root, data, the list and a server make four levels: 60 extra arrays reach 64 and pass,
    // while 61 make 65 and are refused.
    EXPECT_TRUE(reader.read(nestedInServer(60), &error)) << error;
    EXPECT_FALSE(reader.read(nestedInServer(61), &error));
    EXPECT_EQ(error, "nested deeper than 64 levels");
    // Even 200000 levels are refused with the same message as one level too many.
    EXPECT_FALSE(reader.read(answer(std::string(200000, '[') + std::string(200000, ']')), &error));
    EXPECT_EQ(error, "nested deeper than 64 levels");

    std::string huge = answer("[" + serverText("a") + "]");
    // Padding with spaces past kMaxCatalogueBytes keeps the text valid JSON, so only the size
    // bound can refuse it.
    huge.resize(ServersQuery::kMaxCatalogueBytes + 1, ' ');
    EXPECT_FALSE(reader.read(huge, &error));
    EXPECT_EQ(error, "larger than 67108864 bytes");

    // Text that is not JSON is refused as by the bounded parse, also after a failing server.
    for (const std::string& text : {answer("[" + serverText("a")), answer("[null,{\"id\":}]")}) {
        std::string parseError;
        // parseJson gives the message expected for each text, and the reader must report that very
        // message, even when the fault comes after a null server that would fail conversion on its
        // own.
        EXPECT_FALSE(parseJson(text, &parseError));
        EXPECT_FALSE(reader.read(text, &error));
        EXPECT_EQ(error, parseError);
    }
}

} // namespace
} // namespace hv
