// HalvernHelper over a real WireGuard tunnel (wireguard-go) between two network namespaces.
// The client side lives in its own network namespace AND a private mount namespace in which
// /usr/local/etc/wireguard and /var/run/wireguard are fresh tmpfs mounts and /etc/resolv.conf is a
// test file, so the machine's own configuration, run files and resolver are never touched.
#include "common/Base64.h"
#include "tools/kit/HVShellExecuter.h"

#include <atomic>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;
using namespace hv;

namespace {

const std::string kSystemPath = "/usr/sbin:/usr/bin:/sbin:/bin";

std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

HVShellOptions systemOptions(std::optional<std::string> input = std::nullopt) {
    HVShellOptions options;
    options.cleanEnvironment = true;
    options.path = kSystemPath;
    options.standardInput = std::move(input);
    options.timeout = std::chrono::seconds(60); // a stuck tool fails the test instead of hanging it
    return options;
}

HVShellResult sys(const std::vector<std::string>& argv, std::optional<std::string> input = std::nullopt) {
    return HVShellExecuter::run(argv, systemOptions(std::move(input)));
}

// A process that holds a network namespace plus a private mount namespace prepared by `script`.
// It lives until its standard input closes, so it also goes away when the test process dies.
class Keeper {
public:
    bool start(const std::string& netns, const std::string& script, std::string& failure) {
        int toChild[2];
        int fromChild[2];
        if (::pipe2(toChild, O_CLOEXEC) != 0 || ::pipe2(fromChild, O_CLOEXEC) != 0) {
            failure = "pipe";
            return false;
        }
        std::string body = "set -e\n" + script + "\necho ready\nread _ || true\n";
        pid_ = ::fork();
        if (pid_ == 0) {
            ::dup2(toChild[0], 0);
            ::dup2(fromChild[1], 1);
            ::dup2(fromChild[1], 2);
            const char* env[] = {"PATH=/usr/sbin:/usr/bin:/sbin:/bin", nullptr};
            const char* argv[] = {"/usr/bin/ip",      "netns",   "exec",          netns.c_str(),
                                  "/usr/bin/unshare", "--mount", "--propagation", "private",
                                  "/bin/sh",          "-c",      body.c_str(),    nullptr};
            ::execve(argv[0], const_cast<char**>(argv), const_cast<char**>(env));
            ::_exit(127);
        }
        ::close(toChild[0]);
        ::close(fromChild[1]);
        input_ = toChild[1];
        std::string said;
        char c;
        while (::read(fromChild[0], &c, 1) == 1) {
            said += c;
            if (said.size() >= 6 && said.compare(said.size() - 6, 6, "ready\n") == 0) {
                ::close(fromChild[0]);
                return true;
            }
        }
        ::close(fromChild[0]);
        failure = said;
        return false;
    }

    void stop() {
        if (input_ >= 0) {
            ::close(input_);
            input_ = -1;
        }
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            int status;
            ::waitpid(pid_, &status, 0);
            pid_ = -1;
        }
    }

    ~Keeper() { stop(); }

    pid_t pid() const { return pid_; }
    // A path as the kept namespaces see it. Absolute links on the way (/var/run -> /run) would be
    // resolved in our own namespace, so they are resolved first.
    fs::path inside(const fs::path& path) const {
        fs::path resolved = fs::weakly_canonical(path);
        return fs::path("/proc") / std::to_string(pid_) / "root" / resolved.relative_path();
    }
    // Runs a program inside the kept namespaces.
    HVShellResult run(const std::vector<std::string>& argv, HVShellOptions options) const {
        std::vector<std::string> full = {"nsenter", "-t", std::to_string(pid_), "-m", "-n", "--"};
        full.insert(full.end(), argv.begin(), argv.end());
        return HVShellExecuter::run(full, options);
    }

private:
    pid_t pid_ = -1;
    int input_ = -1;
};

