// The process-wide store where a Secret Service answers on the session bus but the keychain module
// cannot be opened (an incomplete installation): the secrets go to private files, as they would with
// no Secret Service, and the log says why. A program of its own: the store is chosen once a process.
#include "LogCapture.h"
#include "QtTestSupport.h"
#include "ScopedEnv.h"
#include "TempDir.h"
#include "platform/SecretStore.h"

#include <QDBusConnection>
#include <QProcess>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace hv {
namespace {

namespace fs = std::filesystem;
using testing::spinUntil;
using testing::testApplication;

TEST(SecretStoreStandard, WithoutItsModuleTheSecretServiceLeavesTheSecretsInPrivateFiles) {
    testApplication();
    QProcess bus;
    bus.start("dbus-daemon", {"--session", "--nofork", "--print-address=1"});
    if (!bus.waitForStarted())
        GTEST_SKIP() << "no dbus-daemon";
    ASSERT_TRUE(spinUntil([&] { return bus.canReadLine(); }));
    const QString address = QString::fromUtf8(bus.readLine()).trimmed();
    {
        // Someone answers as the Secret Service on this bus.
        auto secrets = QDBusConnection::connectToBus(address, QStringLiteral("secret-service"));
        ASSERT_TRUE(secrets.isConnected());
        ASSERT_TRUE(secrets.registerService(QStringLiteral("org.freedesktop.secrets")));

        TempDir data, noModules;
        ScopedEnv sessionBus("DBUS_SESSION_BUS_ADDRESS", address.toStdString());
        ScopedEnv dataHome("XDG_DATA_HOME", data.path.string());
        ScopedEnv modules("HALVERN_MODULES_DIR", noModules.path.string());
        LogCapture log;

        SecretStore& store = SecretStore::standard();
        ASSERT_TRUE(store.set("authToken", "never-logged"));
        EXPECT_EQ(store.get("authToken"), "never-logged");
        const fs::path file = data.path / "Halvern" / "secrets" / "authToken";
        struct stat st {};
        ASSERT_EQ(::stat(file.c_str(), &st), 0) << file;
        EXPECT_EQ(st.st_mode & 0777, 0600u);

        bool told = false;
        for (const auto& line : log.lines()) {
            EXPECT_EQ(line.text.find("never-logged"), std::string::npos) << line.text;
            told = told || (line.level == spdlog::level::warn &&
                            line.text.starts_with("[SecretStore] -> The Secret Service cannot be used (") &&
                            line.text.find("halvern-keychain.so cannot be loaded") != std::string::npos &&
                            line.text.ends_with("); using private files"));
        }
        EXPECT_TRUE(told);
    }
    QDBusConnection::disconnectFromBus(QStringLiteral("secret-service"));
    bus.kill();
    bus.waitForFinished();
}

} // namespace
} // namespace hv
