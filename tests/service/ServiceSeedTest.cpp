/*
 * Tests how the service binary treats its JSON seed file. defaultSeed loads the fixture's default
 * seed, and each test spoils or reshapes a copy written into a temporary directory. It then runs
 * the binary directly through runCommand, or through a ServiceFixture. A bad seed must end with
 * exit status 2 and a message naming the field path, without the ready marker; a good seed is
 * checked through GraphQL answers.
 */
#include "Command.h"
#include "Crypto.h"
#include "ServiceFixture.h"
#include "TempDir.h"

#include <fstream>
#include <functional>
#include <gtest/gtest.h>

namespace {

using hv::service::sha256Hex;
using hv::testing::ServiceFixture;
using hv::testing::ServiceFixtureOptions;
using nlohmann::json;

// Parsed anew on each call, so one case's spoiling never carries into the next.
json defaultSeed() {
    std::ifstream in(ServiceFixture::defaultSeed());
    return json::parse(in);
}

TEST(ServiceSeed, BadSeedIsRefusedNamingTheField) {
    struct Case {
        std::string expected; // text the message must hold
        std::function<void(json&)> spoil;
    };
    // Each case spoils exactly one field, and its text is the dotted, indexed path the service
    // must report, followed by the reason where one is given.
    const std::vector<Case> cases = {
        {"accounts[0].email: missing", [](json& s) { s["accounts"][0].erase("email"); }},
        {"accounts[1].account.usage.vpn.available: expected a boolean",
         [](json& s) { s["accounts"][1]["account"]["usage"]["vpn"]["available"] = "yes"; }},
        {"accounts[1].email: duplicate", [](json& s) { s["accounts"][1]["email"] = "ADA@example.org"; }},
        {"servers[2].dns.default: expected a string", [](json& s) { s["servers"][2]["dns"]["default"] = 1; }},
        {"servers[0].datacenter.state: missing",
         [](json& s) { s["servers"][0]["datacenter"].erase("state"); }},
        {"servers[3].id: duplicate", [](json& s) { s["servers"][3]["id"] = s["servers"][0]["id"]; }},
        {"servers[0].privateKey", [](json& s) { s["servers"][0]["privateKey"] = "not a key"; }},
        {"currentIp.isSecure: missing", [](json& s) { s["currentIp"].erase("isSecure"); }},
        {"apps[0].package: names no package", [](json& s) { s["apps"][0]["package"] = "nope.pkg"; }},
        {"packages[0].name: must be a plain file name",
         [](json& s) { s["packages"][0]["name"] = "../x.pkg"; }},
        {"packages[2].built: must be a plain package name",
         [](json& s) { s["packages"][2]["built"] = "../halvern_1.2.0"; }},
        {"crashIntake.publicKey: must not be empty", [](json& s) { s["crashIntake"]["publicKey"] = ""; }},
    };
    TempDir temp;
    const std::string dir = temp.path.string();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expected);
        json seed = defaultSeed();
        c.spoil(seed);
        // The same seed.json is overwritten for each case, and every run shares one state
        // directory.
        std::ofstream(dir + "/seed.json") << seed.dump();
        auto r = hv::service::runCommand(
            {ServiceFixture::serviceBinary(), "--seed", dir + "/seed.json", "--state-dir", dir + "/state"});
        // Exit status 2 together with the missing ready marker shows the seed was refused before
        // the service began serving.
        EXPECT_EQ(r.status, 2);
        EXPECT_NE(r.output.find(c.expected), std::string::npos) << r.output;
        EXPECT_EQ(r.output.find("HALVERN_SERVICE_READY"), std::string::npos);
    }
}

// Reduces the seed to one server with a null datacenter and one app whose package comes from
// package.bin beside seed.json.
TEST(ServiceSeed, ASeedOfOurOwnIsServed) {
    TempDir temp;
    const std::string dir = temp.path.string();
    json seed = defaultSeed();
    seed["servers"] = json::array({seed["servers"][0]});
    seed["servers"][0]["datacenter"] = nullptr;
    std::ofstream(dir + "/package.bin") << "package from a file";
    seed["packages"] = json::array({{{"name", "Halvern-2.0.pkg"}, {"file", "package.bin"}}});
    seed["apps"] = json::array({seed["apps"][0]});
    seed["apps"][0]["package"] = "Halvern-2.0.pkg";
    std::ofstream(dir + "/seed.json") << seed.dump();
    {
        // The inner scope stops the fixture before TempDir removes the directory it reads.
        ServiceFixture svc(std::filesystem::path(dir) / "seed.json");
        auto servers =
            svc.graphql("servers", "query servers { servers { id } }", json::object(), svc.signIn())
                .body["data"]["servers"];
        ASSERT_EQ(servers.size(), 1u);
        EXPECT_TRUE(servers[0]["datacenter"].is_null());
        auto app = svc.graphql("appVersion", "query appVersion($os: ID!) { app }", {{"os", "macos"}})
                       .body["data"]["app"];
        EXPECT_EQ(app["checksum"], "dc9b5e9fb81c9b21aa94f2f3694a1ddb7018571b7bbca4d5c702745220fece3e");
    }
}

// The app names "halvern_1.2.0.deb", which is not a file, and the seed is started with
// --package-dir pointing at a directory that starts empty.
TEST(ServiceSeed, ABuiltPackageIsServedOnceTheBuildMadeIt) {
    TempDir temp;
    const std::filesystem::path packages = temp.path / "packages";
    std::filesystem::create_directories(packages);
    json seed = defaultSeed();
    seed["apps"][0]["package"] = "halvern_1.2.0.deb";
    std::ofstream(temp.path / "seed.json") << seed.dump();
    ServiceFixtureOptions options;
    options.seed = temp.path / "seed.json";
    options.extraArgs = {"--package-dir", packages.string()};
    auto app = [](const ServiceFixture& svc) {
        return svc.graphql("appVersion", "query appVersion($os: ID!) { app }", {{"os", "macos"}})
            .body["data"]["app"];
    };
    {
        // Not made yet (a newer version's package does not stand in): no checksum, nothing to download.
        std::ofstream(packages / "halvern_1.2.0-1.1_amd64.deb") << "another version";
        ServiceFixture svc(options);
        EXPECT_TRUE(app(svc)["checksum"].is_null());
        // A download URL is still published while the checksum is null.
        EXPECT_EQ(app(svc)["downloadUrl"], svc.baseUrl() + "/downloads/halvern_1.2.0.deb");
    }
    std::ofstream(packages / "halvern_1.2.0-1_amd64.deb") << "the package";
    // A new fixture started after halvern_1.2.0-1_amd64.deb exists publishes the checksum of that
    // file's bytes.
    ServiceFixture svc(options);
    EXPECT_EQ(app(svc)["checksum"], sha256Hex("the package"));
}

} // namespace
