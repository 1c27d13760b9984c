/*
 * Exercises the GraphQL decoding layer. Checking a "data" object against an operation's selection
 * set converts scalars in place, drops unselected keys, and reports the first failure with its
 * kind and dotted path. The server helper builds one valid server object, which cases alter key by
 * key. The tests cover nulls, failure kinds, scalar coercions, catch-all enums, the Json scalar,
 * record constructors, and setters on a server record that packs its texts. A final test checks
 * that reading an answer while decoding list objects as they arrive ends exactly as parsing the
 * whole answer and decoding it afterwards.
 */
#include "DecodeRecord.h"
#include "api/CurrentIpQuery.h"
#include "api/GraphQLCatchAllEnum.h"
#include "api/GraphQLDecoder.h"
#include "api/GraphQLResult.h"
#include "api/RequestDetailsMutation.h"
#include "api/ServersQuery.h"
#include "common/Json.h"

#include <array>
#include <gtest/gtest.h>

namespace hv {
namespace {

using nlohmann::json;

// Returns a server object matching ServersQuery's selections. An object override for an object key
// changes only the inner keys it names, so {{"datacenter", {{"state", "CA"}}}} keeps the other
// datacenter fields. Any other override replaces the key outright, null included.
json server(json overrides = json::object()) {
    json s = {{"__typename", "HvVpnServer"},
              {"id", "srv-1"},
              {"publicKey", "pk"},
              {"endpointIp", "10.0.0.1"},
              {"dns", {{"default", "10.64.0.1"}}},
              {"status", "online"},
              {"datacenter",
               {{"__typename", "HvVpnDatacenter"},
                {"name", "Frankfurt 1"},
                {"country", "DE"},
                {"countryName", "Germany"},
                {"state", nullptr},
                {"city", "Frankfurt"},
                {"distance", 12.5}}}};
    // Plain assignment (not a merge patch), so an override can set null.
    for (auto& [key, value] : overrides.items()) {
        // Indexing a missing key inserts null, which is not an object, so a new key such as
        // "extra" is simply added.
        if (value.is_object() && s[key].is_object())
            for (auto& [inner, v] : value.items())
                s[key][inner] = v;
        else
            s[key] = value;
    }
    return s;
}

TEST(GraphQLDecoding, ServerListKeepsOrderAndFieldsAndDropsUnselectedKeys) {
    // "extra" is outside the selection set and must not survive decoding.
    auto second = server({{"id", "srv-2"}, {"extra", "not selected"}});
    auto data = decode<ServersQuery::Data>(json{{"servers", {server(), second}}});
    ASSERT_TRUE(data);
    auto servers = data->servers();
    ASSERT_TRUE(servers);
    ASSERT_EQ(servers->size(), 2u);
    EXPECT_EQ((*servers)[0].id(), "srv-1");
    EXPECT_EQ((*servers)[1].id(), "srv-2");
    // Nothing of the unselected key is kept.
    const ServersQuery::Data::Server expected(
        "srv-2", "pk", "10.0.0.1", Json::fromText(R"({"default":"10.64.0.1"})"), "online",
        ServersQuery::Data::Server::Datacenter("Frankfurt 1", "DE", "Germany", std::nullopt, "Frankfurt",
                                               12.5));
    // Equality with a record built from its fields alone shows that the unselected key left no
    // trace in the stored map.
    EXPECT_EQ((*servers)[1], expected);
    auto dc = (*servers)[0].datacenter();
    ASSERT_TRUE(dc);
    EXPECT_EQ(dc->country(), "DE");
    // A JSON null for a nullable field reads as nullopt.
    EXPECT_EQ(dc->state(), std::nullopt);
    EXPECT_EQ(dc->distance(), 12.5);
}

TEST(GraphQLDecoding, NullsWhereOptionalReadAsAbsent) {
    // A null nullable list decodes successfully and reads as absent, which differs from the empty
    // list below.
    auto nullList = decode<ServersQuery::Data>(json{{"servers", nullptr}});
    ASSERT_TRUE(nullList);
    EXPECT_FALSE(nullList->servers());

    auto empty = decode<ServersQuery::Data>(json{{"servers", json::array()}});
    ASSERT_TRUE(empty && empty->servers());
    EXPECT_TRUE(empty->servers()->empty());

    auto noDc = decode<ServersQuery::Data>(json{{"servers", {server({{"datacenter", nullptr}})}}});
    ASSERT_TRUE(noDc);
    EXPECT_FALSE(noDc->servers()->at(0).datacenter());

    auto noDistance = decode<ServersQuery::Data>(
        json{{"servers", {server({{"datacenter", {{"distance", nullptr}, {"state", "CA"}}}})}}});
    ASSERT_TRUE(noDistance);
    auto dc = noDistance->servers()->at(0).datacenter();
    EXPECT_EQ(dc->distance(), std::nullopt);
    EXPECT_EQ(dc->state(), "CA");

    // A nullable root object that is null still gives a successful decode.
    auto grant = decode<RequestDetailsMutation::Data>(json{{"requestDetails", nullptr}});
    ASSERT_TRUE(grant);
    EXPECT_FALSE(grant->requestDetails());
    auto serverless = decode<RequestDetailsMutation::Data>(json{
        {"requestDetails", {{"__typename", "HvVpnAccess"}, {"tunnelIp", "10.8.0.2"}, {"server", nullptr}}}});
    ASSERT_TRUE(serverless && serverless->requestDetails());
    EXPECT_EQ(serverless->requestDetails()->tunnelIp(), "10.8.0.2");
    // A null nested server reads as absent without failing its parent.
    EXPECT_FALSE(serverless->requestDetails()->server());
}

// Each way an answer can be wrong fails the whole answer, naming where and why.
TEST(GraphQLDecoding, FailureKinds) {
    using K = gql::DecodingError::Kind;
    // The key is removed rather than set to null, which fails with MissingValue even though the
    // field is nullable.
    json missingState = server();
    missingState["datacenter"].erase("state");
    json missingTypename = server();
    missingTypename.erase("__typename");
    struct Case {
        const char* name;
        json servers;
        K kind;
        const char* path;
    } cases[] = {
        {"optional key absent", {server(), missingState}, K::MissingValue, "servers.1.datacenter.state"},
        {"__typename absent", {missingTypename}, K::MissingValue, "servers.0.__typename"},
        {"null id", {server({{"id", nullptr}})}, K::NullValue, "servers.0.id"},
        {"null server in list", {server(), nullptr}, K::NullValue, "servers.1"},
        {"dns as string",
         {server({{"dns", "{\"default\":\"1.1.1.1\"}"}})},
         K::CouldNotConvert,
         "servers.0.dns"},
        {"dns as array", {server({{"dns", json::array({"1.1.1.1"})}})}, K::CouldNotConvert, "servers.0.dns"},
        {"dns null", {server({{"dns", nullptr}})}, K::NullValue, "servers.0.dns"},
        {"distance as text",
         {server({{"datacenter", {{"distance", "12.5"}}}})},
         K::CouldNotConvert,
         "servers.0.datacenter.distance"},
        {"text given a float", {server({{"status", 1.5}})}, K::CouldNotConvert, "servers.0.status"},
        {"text given a Boolean", {server({{"status", true}})}, K::CouldNotConvert, "servers.0.status"},
        {"object given a text", {server({{"datacenter", "DE"}})}, K::CouldNotConvert, "servers.0.datacenter"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::optional<gql::DecodingError> error;
        // Every case must fail the whole decode and fill in the error.
        EXPECT_FALSE(decode<ServersQuery::Data>(json{{"servers", c.servers}}, &error));
        ASSERT_TRUE(error);
        EXPECT_EQ(error->kind, c.kind);
        // Keys and list indices are joined with dots; for example, servers.1.datacenter.state
        // points into the second server.
        EXPECT_EQ(error->pathText(), c.path);
    }
    std::optional<gql::DecodingError> error;
    // A string where a list is selected cannot be converted, and an absent root key counts as
    // missing.
    EXPECT_FALSE(decode<ServersQuery::Data>(json{{"servers", "none"}}, &error));
    EXPECT_EQ(error->kind, K::CouldNotConvert);
    EXPECT_FALSE(decode<ServersQuery::Data>(json::object(), &error));
    EXPECT_EQ(error->kind, K::MissingValue);
}

TEST(GraphQLDecoding, ScalarConversions) {
    // A field outside this client's operations, to reach every scalar kind.
    static const gql::SelectionSet selection{
        gql::Field{"text", gql::nonNull(gql::string())},
        gql::Field{"count", gql::nonNull(gql::integer())},
        gql::Field{"ratio", gql::nonNull(gql::floating())},
        gql::Field{"flag", gql::nonNull(gql::boolean())},
        gql::Field{"state", gql::nonNull(gql::enumeration())},
    };
    // "ratio" is given the integer 2 to show below that a float field accepts it.
    json base = {{"text", "a"}, {"count", 3}, {"ratio", 2}, {"flag", false}, {"state", "active"}};

    json ok = base;
    // A value too large for 32 bits shows the conversion to text keeps every digit.
    ok["text"] = 12345678901234;
    ok["state"] = -3;
    // decodeInPlace returns no error on success and rewrites the map it is given.
    ASSERT_FALSE(gql::decodeInPlace(selection, ok));
    EXPECT_EQ(ok["text"], "12345678901234"); // an integer becomes its decimal digits
    EXPECT_EQ(ok["state"], "-3");            // an enumeration's too
    // The integer 2 is stored back as a float.
    EXPECT_TRUE(ok["ratio"].is_number_float());

    struct Case {
        const char* key;
        json value;
    } bad[] = {{"count", "3"},   {"count", 3.5}, {"ratio", "2.0"}, {"flag", 0},
               {"flag", "true"}, {"state", 1.5}, {"state", true}};
    // No loose coercion is allowed: text to number, a fraction to integer, a number or text to
    // Boolean, and a float or Boolean to an enumeration all fail. Each error carries the offending
    // value unchanged.
    for (const auto& c : bad) {
        SCOPED_TRACE(c.key + (" = " + c.value.dump()));
        json answer = base;
        answer[c.key] = c.value;
        auto error = gql::decodeInPlace(selection, answer);
        ASSERT_TRUE(error);
        EXPECT_EQ(error->kind, gql::DecodingError::Kind::CouldNotConvert);
        EXPECT_EQ(error->value, c.value);
    }
}

enum class Plan { Monthly, Yearly };
// Lists each Plan case with its raw text. The pointer parameter only selects this overload for
// Plan; its value is not used.
constexpr auto catchAllEnumCases(Plan*) {
    return std::array<std::pair<Plan, std::string_view>, 2>{
        {{Plan::Monthly, "monthly"}, {Plan::Yearly, "yearly"}}};
}

TEST(GraphQLDecoding, EnumKeepsUnknownText) {
    auto known = GraphQLCatchAllEnum<Plan>::fromRawValue("yearly");
    EXPECT_EQ(known, Plan::Yearly);
    auto unknown = GraphQLCatchAllEnum<Plan>::fromRawValue("lifetime");
    // Text outside the case table is kept as-is instead of failing.
    EXPECT_TRUE(unknown.isUnknown());
    EXPECT_EQ(unknown.rawValue(), "lifetime");
    EXPECT_EQ(GraphQLCatchAllEnum<Plan>(Plan::Monthly).rawValue(), "monthly");
}

TEST(GraphQLDecoding, JsonScalarIsCompactTextAndEncodesAsString) {
    // The dns value is then replaced with text full of whitespace, to show that the stored form is
    // compacted.
    auto parsed = json::parse("{\"servers\": [" + server().dump() + "]}");
    parsed["servers"][0]["dns"] =
        json::parse("{\n  \"default\" : \"10.64.0.1\",\n  \"nested\": [1, null]\n}");
    auto data = decode<ServersQuery::Data>(parsed);
    ASSERT_TRUE(data);
    auto dns = data->servers()->at(0).dns();
    ASSERT_TRUE(dns.jsonVal());
    EXPECT_EQ(*dns.jsonVal(), R"({"default":"10.64.0.1","nested":[1,null]})");
    // Encoding a Json value gives a JSON string holding the compact text, not the object itself.
    EXPECT_EQ(dns.jsonValue(), json(*dns.jsonVal()));

    // Only objects are accepted as a Json value; text, arrays and null are refused.
    EXPECT_FALSE(Json::fromJsonValue("text"));
    EXPECT_FALSE(Json::fromJsonValue(json::array()));
    EXPECT_FALSE(Json::fromJsonValue(nullptr));
    // A default Json has no text, and it encodes as null.
    EXPECT_FALSE(Json().jsonVal());
    EXPECT_TRUE(Json().jsonValue().is_null());
}

TEST(GraphQLRecords, MemberwiseConstructorsStoreTypenameAndAbsentAsNull) {
    // Passing nullopt for the datacenter stores null, and __typename is filled in by the
    // constructor.
    ServersQuery::Data::Server s("id", "pk", "1.2.3.4", Json::fromText("{}"), "up", std::nullopt);
    EXPECT_EQ(s.typeName(), "HvVpnServer");
    EXPECT_FALSE(s.datacenter());

    CurrentIpQuery::Data::CurrentIp ip("1.2.3.4", "DE", "Germany", "Berlin", "Berlin", "BE", "", "", "10115",
                                       52.5, 13.4, "ISP", true);
    CurrentIpQuery::Data ipData(ip);
    // Root records of queries and mutations carry "_Query" and "_Mutation" as their typename.
    EXPECT_EQ(ipData.resultMap()["__typename"], "_Query");
    EXPECT_EQ(ipData.currentIp().countryName(), "Germany");
    EXPECT_TRUE(ipData.currentIp().isSecure());

    RequestDetailsMutation::Data grant(std::nullopt);
    EXPECT_EQ(grant.resultMap()["__typename"], "_Mutation");
    EXPECT_TRUE(grant.resultMap()["requestDetails"].is_null());
}

// A record with a list of scalars, as account records have.
class Tagged : public GraphQLRecord {
public:
    Tagged(gql::FromResultMap tag, nlohmann::json map) : GraphQLRecord(tag, std::move(map)) {}
    static const gql::SelectionSet& selections() {
        static const gql::SelectionSet s{gql::Field{"tags", gql::list(gql::string())}};
        return s;
    }
    // optionalScalarList gives nothing for an absent or null list, and one optional per element
    // otherwise.
    auto tags() const { return optionalScalarList<std::string>("tags"); }
};

TEST(GraphQLRecords, ScalarListsKeepNullElements) {
    // The integer 7 becomes "7", because the list's elements are strings.
    json map = {{"tags", {"a", nullptr, 7}}};
    ASSERT_FALSE(gql::decodeInPlace(Tagged::selections(), map));
    auto tags = Tagged(gql::fromResultMap, map).tags();
    ASSERT_TRUE(tags);
    EXPECT_EQ(*tags, (std::vector<std::optional<std::string>>{"a", std::nullopt, "7"}));
}

TEST(GraphQLRecords, UncheckedMapReadsEmptyValuesWithoutCrashing) {
    // A map that was never checked, here an array instead of an object, reads empty or false
    // defaults.
    CurrentIpQuery::Data d(gql::fromResultMap, json::array());
    EXPECT_EQ(d.currentIp().ip(), "");
    EXPECT_FALSE(d.currentIp().isSecure());
}

// A server keeps all its texts in one buffer: whatever is set, in whatever order, each reader reads
// back its own field, the index's place reads what the readers read, and equal records compare equal.
TEST(GraphQLRecords, AServerReadsBackEachFieldWhateverIsSetAndInWhichOrder) {
    using Server = ServersQuery::Data::Server;
    using Datacenter = Server::Datacenter;
    const Datacenter newYork("dc", "US", "United States", "NY", "New York", 12.5);
    const Datacenter stateless("Frankfurt 1", "DE", "Germany", std::nullopt, "Frankfurt", std::nullopt);

    Server server("s1", "pk", "1.2.3.4", Json::fromText("{}"), "online", newYork);
    EXPECT_EQ(server.datacenter(), newYork);
    // Longer and shorter texts, first, middle and last, each leaving the others as they were.
    server.setStatus("a status longer than any text before it");
    server.setId("");
    server.setTypeName("HvVpnServerV2");
    server.setEndpointIp("2001:db8::1");
    // An empty Json clears dns, so jsonVal reads nothing back.
    server.setDns(Json());
    EXPECT_EQ(server.typeName(), "HvVpnServerV2");
    EXPECT_EQ(server.id(), "");
    EXPECT_EQ(server.publicKey(), "pk");
    EXPECT_EQ(server.endpointIp(), "2001:db8::1");
    EXPECT_FALSE(server.dns().jsonVal());
    EXPECT_EQ(server.status(), "a status longer than any text before it");
    EXPECT_EQ(server.datacenter(), newYork);

    const struct {
        const char* name;
        std::optional<Datacenter> datacenter;
    } cases[] = {{"with a state and a distance", newYork},
                 {"no state, no distance", stateless},
                 {"none", std::nullopt}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        server.setDatacenter(c.datacenter);
        EXPECT_EQ(server.datacenter(), c.datacenter);
        EXPECT_EQ(server.status(), "a status longer than any text before it");
        // place() is an index view whose fields must match what the record's own readers return.
        const auto place = server.place();
        EXPECT_EQ(place.id, server.id());
        ASSERT_EQ(place.hasDatacenter, c.datacenter.has_value());
        if (!c.datacenter)
            continue;
        EXPECT_EQ(place.country, c.datacenter->country());
        EXPECT_EQ(place.countryName, c.datacenter->countryName());
        // place.state is copied into an optional string before being compared with the record's
        // state.
        EXPECT_EQ(place.state ? std::optional<std::string>(*place.state) : std::nullopt,
                  c.datacenter->state());
        EXPECT_EQ(place.distance, c.datacenter->distance());
    }

    // What was once set and then taken away leaves nothing that tells the records apart.
    Server plain("s1", "pk", "1.2.3.4", Json(), "up", std::nullopt);
    // Here dns and the datacenter are set first and cleared later, to check that no leftover bytes
    // affect equality.
    Server changed("s1", "pk", "1.2.3.4", Json::fromText(R"({"a":1})"), "up", newYork);
    changed.setDatacenter(std::nullopt);
    changed.setDns(Json());
    EXPECT_EQ(changed, plain);
    plain.setDatacenter(stateless);
    // Setting a datacenter on only one record makes the two differ again.
    EXPECT_NE(changed, plain);
}

// Reading an answer decodes each object of a list as soon as it has been read. Whatever the answer,
// the outcome must be the one of decoding it whole afterwards: the same result maps (a `Json` value
// converted once, not twice; unselected keys gone), and for a failing answer the failure met first
// in selection order, not the first list object that failed.
struct Part {
    static const gql::SelectionSet& selections() {
        static const gql::SelectionSet s{gql::Field{"meta", gql::nonNull(gql::json())}};
        return s;
    }
};
// Each item nests a list of non-null Part objects, so a failing Part fails its Item.
struct Item {
    static const gql::SelectionSet& selections() {
        static const gql::SelectionSet s{
            gql::Field{"id", gql::nonNull(gql::string())},
            gql::Field{"meta", gql::nonNull(gql::json())},
            gql::Field{"parts", gql::list(gql::nonNull(gql::object(&Part::selections)))},
        };
        return s;
    }
};

TEST(GraphQLAnswerReading, DecodingListObjectsAsTheyAreReadChangesNoOutcome) {
    // grid nests a list of lists of nullable objects, which tests decoding at two list levels.
    static const gql::SelectionSet shelf{
        gql::Field{"label", gql::nonNull(gql::string())},
        gql::Field{"items", gql::list(gql::nonNull(gql::object(&Item::selections)))},
        gql::Field{"grid", gql::list(gql::list(gql::object(&Part::selections)))},
    };
    // The second part carries a key outside the selection set, which must be dropped in both
    // paths.
    const std::string item0 =
        R"({"id":"a","meta":{"x":1},"parts":[{"meta":{"y":[2]}},{"meta":{},"extra":1}]})";
    // The integer id must become text, and a key named data inside an item must not be taken for
    // the answer's own data.
    const std::string item1 = R"({"id":7,"meta":{"data":{"z":3}},"parts":null,"data":{"label":1}})";
    // The null inner element is allowed because grid's objects are nullable; the empty inner list
    // is fine too.
    const std::string grid = R"([[{"meta":{"g":1}},null],[]])";
    auto answer = [&](const std::string& data) { return R"({"errors":null,"data":)" + data + "}"; };
    const struct {
        const char* name;
        std::string text;
    } cases[] = {
        {"everything selected, extra keys, a key named data inside",
         answer(R"({"label":"l","items":[)" + item0 + "," + item1 + R"(],"grid":)" + grid + "}")},
        {"an earlier field fails before a failing list object",
         answer(R"({"items":[)" + item0 + R"(,{"id":"b"}],"grid":null})")},
        {"a list object fails", answer(R"({"label":"l","items":[)" + item0 + R"(,{"id":"b"}],"grid":null})")},
        {"a list object inside a list object fails",
         answer(R"({"label":"l","items":[)" + item0 +
                R"(,{"id":"b","meta":{},"parts":[{"meta":"text"}]}],"grid":null})")},
        {"a null list element", answer(R"({"label":"l","items":[)" + item0 + R"(,null],"grid":null})")},
        {"a list of lists fails late",
         answer(R"({"label":"l","items":[],"grid":[[],[{"meta":{}},{"meta":5}]]})")},
        {"a later field fails after good list objects",
         answer(R"({"label":"l","items":[)" + item0 + R"(],"grid":[[{"meta":{}}],{"meta":{}}]})")},
        {"no data", R"({"data":null,"errors":[{"message":"m"}]})"},
        {"data is a list", R"({"data":[)" + item0 + "]}"},
        {"the answer is a list", "[" + item0 + "]"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Reference outcome: parse all of the text, then decode.
        auto whole = parseGraphQLResult(*parseJson(c.text), shelf);
        // Read while decoding list objects, then finish the result the same way as the reference.
        auto read = readGraphQLAnswer(c.text, shelf);
        ASSERT_TRUE(read);
        auto asRead = parseGraphQLResult(std::move(*read), shelf);
        // Both paths must reach the same variant alternative, error or result.
        ASSERT_EQ(whole.index(), asRead.index());
        if (auto* error = std::get_if<ApiError>(&whole)) {
            EXPECT_EQ(error->kind(), std::get<ApiError>(asRead).kind());
            // Comparing the detail checks that the same first failure in selection order was
            // reported.
            EXPECT_EQ(error->detail(), std::get<ApiError>(asRead).detail());
            continue;
        }
        EXPECT_EQ(std::get<GraphQLResult>(whole).data, std::get<GraphQLResult>(asRead).data);
        EXPECT_EQ(std::get<GraphQLResult>(whole).errors, std::get<GraphQLResult>(asRead).errors);
    }

    // Text that is not JSON, or nested too deeply, is refused as by the bounded parse.
    for (const std::string& text : {answer("{\"label\":"), std::string(100, '[') + std::string(100, ']')}) {
        // The second text nests 100 arrays, to reach the parser's depth limit.
        std::string parseError, readError;
        EXPECT_FALSE(parseJson(text, &parseError));
        EXPECT_FALSE(readGraphQLAnswer(text, shelf, &readError));
        // The streaming reader must report the same message as the bounded parse.
        EXPECT_EQ(readError, parseError);
    }
}

} // namespace
} // namespace hv
