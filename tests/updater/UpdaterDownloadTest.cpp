// The updater's download and installation against halvern-service's download host.
#include "ServiceFixture.h"
#include "TempDir.h"
#include "UpdaterTestSupport.h"
#include "common/Paths.h"
#include "common/Sha256.h"
#include "tools/updater/HVUpdateServer.h"
#include "tools/updater/HVUpdaterUtils.h"
#include "tools/updater/protocol/HVUpdateController.h"

#include <QProcess>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <csignal>
#include <functional>
#include <gtest/gtest.h>

namespace hv {
namespace {

using testing::LogRecorder;
using testing::pumpUntil;
using testing::RawClient;
using testing::readFile;
using testing::writeFile;
using testing::writeScript;

const QByteArray kSeparator = QStringLiteral("\u00A4").toUtf8();
constexpr const char* kVersion = "1.2.0";
// The Debian package at the published version, as the download host serves it, and the name it gets
// in the download folder.
constexpr const char* kServed = "halvern_1.2.0.deb";
constexpr const char* kPackage = "Halvern-1.2.0.deb";

// The package's bytes: the stand-in package the build made for the service fixture, which serves it.
std::string builtPackage() {
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(HALVERN_BINARY_DIR "/test-packages", ec)) {
        const std::string name = entry.path().filename().string();
        if (name.starts_with("halvern_1.2.0-1_") && name.ends_with(".deb"))
            return readFile(entry.path());
    }
    throw std::runtime_error("no halvern_1.2.0-1_<architecture>.deb in " HALVERN_BINARY_DIR "/test-packages");
}

// What dpkg-deb says about the package file, or an empty text when it is no Debian package.
std::string debianPackageInfo(const std::filesystem::path& file) {
    QProcess dpkg;
    dpkg.start(QStringLiteral("dpkg-deb"), {QStringLiteral("--info"), QString::fromStdString(file.string())});
    if (!dpkg.waitForFinished(60000) || dpkg.exitStatus() != QProcess::NormalExit || dpkg.exitCode() != 0)
        return {};
    return dpkg.readAllStandardOutput().toStdString();
}

class UpdaterDownloadTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        service_ = new hv::testing::ServiceFixture();
        // The download host's certificate comes from the test CA: trusted by this process only.
        auto config = QSslConfiguration::defaultConfiguration();
        config.addCaCertificates(QSslCertificate::fromPath(QString::fromStdString(service_->caFile())));
        QSslConfiguration::setDefaultConfiguration(config);
    }
    static void TearDownTestSuite() {
        delete service_;
        service_ = nullptr;
    }

    void SetUp() override {
        // The download folder as xdg-user-dirs names it.
        writeFile(home_.path / ".config" / "user-dirs.dirs", "XDG_DOWNLOAD_DIR=\"$HOME/Downloads\"\n");
        // The recording opener, first on the search path.
        std::filesystem::create_directories(bin_.path);
        writeFile(bin_.path / "xdg-open",
                  "#!/bin/sh\nprintf '%s\\n' \"$#\" \"$@\" >> '" + record_.string() + "'\n");
        std::filesystem::permissions(bin_.path / "xdg-open", std::filesystem::perms::owner_all);
        server_ = std::make_unique<HVUpdateServer>(0, [] { ADD_FAILURE() << "listener failed"; });
        server_->start();
        port_ = server_->serverPort();
        service_->clearFaults();
    }
    void TearDown() override {
        server_.reset();
        HVUpdaterUtils::forgetVerified();
    }

    QByteArray downloadRequest(const std::string& version, const std::string& url,
                               const std::string& checksum) {
        return QByteArray("download|") + QByteArray::fromStdString(version) + kSeparator +
               QByteArray::fromStdString(url) + kSeparator + QByteArray::fromStdString(checksum);
    }
    std::string packageUrl(const std::string& name = kServed) {
        return service_->baseUrl() + "/downloads/" + name;
    }
    std::filesystem::path destination() { return Paths::downloadedPackage(kVersion); }
    std::filesystem::path downloads() { return Paths::downloadsDir(); }

    // Sends one request on a fresh connection and returns the server's answer to it.
    QByteArray ask(const QByteArray& request) {
        RawClient client(port_);
        EXPECT_TRUE(client.waitFor("welcome|"));
        client.send(request);
        // An answer is one small write: on the loopback it arrives whole.
        EXPECT_TRUE(pumpUntil([&] { return client.received.size() > 8; }));
        return client.received.mid(8);
    }

    static hv::testing::ServiceFixture* service_;
    TempDir home_;
    ScopedEnv homeEnv_{"HOME", home_.path.string()};
    TempDir bin_;
    std::filesystem::path record_ = bin_.path / "opened.txt";
    ScopedEnv pathEnv_{"PATH", bin_.path.string() + ":" + std::getenv("PATH")};
    LogRecorder log_;
    std::unique_ptr<HVUpdateServer> server_;
    quint16 port_ = 0;
    const std::string content_ = builtPackage();
    const std::string sum_ = Sha256::hex(content_);
};

