// HalvernUpdater: the local update server (-l <port>) or a console client of one (<IPv4> <port>).
#include "common/Log.h"
#include "tools/kit/HVEnvironment.h"
#include "tools/kit/HVLogger.h"
#include "tools/kit/ToolLogging.h"
#include "tools/kit/ToolStrings.h"
#include "tools/updater/HVUpdateServer.h"
#include "tools/updater/HVUpdaterCommandLine.h"
#include "tools/updater/protocol/HVUpdateController.h"

#include <QCoreApplication>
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
              << "ex. " << argv0 << " 127.0.0.1 8083" << std::endl;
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
    QCoreApplication app(argc, argv);

    HVEnvironment::changeEnvironment(HVEnvironment::EnvironmentName::development);
    HVEnvironment::printEnvironmentInfo();

    const std::string argv0 = argc > 0 ? argv[0] : "HalvernUpdater";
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
            wg_log(OSLogType::fault, "Error invalid port");
            finish(1);
        }
        HVLogger::sharedInstance().initialize();
        HVUpdateController controller(std::make_unique<HVUpdateServer>(*port, [] { finish(1); }));
        return app.exec();
    }

    if (!isValidIPAddress(first)) {
        wg_log(OSLogType::fault, "Invalid IP Address");
        finish(1);
    }
    const auto port = parseUpdaterPort(second);
    if (!port) {
        wg_log(OSLogType::fault, "Error invalid port");
        finish(1);
    }
    const int status = runConsole(QString::fromStdString(first), *port);
    LogDispatcher::shared().flush();
    return status;
}