class HelperTunnelE2ETest : public ::testing::Test {
protected:
    void SetUp() override {
        if (::geteuid() != 0) {
            GTEST_SKIP() << "needs root";
        }
        if (sys({"ip", "netns", "list"}).exitStatus != 0 || !fs::exists("/dev/net/tun") ||
            HVShellExecuter::resolveProgram("wireguard-go", kSystemPath).empty()) {
            GTEST_SKIP() << "ip netns, /dev/net/tun or wireguard-go unavailable";
        }
        static std::atomic<int> counter{0};
        const std::string tag = std::to_string(::getpid() % 100000) + "x" + std::to_string(counter++);
        serverNs_ = "hvhs" + tag;
        clientNs_ = "hvhc" + tag;
        serverVeth_ = "hvs" + tag;
        clientVeth_ = "hvc" + tag;
        char pattern[] = "/tmp/hv-e2e-helper-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        dir_ = pattern;
        fs::create_directories(dir_ / "home");
        std::ofstream(dir_ / "resolv.conf") << kOriginalResolver;
        hostResolver_ = readFile("/etc/resolv.conf");

        for (const auto& argv : std::vector<std::vector<std::string>>{
                 {"ip", "netns", "add", serverNs_},
                 {"ip", "netns", "add", clientNs_},
                 {"ip", "link", "add", serverVeth_, "netns", serverNs_, "type", "veth", "peer", "name",
                  clientVeth_, "netns", clientNs_},
                 {"ip", "-n", serverNs_, "addr", "add", "192.0.2.1/24", "dev", serverVeth_},
                 {"ip", "-n", clientNs_, "addr", "add", "192.0.2.2/24", "dev", clientVeth_},
                 {"ip", "-n", serverNs_, "link", "set", serverVeth_, "up"},
                 {"ip", "-n", clientNs_, "link", "set", clientVeth_, "up"},
                 {"ip", "-n", serverNs_, "link", "set", "lo", "up"},
                 {"ip", "-n", clientNs_, "link", "set", "lo", "up"},
             }) {
            auto result = sys(argv);
            ASSERT_EQ(result.exitStatus, 0) << HVShellExecuter::describe(argv) << ": " << result.output;
        }

        std::string failure;
        // Mount points are created on the machine only when missing (empty folders, left in place).
        ASSERT_TRUE(server_.start(serverNs_,
                                  "mkdir -p /var/run/wireguard\n"
                                  "mount -t tmpfs -o mode=0755 hv-e2e /var/run/wireguard",
                                  failure))
            << failure;
        ASSERT_TRUE(client_.start(clientNs_,
                                  "mkdir -p /var/run/wireguard /usr/local/etc/wireguard\n"
                                  "mount -t tmpfs -o mode=0755 hv-e2e /var/run/wireguard\n"
                                  "mount -t tmpfs -o mode=0755 hv-e2e /usr/local/etc/wireguard\n"
                                  "mount --bind '" +
                                      (dir_ / "resolv.conf").string() + "' /etc/resolv.conf",
                                  failure))
            << failure;

        serverPrivate_ = sys({"wg", "genkey"}).output;
        serverPublic_ = sys({"wg", "pubkey"}, serverPrivate_).output;
        clientPrivate_ = sys({"wg", "genkey"}).output;
        clientPublic_ = sys({"wg", "pubkey"}, clientPrivate_).output;
        for (std::string* key : {&serverPrivate_, &serverPublic_, &clientPrivate_, &clientPublic_}) {
            ASSERT_EQ(key->size(), 45u);
            key->pop_back();
        }
        fs::path keyFile = dir_ / "server.key";
        { std::ofstream(keyFile) << serverPrivate_ << "\n"; }
        fs::permissions(keyFile, fs::perms::owner_read | fs::perms::owner_write);
        for (const auto& argv : std::vector<std::vector<std::string>>{
                 {"wireguard-go", kServerInterface},
                 {"wg", "set", kServerInterface, "listen-port", "51820", "private-key", keyFile.string(),
                  "peer", clientPublic_, "allowed-ips", "10.77.0.2/32"},
                 {"ip", "addr", "add", "10.77.0.1/24", "dev", kServerInterface},
                 {"ip", "link", "set", kServerInterface, "up"},
             }) {
            auto result = server_.run(argv, systemOptions());
            ASSERT_EQ(result.exitStatus, 0) << HVShellExecuter::describe(argv) << ": " << result.output;
        }
    }

    void TearDown() override {
        // Whatever runs in our namespaces (the wireguard-go daemons) ends with them.
        for (const std::string& ns : {clientNs_, serverNs_}) {
            if (ns.empty()) {
                continue;
            }
            auto pids = sys({"ip", "netns", "pids", ns});
            std::istringstream list(pids.output);
            for (pid_t pid; list >> pid;) {
                if (pid != client_.pid() && pid != server_.pid()) {
                    ::kill(pid, SIGKILL);
                }
            }
        }
        client_.stop();
        server_.stop();
        for (const std::string& ns : {clientNs_, serverNs_}) {
            if (!ns.empty()) {
                sys({"ip", "netns", "del", ns});
            }
        }
        if (!dir_.empty()) {
            fs::remove_all(dir_);
        }
        if (!hostResolver_.empty()) {
            EXPECT_EQ(readFile("/etc/resolv.conf"), hostResolver_) << "the machine's resolver changed";
        }
    }

