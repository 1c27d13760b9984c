/*
 * Gives the WireGuard end-to-end tests ways to run programs, either directly or inside a network
 * namespace, and to run in-process code on a thread that has joined one. ServiceNetwork wraps the
 * service binary's `netns up` and `netns down`. up() records the state folder, the namespace it
 * was called from and the KEY=VALUE lines the command printed. The other members read those to
 * reach the server namespace, the client's API and the admin interface. down() runs at the start
 * of up() and in the destructor, so a second up() replaces the first network.
 */
#include "ServiceNetwork.h"

#include "Command.h"
#include "ServiceFixture.h"
#include "TestFiles.h"

#include <exception>
#include <fcntl.h>
#include <fstream>
#include <sched.h>
#include <sstream>
#include <stdexcept>
#include <thread>
#include <unistd.h>

namespace hv::e2e {

using nlohmann::json;

CommandOutcome runProgram(const std::vector<std::string>& argv, const std::string& input) {
    auto r = hv::service::runCommand(argv, input);
    return {r.status, r.output};
}

CommandOutcome runInNamespace(const std::string& netns, const std::vector<std::string>& argv,
                              const std::string& input) {
    // `ip netns exec <ns>` goes before argv, so the program runs as a child of ip inside the named
    // namespace.
    std::vector<std::string> full = {"ip", "netns", "exec", netns};
    full.insert(full.end(), argv.begin(), argv.end());
    return runProgram(full, input);
}

void inNamespace(int netnsFd, const std::function<void()>& work) {
    std::exception_ptr failure;
    // setns on a fresh thread moves only that thread, so the caller stays in its namespace. An
    // exception from setns or work is caught in failure and rethrown after join.
    std::thread t([&] {
        try {
            if (setns(netnsFd, CLONE_NEWNET) != 0)
                throw std::runtime_error("cannot enter a network namespace");
            work();
        } catch (...) {
            failure = std::current_exception();
        }
    });
    t.join();
    if (failure)
        std::rethrow_exception(failure);
}

void inNamespace(const std::string& netns, const std::function<void()>& work) {
    // The namespace file that `ip netns` keeps by name. The try below makes sure fd is closed on
    // the exceptional path as well as the normal one.
    int fd = open(("/var/run/netns/" + netns).c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        throw std::runtime_error("no network namespace " + netns);
    try {
        inNamespace(fd, work);
    } catch (...) {
        close(fd);
        throw;
    }
    close(fd);
}

std::optional<std::string> wireguardUnavailable() {
    // Checks run in this order and the first failing one gives the reason. nullopt comes only when
    // every check passes.
    if (geteuid() != 0)
        return "needs root";
    if (runProgram({"ip", "netns", "list"}).status != 0)
        return "ip netns is unavailable";
    if (access("/dev/net/tun", R_OK | W_OK) != 0)
        return "no /dev/net/tun";
    for (const char* tool : {"wireguard-go", "wg", "wg-quick", "nft"})
        if (runProgram({"sh", "-c", std::string("command -v ") + tool}).status != 0)
            return std::string(tool) + " is not installed";
    return std::nullopt;
}

bool ServiceNetwork::up(std::string& failure, const std::filesystem::path& seed) {
    // Clears any earlier network, so calling up() twice leaves nothing of the first one behind.
    down();
    char tmpl[] = "/tmp/hv-netns-XXXXXX";
    if (!mkdtemp(tmpl)) {
        failure = "cannot make a temporary folder";
        return false;
    }
    dir_ = tmpl;
    // Kept for admin(), which re-enters this namespace because the admin interface listens on its
    // loopback.
    originNs_ = open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC);
    std::vector<std::string> argv = {hv::testing::ServiceFixture::serviceBinary(), "netns", "up",
                                     "--state-dir", dir_.string()};
    if (!seed.empty()) {
        argv.push_back("--seed");
        argv.push_back(seed.string());
    }
    auto r = runProgram(argv);
    if (r.status != 0) {
        failure = "netns up failed: " + r.output;
        // Runs `netns down` on the folder, removes it and closes originNs_ before reporting
        // failure.
        down();
        return false;
    }
    std::istringstream lines(r.output);
    // Each line with '=' is split at the first one, so "A=b=c" gives key A and value "b=c". Lines
    // without '=' are ignored, and a repeated key keeps the later value.
    for (std::string line; std::getline(lines, line);)
        if (auto eq = line.find('='); eq != std::string::npos)
            env_[line.substr(0, eq)] = line.substr(eq + 1);
    return true;
}

void ServiceNetwork::down() {
    // An empty dir_ means nothing is up, which makes a second call do nothing.
    if (dir_.empty())
        return;
    runProgram({hv::testing::ServiceFixture::serviceBinary(), "netns", "down", "--state-dir", dir_.string()});
    std::error_code ec;
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::filesystem::remove_all(dir_, ec);
    dir_.clear();
    env_.clear();
    if (originNs_ >= 0)
        close(originNs_);
    originNs_ = -1;
}

std::string ServiceNetwork::value(const std::string& key) const {
    auto it = env_.find(key);
    return it == env_.end() ? std::string() : it->second;
}

json ServiceNetwork::servers() const {
    std::ifstream in(dir_ / "netns.json");
    return json::parse(in)["servers"];
}

json ServiceNetwork::admin(const std::string& method, const std::string& path, const json& body) const {
    std::string url = adminUrl();
    // The port is whatever follows the last ':' of the admin URL, e.g. ...:8081 gives 8081.
    int port = std::stoi(url.substr(url.rfind(':') + 1));
    json answer;
    inNamespace(originNs_,
                [&] { answer = hv::testing::ServiceFixture::adminRequest(port, method, path, body); });
    return answer;
}

void ServiceNetwork::setServerDead(const std::string& serverId, bool dead) const {
    admin("POST", "/admin/servers/" + serverId, {{"dead", dead}});
}

std::string ServiceNetwork::describe() const {
    if (dir_.empty())
        return {};
    const auto tail = [](const std::filesystem::path& file) { return testing::readFileTail(file, 4000); };
    std::string text;
    for (const auto& server : servers()) {
        const std::string ifname = server["interface"];
        text += "--- " + server["id"].get<std::string>() + " (" + ifname + "):\n" +
                atServers({"wg", "show", ifname}).output + "--- wireguard-go log of " + ifname +
                " (tail):\n" + tail(dir_ / ("wireguard-go-" + ifname + ".log"));
    }
    return text + "--- service log (tail):\n" + tail(dir_ / "service.log");
}

CommandOutcome ServiceNetwork::atServers(const std::vector<std::string>& argv) const {
    // Enters both the printed mount namespace and the server network namespace, because the
    // servers' control sockets are visible only in that mount namespace.
    std::vector<std::string> full = {"nsenter", "--mount=" + value("HALVERN_NETNS_SERVER_MOUNTS"),
                                     "--net=/var/run/netns/" + serverNamespace(), "--"};
    full.insert(full.end(), argv.begin(), argv.end());
    return runProgram(full);
}

json ServiceNetwork::graphql(const std::string& operationName, const std::string& document,
                             const json& variables, const std::string& token) const {
    json answer;
    // Runs on a thread in the client namespace, so the request takes the client's route to the API
    // address, port and CA that `netns up` printed.
    inNamespace(clientNamespace(), [&] {
        answer = testing::ServiceFixture::graphqlRequest(value("HALVERN_NETNS_API_ADDRESS"),
                                                         std::stoi(value("HALVERN_SERVICE_PORT")), caFile(),
                                                         operationName, document, variables, token)
                     .body;
    });
    return answer;
}

} // namespace hv::e2e
