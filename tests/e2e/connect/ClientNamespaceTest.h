#pragma once
// The set-up the end-to-end tests share: halvern-service in WireGuard mode, a keeper of the client's
// namespaces with private tunnel folders, a home folder, and a driver program inside (started by the
// test). On a failure the driver's events and the tail of its log are printed.

#include "ConnectDriverProcess.h"
#include "HelperTunnelPair.h"
#include "ServiceNetwork.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <iostream>
#include <memory>
#include <string>
#include <utility>

namespace hv::e2e {

class ClientNamespaceTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (auto why = wireguardUnavailable())
            GTEST_SKIP() << *why;
        std::string failure;
        ASSERT_TRUE(net.up(failure)) << failure;
        ASSERT_TRUE(keeper.start(net.clientNamespace(), kClientMountScript, failure)) << failure;
        home = net.folder() / "client-home";
        std::filesystem::create_directories(home);
        originalResolver = resolver();
    }
    void TearDown() override {
        // Both ends of the tunnel as they are at the failure, before the driver's end changes them.
        if (HasFailure())
            std::cerr << "client's WireGuard:\n"
                      << keeper.run({"wg", "show", "all"}).output << "client's rules and routes:\n"
                      << keeper.run({"ip", "rule"}).output
                      << keeper.run({"ip", "route", "show", "table", "all"}).output << "servers:\n"
                      << net.describe() << "\n";
        if (driver) {
            driver->stop();
            if (HasFailure()) {
                std::cerr << "driver events:\n"
                          << driver->describeEvents() << "driver log (tail):\n"
                          << testing::readFileTail(log, 8000) << "\n";
            }
        }

        keeper.stop();
        net.down();
    }

    // Starts `program` (the connect driver when empty) in the client's namespaces, replacing the one
    // that ran before; the same home folder each time.
    void startDriver(const std::string& program = {}) {
        if (driver)
            driver->stop();
        driver = std::make_unique<ConnectDriverProcess>();
        if (!program.empty())
            driver->setProgram(program);
        for (const auto& entry : driverEnvironment)
            driver->addEnvironment(entry);
        std::string failure;
        // Each run keeps its own log: a restart must not hide what the run before it did.
        log = net.folder() / ("driver-" + std::to_string(++starts) + ".log");
        ASSERT_TRUE(driver->start(keeper, home, net.graphqlUrl(), net.caFile(), log, failure)) << failure;
    }

    // The driver started and signed in as ada@example.org, with keep-alive on: nothing else talks
    // through the tunnel, so the keep-alive makes the handshake happen at once.
    void startDriverSignedIn(const std::string& program = {}) {
        startDriver(program);
        if (HasFatalFailure())
            return;
        driver->send("keepalive on");
        driver->send("signin ada@example.org correct horse battery staple");
        const auto signedIn = driver->waitForEvent("signedIn", "", std::chrono::seconds(60));
        ASSERT_TRUE(signedIn && (*signedIn)["ok"] == true) << driver->describeEvents();
    }

    std::string resolver() const { return readFile(net.clientResolvConf()); }
    bool tunnelLeftBehind() const {
        return std::filesystem::exists(keeper.inside("/var/run/wireguard/hv0.name")) ||
               keeper.run({"ip", "link", "show", "dev", "hv0"}).exitStatus == 0;
    }
    std::string serverIdOf(const std::string& endpoint) const {
        for (const auto& s : net.servers())
            if (s["endpoint"] == endpoint)
                return s["id"];
        return {};
    }

    ServiceNetwork net;
    NamespaceKeeper keeper;
    std::unique_ptr<ConnectDriverProcess> driver;
    std::vector<std::string> driverEnvironment; // more "NAME=value" for the drivers started next
    std::filesystem::path home;
    std::string originalResolver;
    std::filesystem::path log;
    int starts = 0;
};

// The set-up of most tests: the driver (`program`, the connect driver when empty) started and
// signed in before the test begins.
class SignedInClientTest : public ClientNamespaceTest {
protected:
    explicit SignedInClientTest(std::string program = {}) : program_(std::move(program)) {}

    void SetUp() override {
        ClientNamespaceTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        startDriverSignedIn(program_);
    }

private:
    std::string program_;
};

} // namespace hv::e2e
