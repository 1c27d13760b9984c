#include "platform/KeychainModule.h"

#include "LogCapture.h"

#include <QCoreApplication>
#include <gtest/gtest.h>

namespace hv {
namespace {

// The store comes from the module built beside the tests, as the application finds it beside itself,
// and what fails inside the module reaches the application's own log with the words it always had.
TEST(KeychainModule, OpensFromBesideTheProgramAndLogsAsTheApplication) {
    std::string failure;
    std::unique_ptr<SecretStore> store = KeychainModule::open(failure);
    ASSERT_TRUE(store) << failure;
    EXPECT_TRUE(failure.empty());

    // No Secret Service runs for the tests: a write fails, and says so.
    int argc = 1;
    char name[] = "keychain-test";
    char* argv[] = {name, nullptr};
    QCoreApplication app(argc, argv);
    LogCapture log;
    EXPECT_FALSE(store->set("authToken", "never-logged"));
    bool told = false;
    for (const auto& line : log.lines()) {
        EXPECT_EQ(line.text.find("never-logged"), std::string::npos) << line.text;
        told = told || (line.level == spdlog::level::warn &&
                        line.text.starts_with("[SecretStore] -> Secret Service write failed: "));
    }
    EXPECT_TRUE(told);
}

} // namespace
} // namespace hv
