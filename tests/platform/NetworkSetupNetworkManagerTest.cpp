// The networksetup program with NetworkManager running: the verbs of the IPv6 restore script never
// write a stored profile. The application's read of the profiles runs off the window's thread. A fake
// NetworkManager on a private bus answers the reads and records every call made to it; an nmcli that records
// its arguments stands in the program's path (a private mount, so root only).
#include "QtTestSupport.h"
#include "TempDir.h"
#include "TestFiles.h"
#include "platform/NetworkServices.h"
#include "platform/NetworkServicesNetworkManager.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusVirtualObject>
#include <QElapsedTimer>
#include <QProcess>
#include <QTimer>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <unistd.h>

namespace {
using NMSettings = QMap<QString, QVariantMap>;
using NMAddressData = QList<QVariantMap>;
} // namespace

Q_DECLARE_METATYPE(NMSettings)
Q_DECLARE_METATYPE(NMAddressData)

namespace hv {
namespace {

namespace fs = std::filesystem;
using testing::spinUntil;
using testing::testApplication;

const QString kService = "org.freedesktop.NetworkManager";
const QString kRoot = "/org/freedesktop/NetworkManager";
const QString kProfiles = kRoot + "/Settings/";

// Profiles, each at kProfiles + its index; every message is recorded as "<interface>.<member>".
class FakeNetworkManager final : public QDBusVirtualObject {
public:
    struct Profile {
        QString id, method;
        NMAddressData addresses;
        QString gateway;
    };
    std::vector<Profile> profiles;
    QStringList calls;
    bool settingsHang = false; // GetSettings is never answered

    QString introspect(const QString&) const override {
        return R"(<interface name="org.freedesktop.NetworkManager.Settings">
  <method name="ListConnections"><arg type="ao" direction="out"/></method>
</interface>
<interface name="org.freedesktop.NetworkManager.Settings.Connection">
  <method name="GetSettings"><arg type="a{sa{sv}}" direction="out"/></method>
  <method name="Update"><arg type="a{sa{sv}}" direction="in"/></method>
</interface>)";
    }

    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
        calls << message.interface() + "." + message.member();
        if (message.member() == "ListConnections") {
            QList<QDBusObjectPath> paths;
            for (std::size_t i = 0; i < profiles.size(); ++i)
                paths << QDBusObjectPath(kProfiles + QString::number(i));
            return connection.send(message.createReply(QVariant::fromValue(paths)));
        }
        if (message.member() == "GetSettings" && settingsHang)
            return true;
        if (message.member() == "GetSettings" && message.path().startsWith(kProfiles)) {
            const auto& profile = profiles.at(message.path().mid(kProfiles.size()).toUInt());
            NMSettings settings;
            settings["connection"] = {
                {"id", profile.id}, {"uuid", "uuid of " + profile.id}, {"type", "802-3-ethernet"}};
            settings["ipv6"] = {{"method", profile.method},
                                {"address-data", QVariant::fromValue(profile.addresses)},
                                {"gateway", profile.gateway}};
            return connection.send(message.createReply(QVariant::fromValue(settings)));
        }
        return connection.send(message.createErrorReply(QDBusError::UnknownMethod, "not in the fake"));
    }
};

QVariantMap address(const QString& text, uint prefix) {
    return {{"address", text}, {"prefix", prefix}};
}

class NetworkSetupWithNetworkManager : public ::testing::Test {
protected:
    void SetUp() override {
        if (::geteuid() != 0)
            GTEST_SKIP() << "the recording nmcli needs a private mount (root)";
        testApplication();
        qDBusRegisterMetaType<NMSettings>();
        qDBusRegisterMetaType<NMAddressData>();
        bus_.start("dbus-daemon", {"--session", "--nofork", "--print-address=1"});
        if (!bus_.waitForStarted())
            GTEST_SKIP() << "no dbus-daemon";
        ASSERT_TRUE(spinUntil([&] { return bus_.canReadLine(); }));
        address_ = QString::fromUtf8(bus_.readLine()).trimmed();
        auto connection = QDBusConnection::connectToBus(address_, "fake-network-manager");
        ASSERT_TRUE(connection.isConnected());
        ASSERT_TRUE(connection.registerVirtualObject(kRoot, &nm_, QDBusConnection::SubPath));
        ASSERT_TRUE(connection.registerService(kService));

        nmcliLog_ = dir_.path / "nmcli.log";
        fs::create_directories(dir_.path / "bin");
        std::ofstream(dir_.path / "bin/nmcli")
            << "#!/bin/sh\necho \"$*\" >> '" << nmcliLog_.string() << "'\n";
        fs::permissions(dir_.path / "bin/nmcli", fs::perms::owner_all);

        nm_.profiles = {
            {"Wired 0", "dhcp", {}, ""},
            {"Office 1", "manual", {address("2001:db8::5", 64), address("2001:db8:1::5", 48)}, "2001:db8::1"},
            {"Lab 2", "link-local", {}, ""},
        };
    }
    void TearDown() override {
        QDBusConnection::disconnectFromBus("fake-network-manager");
        bus_.kill();
        bus_.waitForFinished();
    }

