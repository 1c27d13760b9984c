/*
 * Checks three things: that HVConfig keeps the auth token in the secret store across instances,
 * that HVGraphQLServer builds an endpoint from host settings or a custom URL, and that the device
 * audience token is the SHA-256 hex digest of a persisted identifier. Each fixture test gets a
 * fresh settings file in a temporary folder and an in-memory fake secret store. Anything one
 * HVConfig writes is therefore read by the next one built over the same two stores. Free tests
 * cover the device-info timestamp and unique-string helpers and the sign-in operations' documents
 * and variables.
 */
#include "api/AuthenticateMutation.h"
#include "api/CreateUserMutation.h"
#include "api/HVConfig.h"
#include "api/HVDeviceInfo.h"
#include "common/Sha256.h"
#include "platform/SecretStoreFake.h"

#include <chrono>
#include <filesystem>
#include <gtest/gtest.h>
#include <regex>
#include <unistd.h>

namespace hv {
namespace {

namespace fs = std::filesystem;

class ConfigTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id in the folder name keeps concurrent test processes from sharing one
        // settings file.
        dir = fs::temp_directory_path() / ("hv-api-config-" + std::to_string(::getpid()));
        fs::create_directories(dir);
        settings = std::make_unique<SettingsStore>(dir / "settings.json");
    }
    // Removing the folder also removes the settings file, so no later test reads values left by
    // this one.
    void TearDown() override { fs::remove_all(dir); }

    fs::path dir;
    std::unique_ptr<SettingsStore> settings;
    SecretStoreFake secrets;
};

TEST_F(ConfigTest, TokenLivesInTheSecretStoreNeverInSettings) {
    {
        // Built in an inner scope so that the next HVConfig can only see what reached the stores,
        // not what this object held.
        HVConfig config(secrets, *settings);
        EXPECT_FALSE(config.authToken());
        config.setAuthToken("tok-1");
    }
    HVConfig reloaded(secrets, *settings);
    EXPECT_EQ(reloaded.authToken(), "tok-1");
    // The settings file must not receive a copy of the token under the same key.
    EXPECT_FALSE(settings->contains("authToken"));

    reloaded.setAuthToken(""); // an empty token is kept as empty, not removed
    EXPECT_EQ(secrets.get("authToken"), "");
    EXPECT_EQ(HVConfig(secrets, *settings).authToken(), "");

    // Unlike the empty string above, nullopt removes the key from the store altogether.
    reloaded.setAuthToken(std::nullopt);
    EXPECT_FALSE(secrets.contains("authToken"));
    EXPECT_FALSE(HVConfig(secrets, *settings).authToken());

    // A store that refuses keeps the token for this run.
    secrets.failWrites = true;
    // With writes refused, only this instance is checked; the value still reads back from it.
    reloaded.setAuthToken("session-only");
    EXPECT_EQ(reloaded.authToken(), "session-only");
}

TEST_F(ConfigTest, EndpointComesFromSettingsOrCustomUrl) {
    HVConfig config(secrets, *settings);
    EXPECT_EQ(config.server(), HVGraphQLServer::development()); // until the app picks production
    // Nothing is built in: without the host setting there is no endpoint (and no crash).
    EXPECT_TRUE(HVGraphQLServer::production().url(*settings).isEmpty());
    settings->set(HVGraphQLServer::kProductionHostKey, "api.example.net");
    settings->set(HVGraphQLServer::kDevelopmentHostKey, "127.0.0.1:8443");
    EXPECT_EQ(HVGraphQLServer::production().url(*settings).toString(), "https://api.example.net/graphql/v2");
    EXPECT_EQ(HVGraphQLServer::development().url(*settings).toString(), "https://127.0.0.1:8443/graphql/v2");
    // A custom URL is used exactly as given, query string included.
    EXPECT_EQ(HVGraphQLServer::custom("https://h:1/x?y=1").url(*settings).toString(), "https://h:1/x?y=1");
    // Empty, unparsable, relative and host-less inputs each give an empty URL instead of throwing.
    for (const char* bad : {"", "not a url", "/relative/path", "https://"}) {
        SCOPED_TRACE(bad);
        EXPECT_TRUE(HVGraphQLServer::custom(bad).url(*settings).isEmpty());
    }
    // A host that is set but malformed gives an empty URL as well.
    settings->set(HVGraphQLServer::kProductionHostKey, "bad host name");
    EXPECT_TRUE(HVGraphQLServer::production().url(*settings).isEmpty());
}

