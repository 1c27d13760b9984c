#include "vpn/HVKeyManager.h"

#include "SmallFileSystem.h"
#include "VpnFakes.h"
#include "common/ManualScheduler.h"
#include "common/SettingsStore.h"
#include "platform/SecretStoreFake.h"
#include "platform/SecretStoreFile.h"
#include "vpn/HVKeyStore.h"

#include <cstdlib>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>

namespace hv {
namespace {

using namespace std::chrono_literals;

const std::string privateKey = "yAnz5TF+lXXJte14tji3zlMNq+hd2rYUIgJBgB3fBmk=";
const std::string publicKey = "xTIBA5rboUvnH4htodjb6e697QjLERt1NAB4mZqp8Dg=";
// What HalvernHelper prints: each key keeps the tool's newline inside its quotes.
const std::string genkeyOutput =
    "{\"privateKey\":\"" + privateKey + "\n\",\"publicKey\":\"" + publicKey + "\n\"}\n";

class KeyManager : public ::testing::Test, protected test::KeyManagerOnFakes {
protected:
    std::optional<ApiErrors> renew(const std::string& output, bool always = true,
                                   std::optional<HVError> error = std::nullopt) {
        std::optional<ApiErrors> result{ApiErrors{}};
        bool called = false;
        auto done = [&](const std::optional<ApiErrors>& errors) {
            called = true;
            result = errors;
        };
        always ? keys.reGenerateAndUpdatePublicKey(done) : keys.checkAndUpdatePublicKey(done);
        if (!helper.calls.empty()) {
            EXPECT_EQ(helper.pendingTasks(), std::vector<std::string>{"genkey"});
            helper.answer(output, error);
        }
        EXPECT_TRUE(called);
        return result;
    }
};

TEST_F(KeyManager, RenewalStoresThePrivateKeyAsASecret) {
    EXPECT_TRUE(keys.isPublicKeyExpired()); // nothing stored yet
    EXPECT_EQ(renew(genkeyOutput), std::nullopt);
    EXPECT_EQ(keys.getPrivateKey(), privateKey);
    EXPECT_EQ(keys.getPublicKey(), publicKey);
    EXPECT_EQ(keys.keyGenerationDate(), scheduler.clock().now());
    EXPECT_FALSE(settings.contains("wgPrivateKey")); // never in the settings file
    EXPECT_EQ(secrets.get("wgPrivateKey"), privateKey);
    EXPECT_FALSE(keys.isPublicKeyExpired());

    keys.clearKeys();
    EXPECT_EQ(keys.getPrivateKey(), std::nullopt);
    EXPECT_EQ(keys.getPublicKey(), "");
    EXPECT_EQ(keys.keyGenerationDate(), std::nullopt);
    EXPECT_TRUE(keys.isPublicKeyExpired());
}

TEST_F(KeyManager, UnusableGenkeyAnswersFailAndKeepTheOldPair) {
    ASSERT_EQ(renew(genkeyOutput), std::nullopt);
    const auto date = keys.keyGenerationDate();
    scheduler.advance(1h);
    const std::string otherKey = "aGVsbG8gd29ybGQgaGVsbG8gd29ybGQgaGVsbG8gd28=";
    const std::string answers[] = {
        "",                                      // helper printed nothing
        "HalvernHelper binary is not found",     // the bridge's failure text
        "{}",                                    // no keys at all
        "{\"privateKey\":\"" + otherKey + "\"}", // half a pair
        "{\"privateKey\":\"" + otherKey + "\",\"publicKey\":\"not a key\"}",
        "{\"privateKey\":\"" + otherKey + "\",\"publicKey\":\"" + otherKey + "\"} trailing", // starts with {
    };
    for (const auto& answer : answers) {
        const auto errors = renew(answer);
        ASSERT_TRUE(errors.has_value()) << answer;
        ASSERT_EQ(errors->size(), 1u);
        EXPECT_EQ(errors->front().description(), "Unable to generate keys");
        EXPECT_EQ(keys.getPrivateKey(), privateKey) << answer;
        EXPECT_EQ(keys.getPublicKey(), publicKey);
        EXPECT_EQ(keys.keyGenerationDate(), date);
    }
    // A secret store that cannot take the key fails the renewal before anything else changes.
    secrets.failWrites = true;
    EXPECT_TRUE(
        renew("{\"privateKey\":\"" + otherKey + "\",\"publicKey\":\"" + otherKey + "\"}").has_value());
    EXPECT_EQ(keys.getPublicKey(), publicKey);
}

TEST_F(KeyManager, AHelperThisUserCannotUseIsNamedRatherThanTheKeys) {
    ASSERT_EQ(renew(genkeyOutput), std::nullopt);
    const struct {
        HVError error;
        std::string shown;
    } cases[] = {
        {HVError::create(HelperAnswer::helperMissingCode, "not installed: install the package", "", ""),
         "not installed: install the package"},
        {HVError::create(HelperAnswer::helperNotUsableCode, "join the group halvern", "", ""),
         "join the group halvern"},
        // Any other failure of the bridge is still a key failure.
        {HVError::create(HelperAnswer::launchFailedCode, "cannot start", "", ""), "Unable to generate keys"},
    };
    for (const auto& c : cases) {
        const auto errors = renew(c.error.description, true, c.error);
        ASSERT_TRUE(errors && errors->size() == 1u) << c.shown;
        EXPECT_EQ(errors->front().description(), c.shown);
        EXPECT_EQ(keys.getPublicKey(), publicKey); // the old pair stays
    }
}

// A home whose disk is full cannot keep a new pair: the user is told to free space rather than
// only that no keys could be made, and the old pair stays whole.
TEST(KeyManagerOnAFullDisk, NamesTheFullDiskAndKeepsTheOldPair) {
    TempDir dir;
    const std::filesystem::path small = dir.path / "small";
    const SmallFileSystem disk(small);
    if (!disk.why().empty())
        GTEST_SKIP() << disk.why();
    ::setenv("XDG_DATA_HOME", small.c_str(), 1);
    struct Unset {
        ~Unset() { ::unsetenv("XDG_DATA_HOME"); }
    } unset;

    SettingsStore settings{small / "settings.json"};
    SecretStoreFile secrets{small / "Halvern" / "secrets"};
    ManualScheduler scheduler;
    test::RecordingCrashReporter reporter;
    test::FakeVPNHelper helper{reporter};
    HVKeyManager keys{helper, settings, secrets, scheduler};
    auto renew = [&](const std::string& output) {
        std::optional<ApiErrors> result;
        keys.reGenerateAndUpdatePublicKey([&](const std::optional<ApiErrors>& errors) { result = errors; });
        helper.answer(output);
        return result;
    };
    ASSERT_EQ(renew(genkeyOutput), std::nullopt);

    {
        std::ofstream fill(small / "fill", std::ios::binary);
        const std::string block(4096, 'x');
        while (fill.write(block.data(), static_cast<std::streamsize>(block.size())) && fill.flush()) {
        }
    }
    const std::string otherKey = "aGVsbG8gd29ybGQgaGVsbG8gd29ybGQgaGVsbG8gd28=";
    const auto errors = renew("{\"privateKey\":\"" + otherKey + "\",\"publicKey\":\"" + publicKey + "\"}");
    ASSERT_TRUE(errors && errors->size() == 1u);
    EXPECT_EQ(errors->front().description(),
              "Unable to generate keys: the disk that holds your home folder is full. Free some disk space "
              "and try again.");
    EXPECT_EQ(keys.getPrivateKey(), privateKey);
    EXPECT_EQ(keys.getPublicKey(), publicKey);
}

TEST(HVKeyStore, ParsesTheToolsOutput) {
    const std::string pair = "{\"privateKey\":\"" + privateKey + "\",\"publicKey\":\"" + publicKey + "\"}";
    const struct {
        std::string output;
        bool decodes;
    } cases[] = {
        {genkeyOutput, true},
        {"warning: something\n" + pair + "\nmore text", true}, // text around the object is dropped
        {pair + " trailing", false},                           // starts with { : taken unchanged
        {"no braces at all", false},
        {"{ unterminated", false},
        {"", false},
    };
    for (const auto& c : cases) {
        const auto keys = HVKeyStore::parseGenkeyOutput(c.output);
        EXPECT_EQ(keys.has_value(), c.decodes) << c.output;
        if (keys && c.decodes) {
            EXPECT_EQ(keys->privateKey, privateKey);
            EXPECT_EQ(keys->publicKey, publicKey);
        }
    }
}

TEST_F(KeyManager, SevenWholeDaysExpireAKey) {
    ASSERT_EQ(renew(genkeyOutput), std::nullopt);
    scheduler.manualClock().advance(6 * 24h + 23h);
    EXPECT_FALSE(keys.isPublicKeyExpired());
    EXPECT_EQ(renew("unused", false), std::nullopt); // fresh: no genkey
    scheduler.manualClock().advance(1h);
    EXPECT_TRUE(keys.isPublicKeyExpired());

    // An expired key, or a fresh date with an empty public key, is renewed before use.
    EXPECT_EQ(renew(genkeyOutput, false), std::nullopt);
    EXPECT_FALSE(keys.isPublicKeyExpired());
    settings.set("wgPublicKey", "");
    EXPECT_EQ(renew(genkeyOutput, false), std::nullopt);
    EXPECT_EQ(keys.getPublicKey(), publicKey);
}

// Each read of the Secret Service is a D-Bus round trip on the main thread, and a connect asks for
// the key at its check, its tunnel grant and its configuration: the store is read once, and again
// only after the pair changed.
TEST_F(KeyManager, ThePrivateKeyIsReadFromTheStoreOncePerPair) {
    ASSERT_EQ(renew(genkeyOutput), std::nullopt);
    secrets.reads = 0;
    for (int step = 0; step < 3; ++step) {
        EXPECT_EQ(renew(genkeyOutput, false), std::nullopt); // a fresh pair: checked, not renewed
        EXPECT_EQ(keys.getPrivateKey(), privateKey);
    }
    EXPECT_EQ(secrets.reads, 1);

    const std::string otherKey = "aGVsbG8gd29ybGQgaGVsbG8gd29ybGQgaGVsbG8gd28=";
    ASSERT_EQ(renew("{\"privateKey\":\"" + otherKey + "\",\"publicKey\":\"" + otherKey + "\"}"),
              std::nullopt);
    EXPECT_EQ(keys.getPrivateKey(), otherKey);
    keys.clearKeys();
    EXPECT_EQ(keys.getPrivateKey(), std::nullopt);
}

// With the private key lost but the public one still stored, the check used to pass: the service
// then registered the stale public key while the tunnel brought up a new pair it did not know.
TEST_F(KeyManager, AFreshPairWithEitherHalfMissingIsRenewedBeforeUse) {
    const struct {
        const char* name;
        std::function<void()> lose;
    } cases[] = {
        {"private key missing", [this] { secrets.remove("wgPrivateKey"); }},
        {"private key empty", [this] { secrets.set("wgPrivateKey", ""); }},
        {"public key missing", [this] { settings.remove("wgPublicKey"); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(renew(genkeyOutput), std::nullopt);
        scheduler.manualClock().advance(1h);
        c.lose();
        std::optional<ApiErrors> result{ApiErrors{}};
        keys.checkAndUpdatePublicKey([&](const std::optional<ApiErrors>& errors) { result = errors; });
        ASSERT_EQ(helper.pendingTasks(), std::vector<std::string>{"genkey"});
        helper.answer(genkeyOutput);
        EXPECT_EQ(result, std::nullopt);
        EXPECT_EQ(keys.getPrivateKey(), privateKey);
        EXPECT_EQ(keys.getPublicKey(), publicKey);
        EXPECT_EQ(keys.keyGenerationDate(), scheduler.clock().now());
    }
}

// Checks and renewals asked for while a renewal is under way wait for it: one genkey, one pair, and
// every caller gets that renewal's answer, so none of them can register a key another one replaces.
TEST_F(KeyManager, EveryoneAskingDuringARenewalGetsThatRenewalsPair) {
    ASSERT_EQ(renew(genkeyOutput), std::nullopt); // a fresh pair: a check alone would not renew
    const std::string otherKey = "aGVsbG8gd29ybGQgaGVsbG8gd29ybGQgaGVsbG8gd28=";
    const struct {
        const char* name;
        std::string answer;
        std::optional<std::string> error; // what every caller gets
        std::string storedPublicKey;
    } cases[] = {
        {"new pair", "{\"privateKey\":\"" + otherKey + "\",\"publicKey\":\"" + otherKey + "\"}", std::nullopt,
         otherKey},
        {"genkey fails", "", "Unable to generate keys", otherKey},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::optional<ApiErrors>> answers;
        auto record = [&](const std::optional<ApiErrors>& errors) { answers.push_back(errors); };
        keys.reGenerateAndUpdatePublicKey(record); // the key page's "regenerate"
        keys.checkAndUpdatePublicKey(record);      // a connect
        keys.reGenerateAndUpdatePublicKey(record); // the catalogue finding no servers
        keys.checkAndUpdatePublicKey(nullptr);
        ASSERT_EQ(helper.pendingTasks(), std::vector<std::string>{"genkey"});
        EXPECT_TRUE(answers.empty());
        helper.answer(c.answer);
        ASSERT_EQ(answers.size(), 3u);
        for (const auto& a : answers) {
            if (c.error) {
                ASSERT_TRUE(a.has_value());
                EXPECT_EQ(a->front().description(), *c.error);
            } else {
                EXPECT_EQ(a, std::nullopt);
            }
        }
        EXPECT_EQ(keys.getPublicKey(), c.storedPublicKey);
        EXPECT_TRUE(helper.calls.empty());
    }
    // Once it is over, the next renewal runs a genkey of its own.
    keys.reGenerateAndUpdatePublicKey(nullptr);
    EXPECT_EQ(helper.pendingTasks(), std::vector<std::string>{"genkey"});
}

// The hourly renewal drives the connection by the controller's own commands: down, a new pair, up
// again. It used to toggle twice, 3 s apart, so the second toggle cancelled or undid a connect or
// disconnect the user asked for meanwhile, or did nothing and left the user disconnected.
TEST_F(KeyManager, HourlyRenewalLeavesTheConnectionAsTheUserLastAskedForIt) {
    // The connection as the renewal sees it: its status, the commands asked of it, and the disconnect
    // it was asked for, answered by the test.
    struct Connection {
        TunnelStatus status = TunnelStatus::active;
        std::uint64_t commands = 0;
        HVErrorsCompletion disconnectAnswer;
        std::vector<std::string> events;
    };
    enum class Meanwhile { nothing, userConnects, userConnectsAndDisconnects };
    const struct {
        const char* name;
        TunnelStatus before;
        bool downLeavesTunnelUp;
        Meanwhile meanwhile; // while the pair is made
        bool genkeyWorks;
        std::vector<std::string> events;
        bool renewed;
    } cases[] = {
        {"active", TunnelStatus::active, false, Meanwhile::nothing, true, {"disconnect", "connect"}, true},
        {"active, the user connects meanwhile",
         TunnelStatus::active,
         false,
         Meanwhile::userConnects,
         true,
         {"disconnect"},
         true},
        {"active, the user connects and disconnects meanwhile",
         TunnelStatus::active,
         false,
         Meanwhile::userConnectsAndDisconnects,
         true,
         {"disconnect"},
         true},
        {"active, a down that leaves the tunnel up",
         TunnelStatus::active,
         true,
         Meanwhile::nothing,
         true,
         {"disconnect"},
         false},
        {"active, no pair can be made",
         TunnelStatus::active,
         false,
         Meanwhile::nothing,
         false,
         {"disconnect", "alert Public Key Generation Error"},
         false},
        {"inactive", TunnelStatus::inactive, false, Meanwhile::nothing, true, {}, true},
        {"connecting", TunnelStatus::activating, false, Meanwhile::nothing, true, {}, false},
        {"disconnecting", TunnelStatus::waiting, false, Meanwhile::nothing, true, {}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::KeyManagerOnFakes world;
        Connection connection;
        connection.status = c.before;
        world.keys.setCoordinator({
            [] { return true; },
            [&] { return connection.status; },
            [&] {
                connection.events.push_back("connect");
                ++connection.commands;
            },
            [&](HVErrorsCompletion done) {
                connection.events.push_back("disconnect");
                ++connection.commands;
                connection.status = TunnelStatus::waiting;
                connection.disconnectAnswer = std::move(done);
            },
            [&] { return connection.commands; },
            [&](const std::string& title, const ApiErrors&) {
                connection.events.push_back("alert " + title);
            },
        });
        world.settings.set(HVKeyManager::generatedDateKey, world.scheduler.clock().now() - 7 * 24h);

        world.scheduler.advance(HVKeyManager::expiryCheckInterval);
        if (connection.disconnectAnswer) {
            EXPECT_TRUE(world.helper.calls.empty()) << "a new pair only once the tunnel is down";
            connection.status = c.downLeavesTunnelUp ? TunnelStatus::active : TunnelStatus::inactive;
            std::exchange(connection.disconnectAnswer, nullptr)(std::nullopt);
        }
        if (!world.helper.calls.empty()) {
            ASSERT_EQ(world.helper.pendingTasks(), std::vector<std::string>{"genkey"});
            if (c.meanwhile != Meanwhile::nothing) {
                ++connection.commands;
                connection.status = TunnelStatus::activating;
            }
            if (c.meanwhile == Meanwhile::userConnectsAndDisconnects) {
                ++connection.commands;
                connection.status = TunnelStatus::inactive;
            }
            world.helper.answer(c.genkeyWorks ? genkeyOutput : "");
        }
        EXPECT_TRUE(world.helper.calls.empty());
        EXPECT_EQ(connection.events, c.events);
        EXPECT_EQ(world.keys.isPublicKeyExpired(), !c.renewed);

        // The next hour finds a fresh key, or tries again, once.
        connection.events.clear();
        connection.status = TunnelStatus::inactive;
        world.scheduler.advance(HVKeyManager::expiryCheckInterval);
        EXPECT_EQ(world.helper.calls.size(), c.renewed ? 0u : 1u);
    }
}

} // namespace
} // namespace hv
