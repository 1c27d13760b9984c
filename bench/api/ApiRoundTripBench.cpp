// What the API client adds to a request's round trip, against halvern-service on loopback: the
// server catalogue query through HVDatalayer on a new connection (as after the tunnel came up or went
// down) and on a kept one, and the tunnel grant on a kept one, against the same catalogue query made
// by a plain blocking HTTPS client on a new and a kept connection, in one run and interleaved. Prints
// the medians and the client's overhead over the plain client on a new connection; the goal is
// within 2 ms of it.
#include "ServiceFixture.h"
#include "api/HVDatalayer.h"
#include "common/SettingsStore.h"
#include "platform/SecretStoreFake.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <httplib.h>
#include <optional>
#include <unistd.h>
#include <vector>

using namespace hv;
using SteadyClock = std::chrono::steady_clock;

namespace {

constexpr double kGoalMs = 2;

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

double msSince(SteadyClock::time_point start) {
    return std::chrono::duration<double, std::milli>(SteadyClock::now() - start).count();
}

// Runs the event loop until the request answered; its time in ms, or nothing on a failure.
template <typename Send> std::optional<double> timed(Send send) {
    QEventLoop loop;
    bool ok = false;
    const auto start = SteadyClock::now();
    send([&](bool success) {
        ok = success;
        loop.quit();
    });
    QTimer::singleShot(std::chrono::seconds(30), &loop, &QEventLoop::quit);
    loop.exec();
    if (!ok) {
        return std::nullopt;
    }
    return msSince(start);
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const int rounds = argc > 1 ? std::max(3, std::atoi(argv[1])) : 40;
    hv::testing::ServiceFixture service;
    const std::string token = service.signIn();

    const auto dir = std::filesystem::temp_directory_path() / ("hv-api-rtt-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    SettingsStore settings(dir / "settings.json");
    settings.set(HVApiController::kTrustedCAFileKey, service.caFile());
    SecretStoreFake secrets;
    secrets.set("authToken", token);
    auto config = std::make_shared<HVConfig>(secrets, settings);
    config->setServer(HVGraphQLServer::custom(service.graphqlUrl()));
    HVDatalayer datalayer(config);

    const std::string publicKey = "a+rKwbqFG7/+xLrvH3FFqU161VbwTRGrVHCRkz8hBnY=";
    auto servers = [&](auto answered) {
        datalayer.servers([answered](auto result) { answered(result.isSuccess() && result.value()); });
    };
    auto grant = [&](auto answered) {
        datalayer.serverDetails("de-1", publicKey,
                                [answered](auto result) { answered(result.isSuccess() && result.value()); });
    };
    // The plain client: one blocking request at a time, Nagle's algorithm off as the service has it.
    const ServersQuery serversQuery;
    const std::string serversBody = nlohmann::json{
        {"query", std::string(serversQuery.document())},
        {"operationName", std::string(serversQuery.operationName())},
        {"variables",
         serversQuery.variables()}}.dump();
    const httplib::Headers headers{{"Authorization", "Bearer " + token}};
    auto plainClient = [&] {
        auto client = std::make_unique<httplib::SSLClient>("127.0.0.1", service.port());
        client->set_ca_cert_path(service.caFile().c_str());
        client->enable_server_certificate_verification(true);
        client->set_tcp_nodelay(true);
        client->set_keep_alive(true);
        return client;
    };
    auto plain = [&](httplib::SSLClient& client) {
        const auto start = SteadyClock::now();
        const auto reply = client.Post("/graphql/v2", headers, serversBody, "application/json");
        return reply && reply->status == 200 ? std::optional<double>(msSince(start)) : std::nullopt;
    };

    std::vector<double> fresh, kept, granted, plainFresh, plainKept;
    // The first request loads the TLS library and the certificates: not a connect's cost.
    if (!timed(servers)) {
        std::fprintf(stderr, "the servers query failed\n");
        return 1;
    }
    for (int r = 0; r < rounds; ++r) {
        datalayer.apiController().dropIdleConnections();
        const auto a = timed(servers);
        const auto b = timed(servers);
        const auto c = timed(grant);
        const auto client = plainClient();
        const auto d = plain(*client);
        const auto e = plain(*client);
        if (!a || !b || !c || !d || !e) {
            std::fprintf(stderr, "round %d: a request failed\n", r);
            return 1;
        }
        fresh.push_back(*a);
        kept.push_back(*b);
        granted.push_back(*c);
        plainFresh.push_back(*d);
        plainKept.push_back(*e);
    }
    std::filesystem::remove_all(dir);

    double load[3] = {};
    ::getloadavg(load, 3);
    const double overhead = median(fresh) - median(plainFresh);
    std::printf("medians over %d rounds (load %.2f):\n", rounds, load[0]);
    std::printf("  servers, new connection:      %6.2f ms\n", median(fresh));
    std::printf("  servers, kept connection:     %6.2f ms\n", median(kept));
    std::printf("  requestDetails, kept:         %6.2f ms\n", median(granted));
    std::printf("  plain client, new connection: %6.2f ms\n", median(plainFresh));
    std::printf("  plain client, kept connection:%6.2f ms\n", median(plainKept));
    std::printf("client overhead on a new connection: %.2f ms\n", overhead);
    std::printf("ratio overhead/goal: %.2f (goal < 1.00, i.e. under %.0f ms)\n", overhead / kGoalMs, kGoalMs);
    return 0;
}