    HVShellResult helper(const std::vector<std::string>& words,
                         std::optional<std::string> input = std::nullopt) {
        std::vector<std::string> argv = {std::string(HALVERN_BINARY_DIR) + "/libexec/halvern/HalvernHelper"};
        argv.insert(argv.end(), words.begin(), words.end());
        HVShellOptions options = systemOptions(std::move(input));
        options.environment = {{"HOME", (dir_ / "home").string()}};
        options.standardError = HVStandardError::Discard;
        return client_.run(argv, options);
    }

    std::string clientConfig() const {
        return "[Interface]\nPrivateKey = " + clientPrivate_ +
               "\nAddress = 10.77.0.2/32\n\n[Peer]\nPublicKey = " + serverPublic_ +
               "\nAllowedIPs = 0.0.0.0/0\nEndpoint = 192.0.2.1:51820\nPersistentKeepalive = 25\n";
    }

    static constexpr const char* kOriginalResolver =
        "# the namespace's own resolver\nnameserver 192.0.2.53\noptions edns0\n";
    static constexpr const char* kServerInterface = "hvwgs";

    std::string serverNs_, clientNs_, serverVeth_, clientVeth_;
    std::string serverPrivate_, serverPublic_, clientPrivate_, clientPublic_;
    std::string hostResolver_;
    fs::path dir_;
    Keeper server_, client_;
};

TEST_F(HelperTunnelE2ETest, UpStatisticsDnsDown) {
    auto up = helper({"up", "-"}, base64Encode(clientConfig()));
    ASSERT_EQ(up.exitStatus, 0) << up.output;
    EXPECT_EQ(readFile(client_.inside("/var/run/wireguard/hv0.name")), "hv0\n");
    EXPECT_EQ(readFile(client_.inside("/usr/local/etc/wireguard/hv0.conf")), clientConfig());

    auto ping = client_.run({"ping", "-c", "5", "-i", "0.2", "-W", "3", "10.77.0.1"}, systemOptions());
    EXPECT_EQ(ping.exitStatus, 0) << ping.output;

    auto statistics = helper({"statistics"});
    ASSERT_EQ(statistics.exitStatus, 0);
    auto json = nlohmann::json::parse(statistics.output, nullptr, false);
    ASSERT_TRUE(json.is_object()) << statistics.output;
    EXPECT_GT(json.value("handshake_timestamp", 0), 0) << statistics.output;
    EXPECT_GT(json.value("rx_bytes", 0), 0) << statistics.output;
    EXPECT_GT(json.value("tx_bytes", 0), 0) << statistics.output;

    ASSERT_EQ(helper({"dnssetup", "10.77.0.53"}).exitStatus, 0);
    EXPECT_EQ(readFile(dir_ / "resolv.conf"), "nameserver 10.77.0.53\n");
    // A second setting keeps the first backup: down must bring back the namespace's own resolver.
    ASSERT_EQ(helper({"dnssetup", "10.77.0.54"}).exitStatus, 0);
    EXPECT_EQ(readFile(dir_ / "resolv.conf"), "nameserver 10.77.0.54\n");

    auto down = helper({"down"});
    EXPECT_EQ(down.exitStatus, 0) << down.output;
    EXPECT_EQ(readFile(dir_ / "resolv.conf"), kOriginalResolver);
    EXPECT_FALSE(fs::exists(client_.inside("/var/run/wireguard/hv0.name")));
    EXPECT_NE(client_.run({"ip", "link", "show", "dev", "hv0"}, systemOptions()).exitStatus, 0);

    // Nothing up: statistics still answers, with the empty form.
    EXPECT_EQ(helper({"statistics"}).output, "{}\n");
}

TEST_F(HelperTunnelE2ETest, GenkeyGivesAPairThatWgConfirms) {
    auto result = helper({"genkey"});
    ASSERT_EQ(result.exitStatus, 0);
    std::string text = result.output;
    std::erase(text, '\n'); // as the application reads it
    auto json = nlohmann::json::parse(text, nullptr, false);
    ASSERT_TRUE(json.is_object()) << result.output;
    std::string privateKey = json.value("privateKey", "");
    std::string publicKey = json.value("publicKey", "");
    ASSERT_EQ(privateKey.size(), 44u);
    EXPECT_EQ(sys({"wg", "pubkey"}, privateKey + "\n").output, publicKey + "\n");
    // No key files are left anywhere the old form used.
    EXPECT_FALSE(fs::exists(client_.inside("/tmp/hv.priv")));
    EXPECT_FALSE(fs::exists(client_.inside("/tmp/hv.pub")));
}

} // namespace
