#include "Documents.h"
#include "ServiceNetwork.h"

#include <chrono>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <sys/stat.h>
#include <thread>

namespace {

using hv::e2e::runInNamespace;
using hv::e2e::runProgram;
using hv::e2e::ServiceNetwork;
using hv::service::clientDocuments;
using nlohmann::json;

std::string trim(std::string s) {
    while (!s.empty() && (s.back() == '\n' || s.back() == ' '))
        s.pop_back();
    return s;
}

struct Keys {
    std::string privateKey, publicKey;
};

Keys newKeys() {
    Keys k;
    k.privateKey = trim(runProgram({"wg", "genkey"}).output);
    k.publicKey = trim(runProgram({"wg", "pubkey"}, k.privateKey + "\n").output);
    return k;
}

class ServiceWireGuard : public ::testing::Test {
protected:
    void SetUp() override {
        if (auto why = hv::e2e::wireguardUnavailable())
            GTEST_SKIP() << *why;
        std::string failure;
        ASSERT_TRUE(net.up(failure)) << failure;
        token =
            net.graphql("authenticate", clientDocuments().at("authenticate"),
                        {{"user",
                          {{"email", "ada@example.org"},
                           {"password", "correct horse battery staple"}}}})["data"]["authenticate"]["token"];
    }

    json requestDetails(const std::string& serverId, const Keys& keys) {
        return net.graphql("requestDetails", clientDocuments().at("requestDetails"),
                           {{"serverId", serverId}, {"clientPublicKey", keys.publicKey}},
                           token)["data"]["requestDetails"];
    }

    json currentIp() {
        return net.graphql("currentIp", clientDocuments().at("currentIp"))["data"]["currentIp"];
    }

    std::string endpointOf(const std::string& serverId) {
        for (const auto& s : net.servers())
            if (s["id"] == serverId)
                return s["endpoint"];
        return {};
    }

    // A wg-quick configuration in the test's folder; its file name is the interface name.
    std::string writeConfig(const std::string& name, const Keys& keys, const json& grant,
                            const std::string& endpoint, const std::string& allowedIps) {
        auto path = net.folder() / (name + ".conf");
        std::ofstream(path) << "[Interface]\nPrivateKey = " << keys.privateKey
                            << "\nAddress = " << grant["tunnelIp"].get<std::string>()
                            << "\n\n[Peer]\nPublicKey = " << grant["server"]["publicKey"].get<std::string>()
                            << "\nAllowedIPs = " << allowedIps << "\nEndpoint = " << endpoint << "\n";
        chmod(path.c_str(), 0600);
        return path.string();
    }

    // Seconds since the epoch of the interface's last handshake, 0 for none; waits up to `patience`
    // for one while `nudge` makes traffic.
    long waitForHandshake(const std::string& ifname, const std::string& nudgeAddress,
                          std::chrono::seconds patience) {
        auto deadline = std::chrono::steady_clock::now() + patience;
        do {
            runInNamespace(net.clientNamespace(), {"ping", "-c", "1", "-W", "1", nudgeAddress});
            auto out = inClient({"wg", "show", ifname, "latest-handshakes"}).output;
            auto tab = out.find('\t');
            long when = tab == std::string::npos ? 0 : std::atol(out.c_str() + tab + 1);
            if (when > 0)
                return when;
        } while (std::chrono::steady_clock::now() < deadline);
        return 0;
    }

    // wg-quick and wg in the client namespace, with the run's own folder as /run/wireguard: where no
    // kernel module exists, wg-quick starts wireguard-go, whose control socket would otherwise go to
    // the machine's folder, where a real tunnel's lives.
    hv::e2e::CommandOutcome inClient(std::vector<std::string> argv) {
        const auto sockets = clientSocketFolder();
        std::filesystem::create_directories(sockets);
        std::vector<std::string> full = {"unshare",
                                         "--mount",
                                         "--propagation",
                                         "private",
                                         "--",
                                         "/bin/sh",
                                         "-c",
                                         "mount --bind \"$0\" /run/wireguard && exec \"$@\"",
                                         sockets.string()};
        full.insert(full.end(), argv.begin(), argv.end());
        return runInNamespace(net.clientNamespace(), full);
    }

