// halvern-service: the local VPN service the tests and the demo run against.
#include "Netns.h"
#include "Seed.h"
#include "Service.h"

#include <cstdlib>
#include <fstream>
#include <iostream>
#include <signal.h>
#include <string>
#include <unistd.h>
#include <vector>

using namespace hv::service;

namespace {

// Printed after each usage problem, and alone for --help.
const char* const kUsage =
    "usage: halvern-service [--seed FILE] [--state-dir DIR] [--listen HOST] [--port N] [--admin-port N]\n"
    "                       [--package-dir DIR]\n"
    "                       [--cert-host NAME]... [--netns NS --wg SERVER_ID=INTERFACE:PORT...]\n"
    "       halvern-service netns up [--seed FILE] --state-dir DIR [--run-id ID]\n"
    "       halvern-service netns down --state-dir DIR\n";

// Exit status 2 marks a usage error, the same status a bad seed gets.
int usage(const std::string& problem) {
    std::cerr << "halvern-service: " << problem << "\n" << kUsage;
    return 2;
}

bool parsePort(const std::string& text, int& port) {
    try {
        size_t used = 0;
        // stoi parses a leading number only, so "80x" stops after 2 of 3 characters and is
        // refused. Non-numbers and out-of-range values throw and land in the catch. On any failure
        // port is left unchanged.
        int v = std::stoi(text, &used);
        if (used != text.size() || v < 0 || v > 65535)
            return false;
        port = v;
        return true;
    } catch (...) {
        return false;
    }
}

void writeEnvFile(const std::filesystem::path& file, const std::string& text) {
    auto tmp = file;
    tmp += ".tmp";
    {
        std::ofstream out(tmp);
        out << text;
    }
    // The text is written to a side file and then renamed over the target, so a reader of
    // service.env never sees a half-written file.
    std::filesystem::rename(tmp, file);
}

int serve(const std::vector<std::string>& args) {
    std::filesystem::path seedFile = HALVERN_SERVICE_DEFAULT_SEED;
    ServiceOptions options;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        // Takes the next argument as this option's value and moves i past it.
        auto value = [&]() -> std::optional<std::string> {
            if (i + 1 >= args.size())
                return std::nullopt;
            return args[++i];
        };
        std::optional<std::string> v;
        // Checked before the value is taken, because every other option needs a value.
        if (a == "--help" || a == "-h") {
            std::cout << kUsage;
            return 0;
        }
        if (!(v = value()))
            return usage(a + " needs a value");
        if (a == "--seed")
            seedFile = *v;
        else if (a == "--state-dir")
            options.stateDir = *v;
        else if (a == "--listen")
            options.listenHost = *v;
        else if (a == "--port") {
            if (!parsePort(*v, options.port))
                return usage("bad port " + *v);
        } else if (a == "--admin-port") {
            if (!parsePort(*v, options.adminPort))
                return usage("bad port " + *v);
        } else if (a == "--cert-host")
            options.certificateHosts.push_back(*v);
        else if (a == "--package-dir")
            options.packageDir = *v;
        else if (a == "--netns")
            options.netns = *v;
        else if (a == "--wg") {
            // For "s1=wg0:51820" the id is "s1", the interface "wg0" and the port 51820. The last
            // colon is used, and a colon before the '=' is refused.
            auto eq = v->find('='), colon = v->rfind(':');
            WireGuardServer wg;
            if (eq == std::string::npos || colon == std::string::npos || colon < eq ||
                !parsePort(v->substr(colon + 1), wg.listenPort))
                return usage("--wg wants SERVER_ID=INTERFACE:PORT");
            wg.interface = v->substr(eq + 1, colon - eq - 1);
            options.wireguard[v->substr(0, eq)] = wg;
        } else
            return usage("unknown option " + a);
    }
    if (!options.wireguard.empty() && options.netns.empty())
        return usage("--wg needs --netns");
    // mkdtemp fills in the Xs in place, so tmpl then holds the folder it made.
    if (options.stateDir.empty()) {
        char tmpl[] = "/tmp/halvern-service-XXXXXX";
        if (!mkdtemp(tmpl))
            return usage("cannot make a state folder");
        options.stateDir = tmpl;
    }

    // A test may stop reading our output once we are ready; writing to it must not end us.
    signal(SIGPIPE, SIG_IGN);
    // Signals are taken by sigwait below; block them before any thread exists.
    sigset_t sigs;
    sigemptyset(&sigs);
    sigaddset(&sigs, SIGINT);
    sigaddset(&sigs, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &sigs, nullptr);

    try {
        // The seed is loaded inside the try so that its SeedError gets the seed-specific message
        // and exit status below.
        Service service(Seed::load(seedFile), options);
        service.start();
        std::string env =
            "HALVERN_SERVICE_URL=" + service.baseUrl() + "\n" +
            "HALVERN_SERVICE_GRAPHQL_URL=" + service.baseUrl() + "/graphql/v2\n" +
            "HALVERN_SERVICE_PORT=" + std::to_string(service.port()) + "\n" +
            "HALVERN_SERVICE_ADMIN_URL=http://127.0.0.1:" + std::to_string(service.adminPort()) + "\n" +
            "HALVERN_SERVICE_CA=" + service.caFile().string() + "\n" +
            "HALVERN_SERVICE_STATE_DIR=" + options.stateDir.string() + "\n" +
            "HALVERN_SERVICE_PID=" + std::to_string(getpid()) + "\n";
        // The file is written before READY is printed, so whoever waits for READY finds it
        // complete.
        writeEnvFile(options.stateDir / "service.env", env);
        std::cout << env << "HALVERN_SERVICE_READY=1" << std::endl;
        int sig = 0;
        // Returns on the first SIGINT or SIGTERM, which stay blocked and so reach only this call.
        sigwait(&sigs, &sig);
        service.stop();
    } catch (const SeedError& e) {
        std::cerr << "halvern-service: bad seed " << seedFile << ": " << e.what() << std::endl;
        return 2;
    } catch (const std::exception& e) {
        std::cerr << "halvern-service: " << e.what() << std::endl;
        return 1;
    }
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    // "netns" selects the namespace subcommand. A leading "serve" is optional, so both forms start
    // the service.
    if (!args.empty() && args[0] == "netns") {
        args.erase(args.begin());
        return netnsCommand(args, argv[0]);
    }
    if (!args.empty() && args[0] == "serve")
        args.erase(args.begin());
    return serve(args);
}
