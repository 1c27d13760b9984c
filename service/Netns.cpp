#include "Netns.h"

#include "Command.h"
#include "Crypto.h"
#include "Seed.h"

#include <arpa/inet.h>
#include <chrono>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <signal.h>
#include <sstream>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace hv::service {

using nlohmann::json;

namespace {

// Addresses of the set-up. The client reaches the API address and the server endpoints only through
// its default route (the veth /30 is the only directly connected subnet), so a full tunnel carries
// the API's requests.
constexpr const char* kServerVeth = "10.254.0.1";
constexpr const char* kClientVeth = "10.254.0.2";
constexpr const char* kApiAddress = "198.18.0.1";
constexpr int kApiPort = 443;
constexpr int kFirstListenPort = 52000;
// The server namespace's ephemeral ports (the kernel's default start) end below the listen ports.
constexpr int kFirstEphemeralPort = 32768;
// Generous: on a loaded machine starting a program can take seconds.
constexpr auto kStartBound = std::chrono::seconds(90);

struct Failure : std::runtime_error {
    using std::runtime_error::runtime_error;
};

std::string readFile(const std::filesystem::path& p) {
    std::ifstream in(p);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

void writeFile(const std::filesystem::path& p, const std::string& text) {
    auto tmp = p;
    tmp += ".tmp";
    {
        std::ofstream out(tmp);
        out << text;
    }
    std::filesystem::rename(tmp, p);
}

void must(const std::vector<std::string>& argv, const std::string& input = {}) {
    auto r = runCommand(argv, input);
    if (r.status != 0) {
        std::string cmd;
        for (const auto& a : argv)
            cmd += (cmd.empty() ? "" : " ") + a;
        throw Failure(cmd + ": " + r.output);
    }
}

bool isIPv4(const std::string& s) {
    in_addr a{};
    return inet_pton(AF_INET, s.c_str(), &a) == 1;
}

// A zombie counts as gone: it is not ours to reap when another process started it.
bool alive(int pid) {
    if (pid <= 0 || kill(pid, 0) != 0)
        return false;
    std::string stat = readFile("/proc/" + std::to_string(pid) + "/stat");
    auto close = stat.rfind(')');
    return close == std::string::npos || close + 2 >= stat.size() || stat[close + 2] != 'Z';
}

// Waits until `ready` holds, giving up when `process` (a child of ours) ended or the bound passed.
// True when ready.
bool waitUntil(const std::function<bool()>& ready, int process, bool& ended) {
    ended = false;
    const auto deadline = std::chrono::steady_clock::now() + kStartBound;
    while (!ready()) {
        if (waitpid(process, nullptr, WNOHANG) == process) {
            ended = true;
            return ready();
        }
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    return true;
}

void stopProcess(int pid) {
    if (pid <= 0)
        return;
    kill(pid, SIGTERM);
    for (int i = 0; i < 50 && alive(pid); ++i) {
        waitpid(pid, nullptr, WNOHANG);
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    if (alive(pid))
        kill(pid, SIGKILL);
    waitpid(pid, nullptr, WNOHANG);
}

// Every record of what `up` made, written as it goes, so `down` can undo a half-finished set-up.
class Record {
public:
    explicit Record(std::filesystem::path file) : file_(std::move(file)) {
        if (std::filesystem::exists(file_))
            doc_ = json::parse(readFile(file_));
        if (!doc_.is_object())
            doc_ = json::object();
    }
    json& operator[](const char* k) { return doc_[k]; }
    bool has(const char* k) const { return doc_.contains(k); }
    void add(const char* list, const json& v) {
        doc_[list].push_back(v);
        save();
    }
    void save() { writeFile(file_, doc_.dump(2)); }
    const json& doc() const { return doc_; }

private:
    std::filesystem::path file_;
    json doc_;
};

int down(const std::filesystem::path& stateDir) {
    auto file = stateDir / "netns.json";
    if (!std::filesystem::exists(file))
        return 0;
    Record rec(file);
    const json& d = rec.doc();
    if (d.contains("servicePid"))
        stopProcess(d["servicePid"].get<int>());
    // Whatever still runs in the namespaces (wireguard-go of the servers, a client's wg-quick and
    // wireguard-go, a test's programs) would keep them alive: end it all, politely first so
    // wireguard-go removes its control socket, then for good.
    std::vector<int> inside;
    if (d.contains("namespaces"))
        for (const auto& ns : d["namespaces"]) {
            std::stringstream pids(runCommand({"ip", "netns", "pids", ns.get<std::string>()}).output);
            for (int pid; pids >> pid;)
                inside.push_back(pid);
        }
    if (d.contains("pids"))
        for (const auto& pid : d["pids"])
            inside.push_back(pid.get<int>());
    for (int pid : inside)
        kill(pid, SIGTERM);
    for (int t = 0; t < 40; ++t) {
        bool any = false;
        for (int pid : inside) {
            waitpid(pid, nullptr, WNOHANG);
            any = any || alive(pid);
        }
        if (!any)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    for (int pid : inside)
        if (alive(pid))
            kill(pid, SIGKILL);
    if (d.contains("namespaces"))
        for (const auto& ns : d["namespaces"])
            runCommand({"ip", "netns", "del", ns.get<std::string>()});
    if (d.contains("etcNetns")) {
        std::error_code ec;
        std::filesystem::remove_all(d["etcNetns"].get<std::string>(), ec);
    }
    std::filesystem::remove(file);
    std::error_code ec;
    std::filesystem::remove(stateDir / "netns.env", ec);
    return 0;
}

std::string envText(const std::map<std::string, std::string>& env) {
    std::string out;
    for (const auto& [k, v] : env)
        out += k + "=" + v + "\n";
    return out;
}

int up(const std::filesystem::path& seedFile, const std::filesystem::path& stateDir, std::string runId,
       const std::string& self) {
    if (geteuid() != 0) {
        std::cerr << "halvern-service netns up: needs root\n";
        return 1;
    }
    std::filesystem::create_directories(stateDir);
    if (std::filesystem::exists(stateDir / "netns.json")) {
        std::cerr << "halvern-service netns up: " << stateDir << " holds a set-up; run netns down first\n";
        return 1;
    }
    Seed seed;
    try {
        seed = Seed::load(seedFile);
    } catch (const SeedError& e) {
        std::cerr << "halvern-service: bad seed " << seedFile << ": " << e.what() << std::endl;
        return 2;
    }
    if (runId.empty())
        runId = randomHex(3);
    if (runId.size() > 8 ||
        runId.find_first_not_of("0123456789abcdefghijklmnopqrstuvwxyz") != std::string::npos) {
        std::cerr << "halvern-service netns up: run id must be 1-8 of [0-9a-z]\n";
        return 2;
    }
    const std::string serverNs = "hvs-" + runId, clientNs = "hvc-" + runId;
    const std::string serverVeth = "hv" + runId + "s", clientVeth = "hv" + runId + "c";
    const std::filesystem::path etcNetns = "/etc/netns/" + clientNs;

    Record rec(stateDir / "netns.json");
    rec["runId"] = runId;
    rec["namespaces"] = json::array();
    rec["pids"] = json::array();
    rec["interfaces"] = json::array();
    rec.save();
    try {
        const json& servers = seed.doc["servers"];
        std::set<std::string> endpoints;
        for (const auto& s : servers) {
            std::string ep = s["endpointIp"];
            if (!isIPv4(ep))
                throw Failure("server " + s["id"].get<std::string>() + ": endpointIp is not IPv4");
            if (!endpoints.insert(ep).second)
                throw Failure("two servers share the endpoint " + ep);
        }

        for (const auto& ns : {serverNs, clientNs}) {
            must({"ip", "netns", "add", ns});
            rec.add("namespaces", ns);
            must({"ip", "-n", ns, "link", "set", "lo", "up"});
        }
        must({"ip", "-n", serverNs, "link", "add", serverVeth, "type", "veth", "peer", "name", clientVeth,
              "netns", clientNs});
        must({"ip", "-n", serverNs, "addr", "add", std::string(kServerVeth) + "/30", "dev", serverVeth});
        must({"ip", "-n", serverNs, "link", "set", serverVeth, "up"});
        must({"ip", "-n", clientNs, "addr", "add", std::string(kClientVeth) + "/30", "dev", clientVeth});
        must({"ip", "-n", clientNs, "link", "set", clientVeth, "up"});
        must({"ip", "-n", clientNs, "route", "add", "default", "via", kServerVeth});
        must({"ip", "-n", serverNs, "addr", "add", std::string(kApiAddress) + "/32", "dev", "lo"});

        // The client's own resolver file: `ip netns exec` puts it over /etc/resolv.conf.
        std::filesystem::create_directories(etcNetns);
        rec["etcNetns"] = etcNetns.string();
        rec.save();
        writeFile(etcNetns / "resolv.conf", std::string("nameserver ") + kServerVeth + "\n");

        if (servers.size() > static_cast<size_t>(65536 - kFirstListenPort))
            throw Failure("too many servers for the listen ports from " + std::to_string(kFirstListenPort));
        // Each wireguard-go binds a random ephemeral port as soon as it starts, before the service
        // sets its listen port: a listen port among the ephemeral ones could be taken already ("wg
        // set ...: Address already in use"), so the server namespace's ephemeral ports end below them.
        must({"ip", "netns", "exec", serverNs, "sh", "-c",
              "echo '" + std::to_string(kFirstEphemeralPort) + " " + std::to_string(kFirstListenPort - 1) +
                  "' > /proc/sys/net/ipv4/ip_local_port_range"});

        // The servers' control sockets go to a /var/run/wireguard of their own: a process that holds
        // a mount namespace with a tmpfs there, which wireguard-go, the service and its `wg` calls
        // enter. The machine's folder (where a real tunnel's socket lives) is never written.
        const int mountKeeper = spawnDetached(
            {"ip", "netns", "exec", serverNs, "unshare", "--mount", "--propagation", "private", "--",
             "/bin/sh", "-c",
             "mkdir -p /var/run/wireguard && mount -t tmpfs -o mode=0755 hv-servers /var/run/wireguard && "
             ": > /var/run/wireguard/.ready && exec sleep infinity"},
            (stateDir / "mounts.log").string());
        if (mountKeeper < 0)
            throw Failure("cannot start the servers' mount namespace");
        rec.add("pids", mountKeeper);
        // By /run: /var/run is a link to it, which the path below would follow into our own /run.
        const std::filesystem::path serverRunDir =
            "/proc/" + std::to_string(mountKeeper) + "/root/run/wireguard";
        const std::string serverMounts = "/proc/" + std::to_string(mountKeeper) + "/ns/mnt";
        bool keeperEnded = false;
        if (!waitUntil([&] { return std::filesystem::exists(serverRunDir / ".ready"); }, mountKeeper,
                       keeperEnded))
            throw Failure("the servers' mount namespace did not come up: " +
                          readFile(stateDir / "mounts.log"));

        // One wireguard-go interface per server; every UDP port of its endpoint leads to it.
        std::string nft = "table ip halvern {\n  chain prerouting {\n"
                          "    type nat hook prerouting priority dstnat; policy accept;\n";
        std::vector<std::string> wgArgs;
        json serverInfo = json::array();
        // Started together: each takes a moment to create its interface.
        std::vector<int> wireguardPids;
        for (size_t i = 0; i < servers.size(); ++i) {
            std::string ifname = "hv" + runId + "w" + std::to_string(i);
            must({"ip", "-n", serverNs, "addr", "add", servers[i]["endpointIp"].get<std::string>() + "/32",
                  "dev", "lo"});
            // Verbose: its log tells whether an initiation arrived and what became of it.
            int pid = spawnDetached({"nsenter", "--mount=" + serverMounts, "--net=/var/run/netns/" + serverNs,
                                     "--", "env", "LOG_LEVEL=verbose", "wireguard-go", "-f", ifname},
                                    (stateDir / ("wireguard-go-" + ifname + ".log")).string());
            if (pid < 0)
                throw Failure("cannot start wireguard-go");
            rec.add("pids", pid);
            rec.add("interfaces", ifname);
            wireguardPids.push_back(pid);
        }
        for (size_t i = 0; i < servers.size(); ++i) {
            const json& s = servers[i];
            std::string ifname = "hv" + runId + "w" + std::to_string(i);
            int port = kFirstListenPort + static_cast<int>(i);
            std::string ep = s["endpointIp"];
            bool ended = false;
            const bool ready = waitUntil(
                [&] {
                    return std::filesystem::exists(serverRunDir / (ifname + ".sock")) &&
                           runCommand({"ip", "-n", serverNs, "link", "show", ifname}).status == 0;
                },
                wireguardPids[i], ended);
            if (!ready)
                throw Failure("wireguard-go did not create " + ifname + (ended ? " (it ended)" : "") + ": " +
                              readFile(stateDir / ("wireguard-go-" + ifname + ".log")));
            const std::string net = s.value("tunnelNetwork", "10.100." + std::to_string(i + 1) + ".0/24");
            in_addr a{};
            inet_pton(AF_INET, net.substr(0, net.find('/')).c_str(), &a);
            a.s_addr = htonl(ntohl(a.s_addr) + 1);
            char gw[INET_ADDRSTRLEN];
            inet_ntop(AF_INET, &a, gw, sizeof gw);
            must({"ip", "-n", serverNs, "addr", "add", std::string(gw) + net.substr(net.find('/')), "dev",
                  ifname});
            must({"ip", "-n", serverNs, "link", "set", ifname, "up"});
            nft +=
                "    ip daddr " + ep + " meta l4proto udp dnat to " + ep + ":" + std::to_string(port) + "\n";
            wgArgs.push_back("--wg");
            wgArgs.push_back(s["id"].get<std::string>() + "=" + ifname + ":" + std::to_string(port));
            serverInfo.push_back({{"id", s["id"]},
                                  {"interface", ifname},
                                  {"endpoint", ep},
                                  {"listenPort", port},
                                  {"gateway", gw}});
        }
        nft += "  }\n}\n";
        must({"ip", "netns", "exec", serverNs, "nft", "-f", "-"}, nft);

        // The service itself: admin on this namespace's loopback, API and peers in the server's.
        std::vector<std::string> argv = {"nsenter",      "--mount=" + serverMounts,
                                         "--",           self,
                                         "--seed",       seedFile.string(),
                                         "--state-dir",  (stateDir / "service").string(),
                                         "--listen",     kApiAddress,
                                         "--port",       std::to_string(kApiPort),
                                         "--admin-port", "0",
                                         "--netns",      serverNs};
        argv.insert(argv.end(), wgArgs.begin(), wgArgs.end());
        std::error_code ec;
        std::filesystem::remove(stateDir / "service" / "service.env", ec);
        int svc = spawnDetached(argv, (stateDir / "service.log").string());
        if (svc < 0)
            throw Failure("cannot start the service");
        rec["servicePid"] = svc;
        rec.save();
        bool ended = false;
        if (!waitUntil([&] { return std::filesystem::exists(stateDir / "service" / "service.env"); }, svc,
                       ended))
            throw Failure(std::string(ended ? "the service ended: " : "the service did not start: ") +
                          readFile(stateDir / "service.log"));
        std::map<std::string, std::string> env;
        std::istringstream svcEnv(readFile(stateDir / "service" / "service.env"));
        for (std::string line; std::getline(svcEnv, line);)
            if (auto eq = line.find('='); eq != std::string::npos)
                env[line.substr(0, eq)] = line.substr(eq + 1);
        env["HALVERN_NETNS_RUN_ID"] = runId;
        env["HALVERN_NETNS_SERVER"] = serverNs;
        env["HALVERN_NETNS_SERVER_MOUNTS"] = serverMounts;
        env["HALVERN_NETNS_CLIENT"] = clientNs;
        env["HALVERN_NETNS_CLIENT_ADDRESS"] = kClientVeth;
        env["HALVERN_NETNS_CLIENT_RESOLV_CONF"] = (etcNetns / "resolv.conf").string();
        env["HALVERN_NETNS_API_ADDRESS"] = kApiAddress;
        env["HALVERN_NETNS_STATE_DIR"] = stateDir.string();
        rec["servers"] = serverInfo;
        rec["env"] = env;
        rec.save();
        writeFile(stateDir / "netns.env", envText(env));
        std::cout << envText(env) << "HALVERN_NETNS_READY=1" << std::endl;
        return 0;
    } catch (const std::exception& e) {
        std::cerr << "halvern-service netns up: " << e.what() << std::endl;
        down(stateDir);
        return 1;
    }
}

} // namespace

int netnsCommand(const std::vector<std::string>& args, const std::string& self) {
    if (args.empty() || (args[0] != "up" && args[0] != "down")) {
        std::cerr << "usage: halvern-service netns up [--seed FILE] --state-dir DIR [--run-id ID]\n"
                     "       halvern-service netns down --state-dir DIR\n";
        return 2;
    }
    std::filesystem::path seedFile = HALVERN_SERVICE_DEFAULT_SEED, stateDir;
    std::string runId;
    for (size_t i = 1; i + 1 < args.size(); i += 2) {
        if (args[i] == "--seed")
            seedFile = args[i + 1];
        else if (args[i] == "--state-dir")
            stateDir = args[i + 1];
        else if (args[i] == "--run-id")
            runId = args[i + 1];
        else {
            std::cerr << "halvern-service netns: unknown option " << args[i] << "\n";
            return 2;
        }
    }
    if ((args.size() - 1) % 2 != 0 || stateDir.empty()) {
        std::cerr << "halvern-service netns: --state-dir DIR is required\n";
        return 2;
    }
    // The service is this same program, started again; argv[0] may be a bare name found on PATH.
    std::error_code ec;
    std::string program = std::filesystem::read_symlink("/proc/self/exe", ec).string();
    if (ec)
        program = self;
    if (args[0] == "down")
        return down(stateDir);
    return up(std::filesystem::absolute(seedFile), std::filesystem::absolute(stateDir), runId, program);
}

} // namespace hv::service
