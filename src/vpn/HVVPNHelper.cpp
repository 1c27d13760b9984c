#include "vpn/HVVPNHelper.h"

#include "common/Background.h"
#include "common/Log.h"
#include "common/Paths.h"
#include "common/TunnelRemains.h"
#include "vpn/CrashReporter.h"

#include <QElapsedTimer>
#include <algorithm>

namespace hv {

namespace fs = std::filesystem;

namespace {

// Starts nothing more from the queue and waits at most `ms` for the runs under way. A run still
// going then keeps its pool: the pool is let go, and ends with the process. What had not started is
// dropped rather than started at the process's end, where a helper's answer would meet a closed pipe
// halfway through its work; a quit has put the machine back by then (its teardown, else the clean-up).
void endQueue(std::unique_ptr<QThreadPool>& queue, qint64 ms) {
    queue->clear();
    if (!queue->waitForDone(static_cast<int>(std::max<qint64>(ms, 0)))) {
        logWarning("[VPNHelper] A HalvernHelper run is still under way at the end; it ends by its deadline");
        (void)queue.release();
    }
}

} // namespace

HVVPNHelper::HVVPNHelper(CrashReporter& crashReporter, fs::path helperPath, fs::path resetIpv6Script,
                         QObject* parent)
    : HVVPNHelper(crashReporter, HelperRunner(std::move(helperPath)), std::move(resetIpv6Script), parent) {}

HVVPNHelper::HVVPNHelper(CrashReporter& crashReporter, HelperRunner client, fs::path resetIpv6Script,
                         QObject* parent)
    : QObject(parent), crashReporter_(crashReporter),
      client_(std::make_shared<const HelperRunner>(std::move(client))),
      resetIpv6Script_(resetIpv6Script.empty() ? Paths::resetIpv6Script() : std::move(resetIpv6Script)),
      tunnelQueue_(std::make_unique<QThreadPool>()), readingQueue_(std::make_unique<QThreadPool>()) {
    tunnelQueue_->setMaxThreadCount(1);
}

HVVPNHelper::~HVVPNHelper() {
    QElapsedTimer waited;
    waited.start();
    const qint64 bound = std::chrono::milliseconds(endWait).count();
    endQueue(tunnelQueue_, bound);
    endQueue(readingQueue_, bound - waited.elapsed());
}

void HVVPNHelper::waitForTasks() {
    tunnelQueue_->waitForDone();
    readingQueue_->waitForDone();
}

std::optional<HVError> HVVPNHelper::accessError() const {
    return client_->accessError();
}

void HVVPNHelper::run(QThreadPool& queue, std::function<HelperAnswer()> work, Completion completion) {
    runInBackground(queue, this, std::move(work),
                    [this, completion = std::move(completion)](HelperAnswer result) {
                        if (result.report) {
                            crashReporter_.logError(result.report->domain, result.report->code,
                                                    result.report->description);
                        }
                        if (completion) {
                            completion(result.error, result.output);
                        }
                    });
}

void HVVPNHelper::connect(const std::string& configuration, Completion completion) {
    run(
        *tunnelQueue_, [client = client_, configuration] { return client->up(configuration); },
        std::move(completion));
}

void HVVPNHelper::disconnect(Completion completion) {
    takeDown(false, std::move(completion));
}

void HVVPNHelper::disconnectBeforeUp(Completion completion) {
    takeDown(true, std::move(completion));
}

void HVVPNHelper::takeDown(bool onlyWhatRemains, Completion completion) {
    run(
        *tunnelQueue_,
        [client = client_, script = resetIpv6Script_, onlyWhatRemains] {
            // Asked here, in the queue's order: an "up" asked for before has made its tunnel by now.
            HelperAnswer result;
            if (onlyWhatRemains &&
                !TunnelRemains::any("hv0", Paths::wireguardRunDir(), Paths::resolverBackupDir())) {
                logDebug("[VPN] -> Nothing of a tunnel is left to take down; HalvernHelper down is not run");
            } else {
                result = client->down();
            }
            logDebug("[VPN] -> Disconnect ended");
            HelperAnswer restored = client->runRestoreScript(script);
            if (!result.report) {
                result.report = std::move(restored.report);
            }
            return result;
        },
        std::move(completion));
}

void HVVPNHelper::resetDNS() {
    run(*tunnelQueue_,
        [client = client_, script = resetIpv6Script_] { return client->runRestoreScript(script); }, {});
}

void HVVPNHelper::fetchWireguardTunnelInfo(Completion completion) {
    run(
        *readingQueue_, [client = client_] { return client->statistics(); }, std::move(completion));
}

void HVVPNHelper::generatePublicPrivateKey(Completion completion) {
    run(
        *readingQueue_, [client = client_] { return client->genkey(); }, std::move(completion));
}

void HVVPNHelper::setupDNSServer(const std::string& address, Completion completion) {
    // A resolver left pointing elsewhere is a failure the caller must know of: lookups would leave
    // outside the tunnel.
    run(
        *tunnelQueue_, [client = client_, address] { return client->dnssetup(address); },
        std::move(completion));
}

} // namespace hv