hv::testing::ServiceFixture* UpdaterDownloadTest::service_ = nullptr;

TEST_F(UpdaterDownloadTest, AVerifiedPackageArrivesAndIsOpenedByItsExactPath) {
    // A home whose path a shell would split or run: the opener must still get it as it is.
    const auto oddHome = home_.path / "it's a $(touch pwned) `touch pwned` home";
    ScopedEnv homeEnv("HOME", oddHome.string());
    // The app's own client end, on its own thread, against the server.
    std::mutex mutex;
    std::vector<std::pair<HVUpdaterCommandType, QString>> answers;
    HVUpdateController client(QStringLiteral("127.0.0.1"), port_,
                              [&](HVUpdaterCommandType c, const QString& p) {
                                  std::lock_guard lock(mutex);
                                  answers.emplace_back(c, p);
                              });
    auto answerCount = [&] {
        std::lock_guard lock(mutex);
        return answers.size();
    };
    ASSERT_TRUE(pumpUntil([&] { return answerCount() == 1; })); // welcome
    client.send(HVUpdaterCommandType::download,
                QString::fromUtf8(downloadRequest(kVersion, packageUrl(), sum_).mid(9)));
    ASSERT_TRUE(pumpUntil([&] { return answerCount() == 2; }));
    {
        std::lock_guard lock(mutex);
        EXPECT_EQ(answers[0].first, HVUpdaterCommandType::welcome);
        EXPECT_EQ(answers[1].first, HVUpdaterCommandType::updateCanBeInstalled);
        EXPECT_EQ(answers[1].second, QString::fromLatin1(kVersion));
    }
    EXPECT_EQ(readFile(destination()), content_);
    EXPECT_EQ(testing::folderEntries(downloads()), std::vector<std::string>{kPackage}); // no temporary left
    // What arrives is the Debian package at the published version.
    const std::string info = debianPackageInfo(destination());
    EXPECT_NE(info.find("Package: halvern\n"), std::string::npos) << info;
    EXPECT_NE(info.find("Version: 1.2.0-1\n"), std::string::npos) << info;

    client.send(HVUpdaterCommandType::installUpdate, QString::fromLatin1(kVersion));
    ASSERT_TRUE(pumpUntil([&] { return answerCount() == 3; }));
    {
        std::lock_guard lock(mutex);
        EXPECT_EQ(answers[2].first, HVUpdaterCommandType::installLaunched);
        EXPECT_EQ(answers[2].second, QString());
    }
    // The opener got exactly one argument: the package's path.
    EXPECT_EQ(readFile(record_), "1\n" + destination().string() + "\n");
    EXPECT_FALSE(std::filesystem::exists("pwned"));
    EXPECT_FALSE(std::filesystem::exists(oddHome / "pwned"));
    client.stop();
}

TEST_F(UpdaterDownloadTest, AChecksumThatDoesNotMatchStoresNothingAndKeepsTheEarlierPackage) {
    std::string upper = sum_;
    std::transform(upper.begin(), upper.end(), upper.begin(), ::toupper);
    std::string other = sum_;
    other[0] = other[0] == 'a' ? 'b' : 'a';
    for (const bool earlier : {false, true}) {
        for (const std::string& checksum : {other, upper, std::string("-1")}) {
            SCOPED_TRACE(checksum + (earlier ? " over an earlier package" : ""));
            std::filesystem::remove_all(downloads());
            if (earlier) {
                writeFile(destination(), "the earlier package");
            }
            EXPECT_EQ(ask(downloadRequest(kVersion, packageUrl(), checksum)),
                      "error|Error took place while verifying a file.");
            if (earlier) {
                EXPECT_EQ(readFile(destination()), "the earlier package");
                EXPECT_EQ(testing::folderEntries(downloads()), std::vector<std::string>{kPackage});
            } else {
                EXPECT_TRUE(testing::folderEntries(downloads()).empty());
            }
        }
    }
    EXPECT_TRUE(log_.contains("[SRV] Download failed"));
}

TEST_F(UpdaterDownloadTest, AFailedDownloadLeavesTheEarlierPackageAlone) {
    writeFile(destination(), "the earlier package");
    // The user reads why, not only that it failed.
    EXPECT_EQ(ask(downloadRequest(kVersion, packageUrl("Halvern-9.9.9.pkg"), sum_)),
              "error|Error took place while downloading a file. The download server answered with HTTP "
              "status 404.");
    service_->scriptFault("download", {{"kind", "status"}, {"status", 500}});
    EXPECT_EQ(ask(downloadRequest(kVersion, packageUrl(), sum_)),
              "error|Error took place while downloading a file. The download server answered with HTTP "
              "status 500.");
    const QByteArray unreachable =
        ask(downloadRequest(kVersion, "https://127.0.0.1:1/Halvern-1.2.0.pkg", sum_));
    EXPECT_TRUE(unreachable.startsWith(
        "error|Error took place while downloading a file. The download server could not be reached: "))
        << unreachable.toStdString();
    EXPECT_EQ(readFile(destination()), "the earlier package");
    EXPECT_EQ(testing::folderEntries(downloads()), std::vector<std::string>{kPackage});
}

