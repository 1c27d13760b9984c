#pragma once
// Fakes shared by the VPN core's unit tests: a bridge that records what it was asked and lets the test
// answer, the service's server list and tunnel details, and a crash reporter that records reports.

#include "TempDir.h"
#include "common/ManualScheduler.h"
#include "common/SettingsStore.h"
#include "platform/SecretStoreFake.h"
#include "vpn/CrashReporter.h"
#include "vpn/HVKeyManager.h"
#include "vpn/HVServerDatalayer.h"
#include "vpn/HVVPNHelper.h"

#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace hv::test {

struct RecordingCrashReporter final : CrashReporter {
    struct Report {
        std::string domain;
        int code;
        std::string description;
    };
    std::vector<Report> errors;
    std::vector<std::string> messages;
    std::vector<std::pair<std::string, std::string>> breadCrumbs;

    void logError(const std::string& domain, int code, const std::string& description) override {
        errors.push_back({domain, code, description});
    }
    void logMessage(const std::string& message) override { messages.push_back(message); }
    void breadCrumb(const std::string& category, const std::string& message) override {
        breadCrumbs.emplace_back(category, message);
    }
};

// Nothing runs: every tool operation is queued with its words; the test answers the oldest one.
class FakeVPNHelper final : public HVVPNHelper {
public:
    struct Call {
        std::vector<std::string> words;
        Completion completion;
    };

    explicit FakeVPNHelper(CrashReporter& reporter) : HVVPNHelper(reporter, "/nonexistent/HalvernHelper") {}

    void connect(const std::string& configuration, Completion completion) override {
        calls.push_back({{"up", configuration}, std::move(completion)});
    }
    void disconnect(Completion completion) override { calls.push_back({{"down"}, std::move(completion)}); }
    // Whether the real bridge would start HalvernHelper for it is the bridge's own test's concern.
    void disconnectBeforeUp(Completion completion) override { disconnect(std::move(completion)); }
    void fetchWireguardTunnelInfo(Completion completion) override {
        calls.push_back({{"statistics"}, std::move(completion)});
    }
    void generatePublicPrivateKey(Completion completion) override {
        calls.push_back({{"genkey"}, std::move(completion)});
    }
    void setupDNSServer(const std::string& address, Completion completion) override {
        calls.push_back({{"dnssetup", address}, std::move(completion)});
    }
    void resetDNS() override { ++resetDNSRuns; }
    std::optional<HVError> accessError() const override { return access; }

    // Answers the oldest pending call with the output (and error).
    void answer(const std::string& output, std::optional<HVError> error = std::nullopt) {
        Call call = std::move(calls.front());
        calls.pop_front();
        if (call.completion) {
            call.completion(error, output);
        }
    }
    std::vector<std::string> pendingTasks() const {
        std::vector<std::string> tasks;
        for (const auto& call : calls) {
            tasks.push_back(call.words.front());
        }
        return tasks;
    }

    std::deque<Call> calls;
    int resetDNSRuns = 0;
    // What accessError() answers: usable unless a test says otherwise.
    std::optional<HVError> access;
};

// The service's server list and tunnel details, answered at once or, with `hold`, when the test
// releases them.
struct FakeServerDatalayer final : HVServerDatalayer {
    using Details = RequestDetailsMutation::Data;
    using Strings = std::vector<std::string>;

    std::optional<ServersQuery::Data> list;  // what `servers` answers
    std::optional<ApiErrors> serversFailure; // or this
    std::map<std::string, Details> grants;   // per server id; missing: an error answer
    Strings detailsAsked;
    Strings keysSent;                        // the client public key of each details request
    std::vector<std::function<void()>> held; // answers kept back until release()
    bool hold = false;

    void servers(Completion<std::optional<ServersQuery::Data>> completion) override {
        auto answer = [this, completion] {
            completion(serversFailure
                           ? HVDatalayerResult<std::optional<ServersQuery::Data>>::error(*serversFailure)
                           : HVDatalayerResult<std::optional<ServersQuery::Data>>::success(list));
        };
        hold ? held.push_back(answer) : answer();
    }
    void serverDetails(const std::string& serverId, const std::string& publicKey,
                       Completion<std::optional<Details>> completion) override {
        detailsAsked.push_back(serverId);
        keysSent.push_back(publicKey);
        auto answer = [this, serverId, completion] {
            const auto it = grants.find(serverId);
            if (it == grants.end()) {
                completion(HVDatalayerResult<std::optional<Details>>::error(
                    textErrors("server " + serverId + " is full")));
            } else {
                completion(HVDatalayerResult<std::optional<Details>>::success(it->second));
            }
        };
        hold ? held.push_back(answer) : answer();
    }
    void release() {
        auto answers = std::move(held);
        held.clear();
        for (auto& a : answers) {
            a();
        }
    }
};

// The key manager on fakes: its settings in a private folder, secrets in memory, a manual clock and
// the recording bridge.
struct KeyManagerOnFakes {
    TempDir dir;
    SettingsStore settings{dir.path / "settings.json"};
    SecretStoreFake secrets;
    ManualScheduler scheduler;
    RecordingCrashReporter reporter;
    FakeVPNHelper helper{reporter};
    HVKeyManager keys{helper, settings, secrets, scheduler};
};

} // namespace hv::test