    // networksetup's status with these arguments; its standard error in `errors`.
    int networksetup(const QStringList& arguments, QString& errors) {
        QProcess process;
        auto environment = QProcessEnvironment::systemEnvironment();
        environment.insert("DBUS_SYSTEM_BUS_ADDRESS", address_);
        process.setProcessEnvironment(environment);
        const QString script = "mount -t overlay hv-nmcli -o lowerdir=\"$1\":/usr/sbin /usr/sbin && shift && "
                               "exec \"$@\"";
        process.start("unshare", QStringList{"--mount", "--propagation", "private", "sh", "-c", script, "sh",
                                             QString::fromStdString((dir_.path / "bin").string()),
                                             HALVERN_BINARY_DIR "/libexec/halvern/networksetup"} +
                                     arguments);
        // The fake answers from this thread's event loop while the program runs.
        spinUntil([&] { return process.state() == QProcess::NotRunning; }, std::chrono::seconds(60));
        errors = QString::fromUtf8(process.readAllStandardError());
        return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    }

    std::string nmcliCalls() const { return testing::readFile(nmcliLog_); }

    TempDir dir_;
    QProcess bus_;
    QString address_;
    FakeNetworkManager nm_;
    fs::path nmcliLog_;
};

// The script's verbs confirm what each profile holds; a profile its owner changed meanwhile keeps the
// change and the verb says so; there is no verb that turns IPv6 off. Whatever the answer, NetworkManager
// is only read: no nmcli runs, and no D-Bus call but the two reads reaches it.
TEST_F(NetworkSetupWithNetworkManager, RestoringNeverWritesAStoredProfile) {
    const struct {
        QStringList arguments;
        int status;
        const char* says;
    } cases[] = {
        {{"-setv6automatic", "Wired 0"}, 0, ""},
        {{"-setv6manual", "Office 1", "2001:db8::5", "64", "2001:db8::1"}, 0, ""},
        {{"-setv6LinkLocal", "Lab 2"}, 0, ""},
        {{"-setv6LinkLocal", "Wired 0"}, 1, "holds IPv6 method Automatic now"},
        {{"-setv6manual", "Office 1", "2001:db8::7", "64", "2001:db8::1"}, 1, "holds IPv6 method Manual"},
        {{"-setv6automatic", "Gone 9"}, 1, "no NetworkManager profile named Gone 9"},
        {{"-setv6off", "Wired 0"}, 2, "usage"},
        // Values are checked before NetworkManager is asked.
        {{"-setv6manual", "Office 1", "", "64"}, 1, "not an IPv6 address: "},
        {{"-setv6manual", "Office 1", "2001:db8::5; reboot", "64"},
         1,
         "not an IPv6 address: 2001:db8::5; reboot"},
        {{"-setv6manual", "Office 1", "2001:db8::5", "129"}, 1, "not an IPv6 prefix length: 129"},
        {{"-setv6manual", "Office 1", "2001:db8::5", "64", "-rf"}, 1, "not an IPv6 router address: -rf"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments.join(' ').toStdString());
        QString errors;
        EXPECT_EQ(networksetup(c.arguments, errors), c.status) << errors.toStdString();
        EXPECT_TRUE(errors.contains(c.says)) << errors.toStdString();
    }
    EXPECT_EQ(nmcliCalls(), "");
    for (const auto& call : nm_.calls) {
        EXPECT_TRUE(call == "org.freedesktop.NetworkManager.Settings.ListConnections" ||
                    call == "org.freedesktop.NetworkManager.Settings.Connection.GetSettings" ||
                    call == "org.freedesktop.DBus.Introspectable.Introspect")
            << call.toStdString();
    }
    EXPECT_TRUE(nm_.calls.contains("org.freedesktop.NetworkManager.Settings.Connection.GetSettings"))
        << "the fake was never asked";
}

// Every connect reads NetworkManager's profiles. Asked on the window's thread, a NetworkManager that
// does not answer froze the window for Qt's 25 s per question (and this fake, served on that thread,
// could never answer at all). Read off it, the window's loop turns meanwhile, and each question has
// a short deadline.
TEST_F(NetworkSetupWithNetworkManager, TheApplicationsReadLeavesTheWindowsThreadFree) {
    qputenv("DBUS_SYSTEM_BUS_ADDRESS", address_.toUtf8());
    for (const bool hung : {false, true}) {
        SCOPED_TRACE(hung ? "NetworkManager does not answer" : "NetworkManager answers");
        nm_.settingsHang = hung;
        auto services = NetworkServices::systemDefault();
        std::optional<std::optional<std::vector<NetworkService>>> read;
        services->readServices(
            [&](std::optional<std::vector<NetworkService>> list) { read = std::move(list); });
        EXPECT_FALSE(read) << "read on the window's thread";
        int turns = 0;
        QTimer ticking;
        QObject::connect(&ticking, &QTimer::timeout, [&] { ++turns; });
        ticking.start(10);
        QElapsedTimer waited;
        waited.start();
        ASSERT_TRUE(spinUntil([&] { return read.has_value(); }, std::chrono::seconds(120)));
        ASSERT_TRUE(*read);
        if (!hung) {
            ASSERT_EQ((*read)->size(), 3u);
            EXPECT_EQ((*read)->at(1).name, "Office 1");
        } else {
            EXPECT_TRUE((*read)->empty());
            EXPECT_GT(turns, 0) << "the window's loop stood still while NetworkManager did not answer";
            // One deadline per question (the list, then each profile), far below Qt's 25 s each.
            EXPECT_LT(waited.elapsed(), 25000) << "each question waited Qt's default";
        }
    }
}

} // namespace
} // namespace hv