// A package file that cannot be made (the download folder is a file) or put in place (a folder holds
// its name): the client hears why, the log says where, and nothing is left beside it.
TEST_F(UpdaterDownloadTest, APackageThatCannotBeWrittenIsAnErrorThatSaysWhy) {
    struct Case {
        const char* what;
        std::function<void()> arrange;
        const char* reason;
        std::vector<std::string> left;
    } cases[] = {
        {"the download folder is a file",
         [&] { writeFile(downloads(), "not a folder"); },
         "Not a directory",
         {}},
        {"a folder holds the package's name",
         [&] { writeFile(destination() / "kept", "x"); },
         "Is a directory",
         {kPackage}},
    };
    const std::string logged = "[HVDownloadController] Error creating a file: ";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove_all(downloads());
        c.arrange();
        const std::size_t before = log_.count(logged);
        const QByteArray answer = ask(downloadRequest(kVersion, packageUrl(), sum_));
        EXPECT_EQ(answer.toStdString(), std::string("error|") + c.reason);
        EXPECT_EQ(log_.count(logged), before + 1);
        if (std::filesystem::is_directory(downloads())) {
            EXPECT_EQ(testing::folderEntries(downloads()), c.left);
        }
    }
}

TEST_F(UpdaterDownloadTest, APackageIsOpenedOnlyWhileItMatchesWhatWasVerified) {
    // Never downloaded by this updater, though a file of that name is there.
    writeFile(destination(), content_);
    EXPECT_EQ(ask("installUpdate|1.2.0"), "error|Error took place while verifying a file.");
    // Downloaded and verified, then changed on disk.
    ASSERT_EQ(ask(downloadRequest(kVersion, packageUrl(), sum_)), "updateCanBeInstalled|1.2.0");
    writeFile(destination(), content_ + "tampered");
    EXPECT_EQ(ask("installUpdate|1.2.0"), "error|Error took place while verifying a file.");
    // Gone altogether.
    std::filesystem::remove(destination());
    EXPECT_EQ(ask("installUpdate|1.2.0"), "error|The installer package was not found.");
    EXPECT_FALSE(std::filesystem::exists(record_)); // the opener never ran
    EXPECT_TRUE(log_.contains("[SRV] Installation failed"));
}

// "installLaunched" ends the application, so it is sent only when the hand-over happened: the
// opener ended well, or it still runs with the package. An opener that could not open it (xdg-open's
// "no method available" is status 3) or none at all is an error that says how to install by hand.
TEST_F(UpdaterDownloadTest, TheInstallationIsLaunchedOnlyWhenTheOpenerTookThePackage) {
    ASSERT_EQ(ask(downloadRequest(kVersion, packageUrl(), sum_)), "updateCanBeInstalled|1.2.0");
    const QByteArray byHand = QByteArray("error|") + kPackage + " was downloaded to " +
                              QByteArray::fromStdString(downloads().string()) +
                              ", but no program could be started to install it. Install it from a terminal "
                              "in that folder with: sudo apt install ./" +
                              kPackage;
    const std::filesystem::path pidFile = bin_.path / "opener.pid";
    const struct {
        const char* name;
        std::string opener; // the body of xdg-open; none when empty
        QByteArray answer;
    } cases[] = {
        {"ends well", "exit 0", "installLaunched|"},
        {"no method available", "echo 'xdg-open: no method available for opening' >&2; exit 3", byHand},
        {"killed", "kill -9 $$", byHand},
        {"keeps running with the package", "echo $$ > '" + pidFile.string() + "'; exec sleep 600",
         "installLaunched|"},
        {"no opener on the search path", "", byHand},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove(bin_.path / "xdg-open");
        if (!c.opener.empty()) {
            writeScript(bin_.path / "xdg-open", c.opener);
        }
        ScopedEnv path("PATH", bin_.path.string()); // the opener, or none
        EXPECT_EQ(ask("installUpdate|1.2.0"), c.answer);
    }
    // The opener that stayed is left running: it belongs to the installation now.
    const std::string pid = readFile(pidFile);
    ASSERT_FALSE(pid.empty());
    EXPECT_EQ(::kill(std::stoi(pid), 0), 0);
    ::kill(std::stoi(pid), SIGKILL);
}

} // namespace
} // namespace hv
