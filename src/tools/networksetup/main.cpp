#include "NetworkSetupCommand.h"
#include "common/StandardOptions.h"
#include "platform/NetworkServices.h"
#include "tools/kit/HVShellExecuter.h"

#include <QCoreApplication>
#include <iostream>

int main(int argc, char** argv) {
    if (const auto status = hv::StandardOptions::answer(
            argc, argv,
            "-setv6automatic <service>\n-setv6LinkLocal <service>\n"
            "-setv6manual <service> <address> <prefix length> [<router>]",
            "Sets the IPv6 method of a network connection back to what it was before Halvern's VPN tunnel; "
            "Halvern's IPv6 restore script calls it."))
        return *status;
    // The system bus is asked whether NetworkManager runs; Qt wants an application object for that.
    QCoreApplication app(argc, argv);
    const std::vector<std::string> arguments(argv + 1, argv + argc);

    // Changes go through system programs, found only in the system's folders and run without a shell.
    auto runner = [](const std::vector<std::string>& command) -> std::string {
        hv::HVShellOptions options;
        options.path = "/usr/sbin:/usr/bin:/sbin:/bin";
        try {
            const auto result = hv::HVShellExecuter::run(command, options);
            if (result.exited && result.exitStatus == 0) {
                return {};
            }
            return hv::HVShellExecuter::describe(command) + " failed: " + result.output;
        } catch (const std::exception& error) {
            return hv::HVShellExecuter::describe(command) + " cannot run: " + error.what();
        }
    };
    auto services = hv::NetworkServices::systemDefault(runner);
    return hv::runNetworkSetupCommand(arguments, *services, std::cerr);
}
