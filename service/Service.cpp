/*
 * Wires the service's parts together and runs them on two HTTP listeners: an HTTPS server for the
 * API, downloads and crash intake, and a plain admin server on 127.0.0.1. The constructor builds
 * the parts from the seed and hands each the shared request log and fault queue. start creates the
 * certificates, binds both listeners, optionally enters a network namespace between the two binds,
 * and runs each listener on its own thread. stop ends both listeners and joins the threads, which
 * the destructor also does.
 */
#include "Service.h"

#include "Accounts.h"
#include "AdminRoutes.h"
#include "CrashIntake.h"
#include "FaultQueue.h"
#include "GraphQLApi.h"
#include "Releases.h"
#include "RequestLog.h"
#include "TestCertificates.h"

#include <fcntl.h>
#include <httplib.h>
#include <sched.h>
#include <unistd.h>

namespace hv::service {

using nlohmann::json;

// Members initialize in declaration order, so log_, faults_, accounts_, servers_ and releases_
// exist before the parts that take references to them. The lambdas read port_, adminPort_ and
// certs_ only when called, so before start they report port 0 and an empty CA path.
Service::Service(Seed seed, ServiceOptions options)
    : seed_(std::move(seed)), options_(std::move(options)), log_(std::make_unique<RequestLog>()),
      faults_(std::make_unique<FaultQueue>()), accounts_(std::make_unique<Accounts>(seed_.doc["accounts"])),
      servers_(std::make_unique<WireGuardServers>(seed_.doc["servers"], options_.wireguard)),
      releases_(std::make_unique<Releases>(seed_, options_.packageDir, *log_, *faults_)),
      crashIntake_(std::make_unique<CrashIntake>(seed_.doc.value("crashIntake", json()), *log_, *faults_)),
      graphql_(std::make_unique<GraphQLApi>(
          seed_.doc, GraphQLApi::Parts{*accounts_, *servers_, *releases_, *log_, *faults_},
          [this] { return baseUrl(); })),
      adminRoutes_(std::make_unique<AdminRoutes>(
          AdminRoutes::Parts{*accounts_, *servers_, *releases_, *crashIntake_, *log_, *faults_},
          [this] {
              return json{{"baseUrl", baseUrl()},        {"graphqlUrl", baseUrl() + "/graphql/v2"},
                          {"caFile", caFile().string()}, {"port", port_},
                          {"adminPort", adminPort_},     {"wireguard", servers_->running()}};
          },
          [this] { return baseUrl(); })) {}

// Both threads are joined here, before the members they use are destroyed; if start never ran, the
// listeners are null and there is nothing to join.
Service::~Service() {
    stop();
}

std::string Service::baseUrl() const {
    std::string host = options_.listenHost;
    if (host.find(':') != std::string::npos)
        host = "[" + host + "]";
    return "https://" + host + ":" + std::to_string(port_);
}

std::filesystem::path Service::caFile() const {
    // Empty until start has made the certificates.
    return certs_ ? certs_->caFile() : std::filesystem::path();
}

void Service::start() {
    std::filesystem::create_directories(options_.stateDir);
    std::vector<std::string> hosts = {options_.listenHost, "localhost", "127.0.0.1"};
    for (const auto& h : options_.certificateHosts)
        hosts.push_back(h);
    certs_ = std::make_unique<TestCertificates>(options_.stateDir, hosts);

    admin_ = std::make_unique<httplib::Server>();
    // Answers go out as they are written: with Nagle's algorithm a reply written in pieces waits for
    // the client's delayed acknowledgement (about 40 ms), which every timing taken against us would
    // carry.
    admin_->set_tcp_nodelay(true);
    adminRoutes_->install(*admin_);
    // Port 0 asks for any free port, whose number bind_to_any_port returns; a fixed port that
    // fails to bind becomes -1, so the check below catches both kinds of failure.
    adminPort_ = options_.adminPort == 0
                     ? admin_->bind_to_any_port("127.0.0.1")
                     : (admin_->bind_to_port("127.0.0.1", options_.adminPort) ? options_.adminPort : -1);
    if (adminPort_ <= 0)
        throw std::runtime_error("admin interface: cannot listen on 127.0.0.1");

    if (!options_.netns.empty()) {
        // Only this thread moves; every thread started below is born in the server namespace, while
        // the admin socket bound above stays on the loopback of the caller's namespace.
        std::string path = "/var/run/netns/" + options_.netns;
        int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
        // A missing namespace or a failed setns throws before the API listener exists; after a
        // successful switch the calling thread stays in that namespace.
        if (fd < 0 || setns(fd, CLONE_NEWNET) != 0)
            throw std::runtime_error("cannot enter network namespace " + path);
        close(fd);
        // Runs only in WireGuard mode and only after the switch, so it acts inside the server
        // namespace.
        servers_->configure();
    }

    // Created after the switch, so when a namespace is given this listener binds inside it.
    api_ = std::make_unique<httplib::SSLServer>(certs_->serverCertificate(), certs_->serverKey());
    if (!api_->is_valid())
        throw std::runtime_error("TLS set-up failed");
    api_->set_tcp_nodelay(true);
    installApiRoutes();
    port_ = options_.port == 0
                ? api_->bind_to_any_port(options_.listenHost)
                : (api_->bind_to_port(options_.listenHost, options_.port) ? options_.port : -1);
    if (port_ <= 0)
        throw std::runtime_error("cannot listen on " + options_.listenHost);

    // Both threads start only after both binds succeed, so a throw above leaves no listener thread
    // running.
    apiThread_ = std::thread([this] { api_->listen_after_bind(); });
    adminThread_ = std::thread([this] { admin_->listen_after_bind(); });
}

// The listeners are stopped first so that listen_after_bind returns and the joins in wait can
// finish.
void Service::stop() {
    if (api_)
        api_->stop();
    if (admin_)
        admin_->stop();
    wait();
}

void Service::wait() {
    if (apiThread_.joinable())
        apiThread_.join();
    if (adminThread_.joinable())
        adminThread_.join();
}

void Service::installApiRoutes() {
    // Paths are regexes: a download name is exactly one path segment, and the crash envelope path
    // takes one project segment with an optional trailing slash.
    api_->Post("/graphql/v2",
               [this](const httplib::Request& req, httplib::Response& res) { graphql_->handle(req, res); });
    api_->Get(R"(/downloads/([^/]+))", [this](const httplib::Request& req, httplib::Response& res) {
        releases_->serveDownload(req, res);
    });
    api_->Post(R"(/api/([^/]+)/envelope/?)", [this](const httplib::Request& req, httplib::Response& res) {
        crashIntake_->receive(req, res);
    });
}

} // namespace hv::service