TEST_F(ConfigTest, DeviceAudienceIsTheDigestOfAStableIdentifier) {
    // The identifier is read from settings only after this first token request, which must have
    // created and stored it.
    auto first = HVJWTToken::defaultToken().token(*settings);
    auto identifier = settings->text(HVDeviceInfo::kUniqueIdentifierKey);
    ASSERT_TRUE(identifier);
    EXPECT_EQ(first, Sha256::hex(*identifier));
    EXPECT_EQ(first.size(), 64u);
    EXPECT_EQ(first.find_first_not_of("0123456789abcdef"), std::string::npos);
    // Ten separators mean eleven fields, the first of them the OS name.
    EXPECT_EQ(std::count(identifier->begin(), identifier->end(), '|'), 10);
    EXPECT_TRUE(identifier->starts_with(HVDeviceInfo::os() + "|")) << *identifier;
    // The time field (second from the end) is milliseconds in fixed notation, never with an exponent.
    const auto nonceAt = identifier->rfind('|');
    // Searching back from just before the last separator finds the one ahead of the time field,
    // and +1 steps past it. For "...|1700000000000.5|n" this yields "1700000000000.5".
    const auto timeAt = identifier->rfind('|', nonceAt - 1) + 1;
    const std::string time = identifier->substr(timeAt, nonceAt - timeAt);
    // Thirteen integer digits cover current epoch milliseconds, and a fractional part is required.
    EXPECT_TRUE(std::regex_match(time, std::regex(R"([0-9]{13}\.[0-9]+)"))) << time;
    const double now =
        std::chrono::duration<double, std::milli>(std::chrono::system_clock::now().time_since_epoch())
            .count();
    // 60,000 ms allows up to a minute between creating the identifier and this check.
    EXPECT_NEAR(std::stod(time), now, 60'000.0);
    EXPECT_EQ(HVJWTToken::defaultToken().token(*settings), first); // stable across requests

    settings->set(HVDeviceInfo::kUniqueIdentifierKey, "any text at all"); // used as it is
    EXPECT_EQ(HVJWTToken::defaultToken().token(*settings), Sha256::hex("any text at all"));
    // A non-text value under the key is not accepted; a new identifier is made and stored as text.
    settings->set(HVDeviceInfo::kUniqueIdentifierKey, std::int64_t{5}); // not a text: made anew
    EXPECT_NE(HVJWTToken::defaultToken().token(*settings), Sha256::hex("any text at all"));
    EXPECT_EQ(settings->kind(HVDeviceInfo::kUniqueIdentifierKey), SettingsStore::Kind::Text);

    // A custom audience is digested directly, with no identifier involved.
    EXPECT_EQ(HVJWTToken::custom("audience").token(*settings), Sha256::hex("audience"));
}

TEST(DeviceInfo, TimeStampAndUniqueStringForms) {
    // A whole number still prints with ".0", and a fraction prints in full without an exponent.
    EXPECT_EQ(HVDeviceInfo::formatMilliseconds(1700000000000.0), "1700000000000.0");
    EXPECT_EQ(HVDeviceInfo::formatMilliseconds(1700000000000.25), "1700000000000.25");
    EXPECT_NE(HVDeviceInfo::globallyUniqueString(), HVDeviceInfo::globallyUniqueString());
}

TEST(SignInOperations, DocumentsAndInputs) {
    // Pinning the document lengths makes any edit to either operation text fail here.
    EXPECT_EQ(AuthenticateMutation::kDocument.size(), 113u);
    EXPECT_EQ(CreateUserMutation::kDocument.size(), 105u);
    EXPECT_TRUE(AuthenticateMutation::kDocument.starts_with(
        "mutation authenticate($user: AuthenticationInput!) {\n"));

    // The three states of the optional token.
    EXPECT_EQ(AuthenticateMutation(AuthenticationInput("a@b.c", "pw")).variables(),
              (nlohmann::json{{"user", {{"email", "a@b.c"}, {"password", "pw"}}}}));
    // An explicit nullptr sends "token": null, whereas the two-argument form above leaves the key
    // out entirely.
    EXPECT_EQ(AuthenticationInput("a", "b", nullptr).jsonValue(),
              (nlohmann::json{{"email", "a"}, {"password", "b"}, {"token", nullptr}}));
    EXPECT_EQ(AuthenticationInput("a", "b", std::string("t")).jsonValue()["token"], "t");
    CreateUserInput input("Ada", "L", "a@b.c", "pw");
    // None (key omitted) and null (key sent as null) are distinct states of the optional token.
    EXPECT_TRUE(input.token().isNone());
    input.setToken(nullptr);
    EXPECT_TRUE(input.token().isNull());
    // Four fields plus the token set to null give five keys.
    EXPECT_EQ(CreateUserMutation(input).variables()["user"].size(), 5u);
}

} // namespace
} // namespace hv