    std::filesystem::path clientSocketFolder() { return net.folder() / "client-run-wireguard"; }

    std::string ifname(const std::string& suffix) {
        return "hve" + net.value("HALVERN_NETNS_RUN_ID") + suffix;
    }

    ServiceNetwork net;
    std::string token;
};

TEST_F(ServiceWireGuard, FullTunnelCarriesTheApiAndCurrentIpAnswersTheTunnelAddress) {
    auto before = currentIp();
    EXPECT_EQ(before["ip"], net.value("HALVERN_NETNS_CLIENT_ADDRESS"));
    EXPECT_EQ(before["isSecure"], false);

    Keys keys = newKeys();
    json grant = requestDetails("us-ca-1", keys);
    ASSERT_TRUE(grant.is_object()) << grant;
    std::string tunnelIp = grant["tunnelIp"];
    std::string address = tunnelIp.substr(0, tunnelIp.find('/'));

    // Not the server's usual port: every UDP port of an endpoint reaches its WireGuard server.
    std::string conf = writeConfig(ifname("a"), keys, grant, endpointOf("us-ca-1") + ":1194", "0.0.0.0/0");
    auto upResult = inClient({"wg-quick", "up", conf});
    ASSERT_EQ(upResult.status, 0) << upResult.output;

    auto after = currentIp();
    EXPECT_EQ(after["ip"], address);
    EXPECT_EQ(after["isSecure"], true);
    EXPECT_EQ(after["countryName"], "United States");
    EXPECT_EQ(after["city"], "Los Angeles");
    EXPECT_NE(after["latitude"], before["latitude"]);
    auto handshakes = inClient({"wg", "show", ifname("a"), "latest-handshakes"});
    EXPECT_NE(handshakes.output.find(grant["server"]["publicKey"].get<std::string>()), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists("/run/wireguard/" + ifname("a") + ".sock"))
        << "the client's wireguard-go put its control socket in the machine's folder";

    // The request log saw the tunnel address, and the admin interface answers even a thread that
    // lives in the client namespace.
    hv::e2e::inNamespace(net.clientNamespace(), [&] {
        auto log = net.admin("GET", "/admin/requests?operation=currentIp")["requests"];
        ASSERT_FALSE(log.empty());
        EXPECT_EQ(log.back()["remoteAddr"], address);
    });

    auto downResult = inClient({"wg-quick", "down", conf});
    EXPECT_EQ(downResult.status, 0) << downResult.output;
    EXPECT_EQ(currentIp()["ip"], net.value("HALVERN_NETNS_CLIENT_ADDRESS"));
}

TEST_F(ServiceWireGuard, DeadServerGivesNoHandshakeWhileItsNeighbourAnswers) {
    Keys keys = newKeys();
    json live = requestDetails("at-1", keys);
    json dead = requestDetails("at-2", keys); // dead in the seed: still granted, never answered
    ASSERT_TRUE(live.is_object() && dead.is_object());

    std::string liveGw, deadGw, deadIf;
    for (const auto& s : net.servers()) {
        if (s["id"] == "at-1")
            liveGw = s["gateway"];
        if (s["id"] == "at-2") {
            deadGw = s["gateway"];
            deadIf = s["interface"];
        }
    }
    // Only the servers' own addresses go through these tunnels, so the API stays reachable.
    std::string liveConf =
        writeConfig(ifname("l"), keys, live, endpointOf("at-1") + ":51820", liveGw + "/32");
    std::string deadConf =
        writeConfig(ifname("d"), keys, dead, endpointOf("at-2") + ":51820", deadGw + "/32");
    ASSERT_EQ(inClient({"wg-quick", "up", liveConf}).status, 0);
    ASSERT_EQ(inClient({"wg-quick", "up", deadConf}).status, 0);

    EXPECT_GT(waitForHandshake(ifname("l"), liveGw, std::chrono::seconds(10)), 0);
    // The live server answered within the wait; the dead one gets as long and stays silent.
    EXPECT_EQ(waitForHandshake(ifname("d"), deadGw, std::chrono::seconds(4)), 0);
    EXPECT_EQ(trim(net.atServers({"wg", "show", deadIf, "peers"}).output), "");

    // Marking a server dead at run time takes its peers off; alive again puts them back.
    std::string liveIf;
    for (const auto& s : net.servers())
        if (s["id"] == "at-1")
            liveIf = s["interface"];
    net.setServerDead("at-1", true);
    EXPECT_EQ(trim(net.atServers({"wg", "show", liveIf, "peers"}).output), "");
    net.setServerDead("at-1", false);
    EXPECT_EQ(trim(net.atServers({"wg", "show", liveIf, "peers"}).output), keys.publicKey);
}

// A device's new key takes its old one's place on the server, with the same tunnel address; the
// servers' peers follow every grant.
TEST_F(ServiceWireGuard, NewKeyReplacesTheOldPeer) {
    std::string interface;
    for (const auto& s : net.servers())
        if (s["id"] == "de-1")
            interface = s["interface"];
    ASSERT_FALSE(interface.empty());
    const Keys first = newKeys(), second = newKeys();
    const json before = requestDetails("de-1", first);
    ASSERT_TRUE(before.is_object()) << before;
    const json after = requestDetails("de-1", second);
    ASSERT_TRUE(after.is_object()) << after;
    EXPECT_EQ(after["tunnelIp"], before["tunnelIp"]);
    EXPECT_EQ(trim(net.atServers({"wg", "show", interface, "allowed-ips"}).output),
              second.publicKey + "\t" + after["tunnelIp"].get<std::string>());
}

// Each server's wireguard-go binds a random ephemeral port of the server namespace as soon as it
// starts, before the service sets its listen port: a listen port among the ephemeral ones was now and
// then taken already, and `netns up` failed with "wg set ...: Address already in use".
TEST_F(ServiceWireGuard, ListenPortsLieOutsideTheServerNamespacesEphemeralPorts) {
    const auto range =
        runInNamespace(net.serverNamespace(), {"cat", "/proc/sys/net/ipv4/ip_local_port_range"});
    int first = 0, last = 0;
    std::istringstream(range.output) >> first >> last;
    ASSERT_GT(last, first) << range.output;
    for (const auto& s : net.servers()) {
        SCOPED_TRACE(s.dump());
        const int port = s["listenPort"].get<int>();
        EXPECT_TRUE(port < first || port > last);
        const std::string ifname = s["interface"];
        const auto bound = net.atServers({"wg", "show", ifname, "listen-port"});
        EXPECT_EQ(trim(bound.output), std::to_string(port));
        // The servers' control sockets are the run's own: the machine's folder (a real tunnel's) has none.
        EXPECT_FALSE(std::filesystem::exists("/var/run/wireguard/" + ifname + ".sock"));
    }
}

TEST(ServiceNetworkTeardown, DownLeavesNothingBehind) {
    if (auto why = hv::e2e::wireguardUnavailable())
        GTEST_SKIP() << *why;
    ServiceNetwork net;
    std::string failure;
    ASSERT_TRUE(net.up(failure)) << failure;
    const std::string client = net.clientNamespace(), server = net.serverNamespace();
    auto folder = net.folder();
    json servers = net.servers();
    // Something of the client's own that would keep the namespace alive.
    ASSERT_EQ(runInNamespace(client, {"sh", "-c", "sleep 600 >/dev/null 2>&1 &"}).status, 0);
    net.down();

    auto list = runProgram({"ip", "netns", "list"}).output;
    EXPECT_EQ(list.find(client), std::string::npos);
    EXPECT_EQ(list.find(server), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(folder));
    EXPECT_FALSE(std::filesystem::exists("/etc/netns/" + client));
    for (const auto& s : servers)
        EXPECT_FALSE(
            std::filesystem::exists("/var/run/wireguard/" + s["interface"].get<std::string>() + ".sock"));
}

} // namespace
