// HalvernUpdater: the local update server (-l <port>, or --user: this user's updater on a free port,
// which the application starts) or a console client of one (<IPv4> <port>).
#include "common/Log.h"
#include "common/SettingsStore.h"
#include "common/StandardOptions.h"
#include "tools/kit/HVEnvironment.h"
#include "tools/kit/ToolLogging.h"
#include "tools/kit/ToolStrings.h"
#include "tools/updater/HVUpdateServer.h"
#include "tools/updater/HVUpdaterCommandLine.h"
#include "tools/updater/protocol/HVUpdateController.h"
#include "tools/updater/protocol/HVUpdaterRendezvous.h"

#include <QCoreApplication>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <chrono>
#include <cstdlib>
#include <iostream>
#include <string>

namespace {

using namespace hv;

[[noreturn]] void finish(int status) {
    LogDispatcher::shared().flush();
    std::exit(status);
}

void printUsage(const std::string& argv0) {
    std::cout << "Run as a server:\n"
              << argv0 << " -l {port_number}\n"
              << "ex. " << argv0 << " -l 8083\n"
              << "\n"
              << "Run as a client:\n"
              << argv0 << " {ip_address} {port_number}\n"
              << "ex. " << argv0 << " 127.0.0.1 8083\n"
              << "\n"
              << "Run as this user's server (a free port, published for the application):\n"
              << argv0 << " --user" << std::endl;
}

// The download host may have a certificate of a private CA: the one the application is configured
// to trust (its API client's setting "HVApiTrustedCAFile") is trusted here as well.
void trustTheApplicationsCa() {
    const auto caFile = SettingsStore::standard().text("HVApiTrustedCAFile");
    if (!caFile || caFile->empty()) {
        return;
    }
    const auto certificates = QSslCertificate::fromPath(QString::fromStdString(*caFile), QSsl::Pem);
    if (certificates.isEmpty()) {
        logError("No CA certificate could be read from " + *caFile);
        return;
    }
    auto configuration = QSslConfiguration::defaultConfiguration();
    configuration.addCaCertificates(certificates);
    QSslConfiguration::setDefaultConfiguration(configuration);
}

// The server modes. Either publishes its port for the user's application; the one the application
// starts (--user) takes a free port and serves alone: a second one for the same user ends at once.
int serve(QCoreApplication& app, quint16 port, bool forUser) {
    logInfo(kit::environmentInfoWithoutUserDetails());
    if (forUser && !HVUpdaterRendezvous::claim()) {
        logInfo("Another HalvernUpdater already serves this user");
        return 0;
    }
    trustTheApplicationsCa();
    auto server = std::make_unique<HVUpdateServer>(port, [] { finish(1); });
    HVUpdateServer* listener = server.get();
    HVUpdateController controller(std::move(server));
    const quint16 listening = listener->serverPort();
    if (!HVUpdaterRendezvous::publish(listening)) {
        logError("Cannot publish the port in " + HVUpdaterRendezvous::portFile().string());
        if (forUser) {
            finish(1);
        }
    }
    QObject::connect(&app, &QCoreApplication::aboutToQuit,
                     [listening] { HVUpdaterRendezvous::withdraw(listening); });
    return app.exec();
}

// Each line of standard input is one command; a command sent from here always has an empty payload.
// The end of input ends the client, after what was sent has been written.
int runConsole(const QString& address, quint16 port) {
    HVUpdateController controller(address, port);
    std::string line;
    while (std::getline(std::cin, line)) {
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        if (line == "exit") {
            controller.stop();
        } else if (auto command = commandFromRawValue(line)) {
            controller.send(*command, std::nullopt);
        }
    }
    controller.stop();
    controller.client()->connection().waitUntilClosed(std::chrono::seconds(10));
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    if (const auto status = StandardOptions::answer(
            argc, argv, "-l <port>\n--user\n<IPv4 address> <port>",
            "Halvern's local update server: downloads an update, checks its SHA-256 and opens its package. "
            "-l serves on the port given, --user on a free port for this user's application; with an "
            "address and a port it is a console client of a running server."))
        return *status;
    QCoreApplication app(argc, argv);

    HVEnvironment::changeEnvironment(HVEnvironment::EnvironmentName::development);
    HVEnvironment::printEnvironmentInfo();

    const std::string argv0 = argc > 0 ? argv[0] : "HalvernUpdater";
    if (argc == 2 && std::string_view(argv[1]) == "--user") {
        installToolLogging("HalvernUpdater");
        return serve(app, 0, true);
    }
    if (argc < 3) {
        printUsage(argv0);
        return 1;
    }
    installToolLogging("HalvernUpdater");

    const std::string first = argv[1];
    const std::string second = argv[2];
    if (first == "-l") {
        const auto port = parseUpdaterPort(second);
        if (!port) {
            logWarning("Error invalid port");
            finish(1);
        }
        return serve(app, *port, false);
    }

    if (!isValidIPAddress(first)) {
        logWarning("Invalid IP Address");
        finish(1);
    }
    const auto port = parseUpdaterPort(second);
    if (!port) {
        logWarning("Error invalid port");
        finish(1);
    }
    const int status = runConsole(QString::fromStdString(first), *port);
    LogDispatcher::shared().flush();
    return status;
}
