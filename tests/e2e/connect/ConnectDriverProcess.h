#pragma once

#include "HelperTunnelPair.h"
#include "ServiceNetwork.h"

#include <chrono>
#include <filesystem>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace hv::e2e {

// The client namespace keeper's set-up for a driver: private, empty tunnel and resolver-backup
// folders, so HalvernHelper and wg-quick leave the machine's own untouched.
inline constexpr const char* kClientMountScript = kPrivateSystemFolders;

// A server of the service's default seed by id (its DNS addresses, say); empty when unknown.
nlohmann::json seedServer(const std::string& id);

// The connect driver (ConnectDriver.cpp), or another driver speaking its protocol, running inside a client
// namespace keeper: commands go to its standard input, its JSON event lines are collected; its log goes to a
// file. Killed when destroyed.
class ConnectDriverProcess {
public:
    ConnectDriverProcess() = default;
    ~ConnectDriverProcess() { stop(); }
    ConnectDriverProcess(const ConnectDriverProcess&) = delete;
    ConnectDriverProcess& operator=(const ConnectDriverProcess&) = delete;

    // Another driver program speaking the same lines (the control panel's); before start().
    void setProgram(std::string path) { program_ = std::move(path); }
    // One more "NAME=value" for the driver's environment (in place of a default of that name);
    // before start().
    void addEnvironment(std::string entry) { environment_.push_back(std::move(entry)); }
    // Runs the driver as another user (the uid with one group), with `libexec` as its tools' folder;
    // before start().
    void runAs(uid_t uid, gid_t gid, std::filesystem::path libexec) {
        user_ = std::pair(uid, gid);
        libexec_ = std::move(libexec);
    }
    // HOME is `home`; the API is reached at `graphqlUrl`, trusted through `caFile`.
    bool start(const NamespaceKeeper& keeper, const std::filesystem::path& home,
               const std::string& graphqlUrl, const std::string& caFile, const std::filesystem::path& logFile,
               std::string& failure);
    void send(const std::string& line);
    // The first event after the previous match that satisfies `match`, read for up to `bound`.
    std::optional<nlohmann::json> waitFor(const std::function<bool(const nlohmann::json&)>& match,
                                          std::chrono::seconds bound);
    std::optional<nlohmann::json> waitForEvent(const std::string& event, const std::string& value,
                                               std::chrono::seconds bound);
    // Closes its input and waits for it (killing it after a few seconds).
    void stop();
    // Sends the driver a signal, as the desktop, a shutdown or `kill` would.
    void signal(int number);
    // Waits up to `bound` for the driver to end by itself; its wait status, or nothing while it runs.
    std::optional<int> waitForExit(std::chrono::seconds bound);
    const std::vector<nlohmann::json>& events() const { return events_; }
    std::string describeEvents() const;
    pid_t pid() const { return pid_; }

private:
    bool readSome(std::chrono::milliseconds bound);

    std::string program_;
    std::vector<std::string> environment_;
    std::optional<std::pair<uid_t, gid_t>> user_;
    std::filesystem::path libexec_;
    pid_t pid_ = -1;
    int input_ = -1;
    int output_ = -1;
    std::string buffer_;
    std::vector<nlohmann::json> events_;
    std::size_t cursor_ = 0;
};

// For the benchmarks: brings up the service network and the client's namespaces and starts the
// connect driver in them with ada@example.org signed in; false with the reason in `failure`.
bool startSignedInDriver(ServiceNetwork& net, NamespaceKeeper& keeper, ConnectDriverProcess& driver,
                         std::string& failure);

} // namespace hv::e2e
