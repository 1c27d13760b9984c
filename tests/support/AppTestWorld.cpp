/*
 * Seeds the world's settings and secrets from its options, then builds the coordinator through
 * create() unless that is deferred. create() hands the world's fakes to the coordinator, with
 * callbacks that read or write the world's own fields (helper, interfaceUp, quitRequests). After
 * that, a test uses setLiveOwner and answerHelper to drive the tunnel files and the fake bridge.
 */
#include "AppTestWorld.h"

#include <fstream>

namespace hv::testing {

AppTestWorld::AppTestWorld(Options options) : options_(std::move(options)) {
    testApplication();
    if (options_.service) {
        settings.set(HVApiController::kTrustedCAFileKey, options_.service->caFile());
        settings.set(HVGraphQLServer::kProductionHostKey,
                     "127.0.0.1:" + std::to_string(options_.service->port()));
        if (!options_.signedInAs.empty())
            secrets.set(HVConfig::kAuthTokenKey, options_.service->signIn(options_.signedInAs));
    } else {
        // Nothing listens on port 1: every request fails at once.
        settings.set(HVGraphQLServer::kProductionHostKey, "127.0.0.1:1");
    }
    if (options_.withKeys) {
        secrets.set(HVKeyManager::privateKeyKey, clientPrivateKey);
        settings.set(HVKeyManager::publicKeyKey, std::string(clientPublicKey));
        // Dated with the manual clock's current time, so the stored pair is as new as the test's
        // own time.
        settings.set(HVKeyManager::generatedDateKey, scheduler->clock().now());
    }
    if (!options_.deferCreate)
        create();
}

AppTestWorld::~AppTestWorld() {
    // The coordinator goes first, while the settings, secrets and fakes it points at still exist;
    // only then is the event loop drained.
    app.reset();
    // Bridge answers posted to the event loop must not outlive the world's stores.
    QCoreApplication::processEvents();
}

void AppTestWorld::create() {
    HVAppEnvironment env;
    env.settings = &settings;
    env.secrets = &secrets;
    env.scheduler = scheduler;
    env.reachability = reachability;
    env.wifiName = wifi;
    env.networkServices = networkServices;
    env.notifications = notifications;
    env.notifier = notifier;
    // Unless makeRealHelper is set, a fake bridge is made and its raw pointer kept in helper; the
    // coordinator owns it, so helper is valid only while app lives.
    env.makeHelper = [this](CrashReporter& reporter) -> std::unique_ptr<HVVPNHelper> {
        if (makeRealHelper)
            return makeRealHelper(reporter);
        auto fake = std::make_unique<test::FakeVPNHelper>(reporter);
        helper = fake.get();
        return fake;
    };
    CrashReportOptions crash;
    crash.installCrashHandler = false;
    crash.cacheDirectory = (dir.path / "crashes").string();
    env.crashReportOptions = crash;
    env.tunnelOptions.traces.runFile = dir.path / "run" / "hv0.name";
    env.tunnelOptions.traces.ownerFile = dir.path / "run" / "hv0.owner";
    // Read on each call, so a test can flip interfaceUp after create(), as setLiveOwner does.
    env.tunnelOptions.tunnelInterfacePresent = [this] { return interfaceUp; };
    env.tunnelOptions.networksetup = "/usr/bin/true";
    env.tunnelOptions.ipv6Script = dir.path / "support" / "reset_ipv6.sh";
    env.tunnelOptions.resolverFile = dir.path / "resolv.conf";
    // With systemUpdater set, the environment keeps its own startUpdater; otherwise the test's one
    // is used, or one that always returns false.
    if (!systemUpdater)
        env.updateLink.startUpdater = startUpdater ? startUpdater : [] { return false; };
    env.updateLink.installerLaunched = [this] { ++quitRequests; };
    app = std::make_unique<HVAppManager>(std::move(env), alert);
}

void AppTestWorld::setLiveOwner(uid_t uid) {
    std::filesystem::create_directories(dir.path / "run");
    std::ofstream(dir.path / "run" / "hv0.owner") << TunnelTraces::ownerText(uid);
    interfaceUp = true;
}

void AppTestWorld::answerHelper() {
    scheduler->runDue();
    while (helper && !helper->calls.empty())
        helper->answer("");
}

} // namespace hv::testing
