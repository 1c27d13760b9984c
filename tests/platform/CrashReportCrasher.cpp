// Test helper: a process that sets up crash reporting with a scope, then dies of a fatal signal.
// Usage: hv_crash_report_crasher <cache folder> <dsn> segv|abort

#include "platform/CrashReportClient.h"

#include <QCoreApplication>
#include <cstdlib>
#include <cstring>

int main(int argc, char** argv) {
    if (argc != 4)
        return 2;
    QCoreApplication app(argc, argv);
    hv::CrashReportOptions options;
    options.dsn = argv[2];
    options.cacheDirectory = argv[1];
    options.environment = "production";
    options.release = "crasher@1";
    hv::CrashReportClient client(options);
    client.start();
    client.configureScope([](hv::CrashReportScope& scope) {
        scope.tags["Id"] = "user-7";
        scope.user = hv::CrashReportUser{"user-7", "ada@example.org", "ada@example.org"};
    });
    client.addBreadcrumb({{}, hv::CrashReportLevel::Debug, "VPN tunnel Manager", "about to crash"});
    if (std::strcmp(argv[3], "abort") == 0)
        std::abort();
    volatile int* nowhere = nullptr;
    *nowhere = 1;
    return 0;
}
