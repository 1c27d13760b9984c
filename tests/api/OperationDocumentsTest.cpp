/*
 * Pins the GraphQL documents of the servers, currentIp and requestDetails operations. Each case
 * checks the operation name, kind, exact byte length, opening text and closing braces, and that no
 * carriage return or tab appears. A second test checks that requestDetails passes its two
 * arguments as variables untouched, and that the servers query has an empty variables object.
 */
#include "api/CurrentIpQuery.h"
#include "api/RequestDetailsMutation.h"
#include "api/ServersQuery.h"

#include <gtest/gtest.h>

namespace hv {
namespace {

// The service matches documents byte for byte: lengths pin the exact layout (no trailing line feed,
// two-blank indentation).
TEST(OperationDocuments, ExactBytes) {
    struct Case {
        // Held by reference: the operations are the locals declared just below, which outlive the
        // loop.
        const GraphQLOperation& op;
        std::string_view name;
        GraphQLOperationKind kind;
        std::size_t length;
        std::string_view head;
    };
    ServersQuery servers;
    CurrentIpQuery currentIp;
    RequestDetailsMutation details("s", "k");
    const Case cases[] = {
        {servers, "servers", GraphQLOperationKind::Query, 245,
         "query servers @product(key: \"vpn\") {\n  servers {\n"},
        {currentIp, "currentIp", GraphQLOperationKind::Query, 234,
         "query currentIp @product(key: \"vpn\") {\n  currentIp {\n    __typename\n    ip\n"},
        {details, "requestDetails", GraphQLOperationKind::Mutation, 273,
         "mutation requestDetails($serverId: String!, $clientPublicKey: String!) @product(key: \"vpn\") {\n"
         "  requestDetails(server: $serverId, publicKey: $clientPublicKey) {\n"},
    };
    for (const auto& c : cases) {
        // Names the failing operation in the test output, since all three cases share one set of
        // checks.
        SCOPED_TRACE(std::string(c.name));
        EXPECT_EQ(c.op.operationName(), c.name);
        EXPECT_EQ(c.op.kind(), c.kind);
        EXPECT_EQ(c.op.document().size(), c.length);
        EXPECT_TRUE(c.op.document().starts_with(c.head));
        EXPECT_TRUE(c.op.document().ends_with("  }\n}"));
        EXPECT_EQ(c.op.document().find('\r'), std::string_view::npos);
        EXPECT_EQ(c.op.document().find('\t'), std::string_view::npos);
    }
}

TEST(OperationDocuments, RequestDetailsVariablesAreSentUnchanged) {
    // An empty server id and a key with base64 signs and a line feed both come back exactly as
    // given.
    RequestDetailsMutation op("", "abc+/=\n");
    EXPECT_EQ(op.variables(), (nlohmann::json{{"serverId", ""}, {"clientPublicKey", "abc+/=\n"}}));
    EXPECT_EQ(ServersQuery().variables(), nlohmann::json::object());
}

} // namespace
} // namespace hv
