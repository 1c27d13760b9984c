#include "foundation/HVLoggerController.h"

#include "QtTestSupport.h"
#include "RecordingAlerts.h"
#include "SmallFileSystem.h"
#include "TempDir.h"
#include "TestFiles.h"
#include "common/HVAppIdentity.h"
#include "common/Paths.h"
#include "common/SystemInfo.h"
#include "foundation/HVAppVersion.h"
#include "foundation/HVEmailController.h"
#include "platform/EmailComposerFake.h"

#include <QCoreApplication>
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <map>
#include <regex>
#include <sys/stat.h>
#include <zip.h>

namespace hv {
namespace {

namespace fs = std::filesystem;
using testing::readFile;
using testing::spinUntil;
using testing::writeFile;

struct Entry {
    std::string content;
    bool stored = false;
    std::uint8_t system = 0;
    mode_t mode = 0; // the Unix mode an unpacking tool gives the entry
};

// Every entry of the archive, read back with libzip: name -> content (folders end in "/").
std::map<std::string, Entry> readArchive(const fs::path& file) {
    std::map<std::string, Entry> entries;
    int error = 0;
    zip_t* archive = zip_open(file.c_str(), ZIP_RDONLY, &error);
    if (!archive)
        return entries;
    for (zip_int64_t i = 0; i < zip_get_num_entries(archive, 0); ++i) {
        zip_stat_t stat;
        zip_stat_index(archive, i, 0, &stat);
        Entry entry;
        entry.stored = stat.comp_method == ZIP_CM_STORE;
        zip_uint32_t attributes = 0;
        zip_file_get_external_attributes(archive, i, 0, &entry.system, &attributes);
        entry.mode = attributes >> 16;
        if (stat.size > 0) {
            zip_file_t* f = zip_fopen_index(archive, i, 0);
            entry.content.resize(stat.size);
            zip_fread(f, entry.content.data(), stat.size);
            zip_fclose(f);
        }
        entries[stat.name] = entry;
    }
    zip_close(archive);
    return entries;
}

// The archive's names with the top UUID folder replaced by "<top>/" (after checking it is one).
std::map<std::string, Entry> withoutTop(const std::map<std::string, Entry>& entries) {
    static const std::regex uuid("^[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}/");
    std::map<std::string, Entry> result;
    std::string top;
    for (const auto& [name, entry] : entries) {
        std::smatch match;
        EXPECT_TRUE(std::regex_search(name, match, uuid)) << name;
        if (top.empty())
            top = match.str();
        EXPECT_EQ(match.str(), top) << "more than one top folder";
        result["<top>/" + name.substr(match.length())] = entry;
    }
    return result;
}

class FakeWindow : public HVLoggerController::Window {
public:
    bool mainWindow = true;
    std::optional<fs::path> answer;
    std::vector<std::string> asked;
    bool hasMainWindow() const override { return mainWindow; }
    void askSaveLocation(const std::string& prompt, const std::string& label, const std::string& proposed,
                         std::function<void(std::optional<fs::path>)> chosen) override {
        asked.push_back(prompt + " | " + label + " | " + proposed);
        chosen(answer);
    }
};

class HVLoggerControllerTest : public ::testing::Test {
protected:
    void SetUp() override {
        testing::testApplication();
        home_ = root_.path / "home";
        tmp_ = root_.path / "tmp";
        fs::create_directories(home_);
        fs::create_directories(tmp_);
        savedHome_ = std::getenv("HOME") ? std::getenv("HOME") : "";
        setenv("HOME", home_.c_str(), 1);
        setenv("TMPDIR", tmp_.c_str(), 1);
        logs_ = home_ / ".local" / "state" / "Halvern" / "logs";
    }
    void TearDown() override {
        setenv("HOME", savedHome_.c_str(), 1);
        unsetenv("TMPDIR");
    }
    bool tmpIsEmpty() const { return fs::is_empty(tmp_); }

    TempDir root_;
    fs::path home_, tmp_, logs_;
    std::string savedHome_;
    RecordingAlerts alerts_;
    EmailComposerFake composer_;
    HVEmailController email_{composer_, alerts_, "support@halvern.org"};
    FakeWindow window_;
};

TEST_F(HVLoggerControllerTest, TheArchiveHoldsEveryProgramsLogsUnderOneUuidFolderStored) {
    writeFile(logs_ / "Halvern" / "Halvern.log", "app line\n");
    writeFile(logs_ / "Halvern" / "Halvern.1.log", "older app line\n");
    writeFile(logs_ / "HalvernHelper" / "HalvernHelper.log", "helper\n");
    writeFile(logs_ / "HalvernDNSHelper" / "HalvernDNSHelper.log", "dns\n");
    writeFile(logs_ / "HalvernUpdater" / "HalvernUpdater.log", "updater\n");
    writeFile(logs_ / "Halvern-postinstall.log", "post\n");
    writeFile(logs_ / "Halvern-preinstall.log", "pre\n");
    writeFile(logs_ / "Unrelated.log", "not ours\n");
    writeFile(home_ / "secret.txt", "private");
    fs::create_symlink(home_ / "secret.txt", logs_ / "Halvern" / "link.log");

    const auto [ok, url] = HVLoggerController::writeLogForExport();
    ASSERT_TRUE(ok);
    ASSERT_TRUE(url);
    EXPECT_EQ(*url, home_ / "Halvern-Logs.zip"); // no desktop folder: home

    const auto entries = withoutTop(readArchive(*url));
    std::map<std::string, std::string> contents;
    for (const auto& [name, entry] : entries) {
        EXPECT_TRUE(entry.stored) << name;
        contents[name] = entry.content;
    }
    const std::map<std::string, std::string> expected = {
        {"<top>/", ""},
        {"<top>/Halvern/", ""},
        {"<top>/Halvern/Halvern.log", "app line\n"},
        {"<top>/Halvern/Halvern.1.log", "older app line\n"},
        {"<top>/HalvernHelper/", ""},
        {"<top>/HalvernHelper/HalvernHelper.log", "helper\n"},
        {"<top>/HalvernDNSHelper/", ""},
        {"<top>/HalvernDNSHelper/HalvernDNSHelper.log", "dns\n"},
        {"<top>/HalvernUpdater/", ""},
        {"<top>/HalvernUpdater/HalvernUpdater.log", "updater\n"},
        {"<top>/Halvern-postinstall.log", "post\n"},
        {"<top>/Halvern-preinstall.log", "pre\n"},
    };
    EXPECT_EQ(contents, expected);
    EXPECT_TRUE(tmpIsEmpty()); // the staging folder is gone
}

TEST_F(HVLoggerControllerTest, OnlyTheAppsFolderGivesASingleSubfolderAndAnEarlierArchiveIsReplaced) {
    writeFile(logs_ / "Halvern" / "Halvern.log", "app\n");
    const fs::path chosen = root_.path / "chosen" / "Logs.zip";
    writeFile(chosen, "an earlier archive");

    const auto [ok, url] = HVLoggerController::writeLogForExport(chosen);
    ASSERT_TRUE(ok);
    EXPECT_EQ(url, chosen);
    const auto entries = withoutTop(readArchive(chosen));
    std::vector<std::string> names;
    for (const auto& [name, entry] : entries)
        names.push_back(name);
    EXPECT_EQ(names, (std::vector<std::string>{"<top>/", "<top>/Halvern/", "<top>/Halvern/Halvern.log"}));
}

// The archive is mailed to support: no secret may travel in it, neither the current ones nor a key
// an earlier version logged before it was renewed.
TEST_F(HVLoggerControllerTest, TheArchiveCarriesNoSecret) {
    const std::string token = "eyJhbGciOiJIUzI1NiJ9.eyJzdWIiOiJhZGEifQ.c2lnbmF0dXJl";
    const std::string key = "YK6sw9goRGl9kJEX46ttPireWV+WvAohQ4juu2XfjWY=";
    const std::string oldKey = "gA7qKxV8rZ0lX1u3T7l4b2sYJpM9k6q0o1n2m3l4k5E=";
    const std::string publicKey = "1v4hQd8swDfQVh6rt2HkiMnI4kBWQaAerzRpFHWOCTA=";
    writeFile(Paths::logsDir("Halvern") / "Halvern.log", "[VPNHelper] Got result: {\"privateKey\":\"" +
                                                             oldKey + "\n\",\"publicKey\":\"" + publicKey +
                                                             "\n\"}\nBearer " + token + "\n");
    writeFile(Paths::logsDir("HalvernHelper") / "HalvernHelper.log",
              "[Interface]\nPrivateKey = " + key + "\nAddress = 10.0.15.110/32\nkey " + key + " again\n");

    const auto [ok, url] = HVLoggerController::writeLogForExport(std::nullopt, {token, key, "short"});
    ASSERT_TRUE(ok);
    std::string all;
    for (const auto& [name, entry] : readArchive(*url))
        all += entry.content;
    for (const auto& secret : {token, key, oldKey})
        EXPECT_EQ(all.find(secret), std::string::npos) << secret << " in\n" << all;
    // What helps support stays.
    EXPECT_NE(all.find(publicKey), std::string::npos) << all;
    EXPECT_NE(all.find("Address = 10.0.15.110/32"), std::string::npos) << all;
    EXPECT_NE(all.find("again"), std::string::npos) << all;
}

TEST_F(HVLoggerControllerTest, AFailedArchiveIsAnErrorAndTheEarlierArchiveStays) {
    const fs::path small = root_.path / "small";
    const SmallFileSystem disk(small);
    if (!disk.why().empty())
        GTEST_SKIP() << disk.why();

    writeFile(small / "Logs.zip", "the earlier archive");
    writeFile(logs_ / "Halvern" / "Halvern.log", std::string(512 * 1024, 'x')); // more than the disk holds

    const auto [ok, url] = HVLoggerController::writeLogForExport(small / "Logs.zip");
    EXPECT_FALSE(ok);
    EXPECT_FALSE(url);
    EXPECT_EQ(readFile(small / "Logs.zip"), "the earlier archive");
    EXPECT_EQ(std::distance(fs::directory_iterator(small), fs::directory_iterator()), 1); // no torn file
    EXPECT_TRUE(tmpIsEmpty());

    // Through the export action, the failure reaches the user.
    window_.answer = small / "Logs.zip";
    HVLoggerController controller(alerts_, email_, window_, [] { return std::nullopt; });
    controller.exportLogs();
    ASSERT_TRUE(spinUntil([&] { return !alerts_.alerts.empty(); }));
    EXPECT_EQ(alerts_.alerts[0],
              "Write Logs Error | Halvern is unable to write logs to temporary location | OK");
}

TEST_F(HVLoggerControllerTest, ExportAsksForTheLocationOnlyWithAMainWindowAndWritesThere) {
    writeFile(logs_ / "Halvern" / "Halvern.log", "app\n");
    HVLoggerController controller(alerts_, email_, window_, [] { return std::nullopt; });

    window_.mainWindow = false;
    controller.exportLogs();
    EXPECT_TRUE(window_.asked.empty());

    window_.mainWindow = true;
    controller.exportLogs(); // cancelled
    EXPECT_EQ(window_.asked, std::vector<std::string>{"Save | Save Logs to | Logs.zip"});

    window_.answer = root_.path / "Logs.zip";
    controller.exportLogs();
    ASSERT_TRUE(spinUntil([&] { return fs::exists(root_.path / "Logs.zip"); }));
    QCoreApplication::processEvents();
    EXPECT_TRUE(alerts_.alerts.empty());
    EXPECT_FALSE(readArchive(root_.path / "Logs.zip").empty());

    setenv("TMPDIR", (root_.path / "missing").c_str(), 1); // no temporary folder can be made
    controller.exportLogs();
    ASSERT_TRUE(spinUntil([&] { return !alerts_.alerts.empty(); }));
    EXPECT_EQ(alerts_.alerts[0],
              "Write Logs Error | Halvern is unable to write logs to temporary location | OK");
}

HVUserData profileWithSubscriptions(std::vector<std::string> statuses) {
    HVUserData profile;
    HVUserMe me;
    me.firstName = "Ada";
    me.lastName = "Lovelace";
    profile.me = me;
    HVAccount account;
    account.owner.fullName = "Ada King Lovelace";
    account.owner.email = "ada@example.org";
    for (const auto& status : statuses) {
        HVChargebeeSubscription subscription;
        subscription.status = status;
        account.subscriptions.push_back(subscription);
    }
    profile.account = account;
    return profile;
}

TEST_F(HVLoggerControllerTest, ShareLogsMailsTheDesktopArchiveWithTheInstallationAndAccount) {
    writeFile(logs_ / "Halvern" / "Halvern.log", "app\n");
    // The desktop folder is the one xdg-user-dirs names, in the user's language.
    writeFile(home_ / ".config" / "user-dirs.dirs", "XDG_DESKTOP_DIR=\"$HOME/Schreibtisch\"\n");
    const fs::path archive = home_ / "Schreibtisch" / "Halvern-Logs.zip";
    writeFile(archive, "an earlier archive");
    std::optional<HVUserData> profile = profileWithSubscriptions({"ACTIVE", "CANCELLED"});
    HVLoggerController controller(alerts_, email_, window_, [&] { return profile; });

    bool finished = false;
    controller.shareLogs([&] { finished = true; });
    ASSERT_TRUE(spinUntil([&] { return finished; }));
    ASSERT_EQ(composer_.drafts.size(), 1u);
    const auto& draft = composer_.drafts[0];
    const std::string version = HVAppVersion::current().version;
    // The distribution and its version as this machine's os-release names them ("Debian GNU/Linux", "12").
    const OsRelease system = osReleaseFrom("/etc/os-release");
    EXPECT_EQ(draft.to, "support@halvern.org");
    EXPECT_EQ(draft.subject,
              "Share Logs for " + AppIdentity::appName() + " " + version + " from Ada Lovelace");
    EXPECT_EQ(draft.body, "BundleId: " + AppIdentity::bundleIdentifier() + "\nOS: " + system.name +
                              "\nVersion / Build: " + AppIdentity::appVersionBuild() +
                              "\nOS Version: " + system.version + "\nHardware: " + AppIdentity::hardware() +
                              "\nName: Ada King Lovelace"
                              "\nEmail: ada@example.org"
                              "\nSubscription status: ACTIVE");
    EXPECT_EQ(draft.attachment, archive);
    EXPECT_FALSE(withoutTop(readArchive(*draft.attachment)).empty()); // replaced by the new archive
    EXPECT_TRUE(alerts_.alerts.empty());

    // No subscription: seven lines. No profile yet: the subject ends after the version, no body.
    profile = profileWithSubscriptions({});
    const std::string sevenLines = HVLoggerController::shareBody(profile);
    EXPECT_EQ(std::count(sevenLines.begin(), sevenLines.end(), '\n'), 6);
    profile.reset();
    finished = false;
    controller.shareLogs([&] { finished = true; });
    ASSERT_TRUE(spinUntil([&] { return finished; }));
    ASSERT_EQ(composer_.drafts.size(), 2u);
    EXPECT_EQ(composer_.drafts[1].subject, "Share Logs for " + AppIdentity::appName() + " " + version + " ");
    EXPECT_EQ(composer_.drafts[1].body, "");
    EXPECT_TRUE(composer_.drafts[1].attachment);
}

TEST_F(HVLoggerControllerTest, ShareLogsWithoutAnArchiveOrAMailProgramTellsTheUser) {
    HVLoggerController controller(alerts_, email_, window_, [] { return std::nullopt; });
    setenv("TMPDIR", (root_.path / "missing").c_str(), 1);
    bool finished = false;
    controller.shareLogs([&] { finished = true; });
    ASSERT_TRUE(spinUntil([&] { return finished; }));
    EXPECT_TRUE(composer_.drafts.empty());
    ASSERT_EQ(alerts_.alerts.size(), 1u);
    EXPECT_EQ(alerts_.alerts[0], "Export Log Error | Unable to write log files | OK");

    // No mail program, or one that gives up: the archive stays for the user, who is told where it is.
    setenv("TMPDIR", tmp_.c_str(), 1);
    // The path on a line of its own, as the user's home names it.
    const std::string told =
        "Error | Unable to send email. Please contact support@halvern.org and attach the "
        "file saved at\n~/Halvern-Logs.zip | OK";
    for (const bool available : {false, true}) {
        composer_.available = available;
        composer_.failsLater = available;
        alerts_.alerts.clear();
        finished = false;
        controller.shareLogs([&] { finished = true; });
        ASSERT_TRUE(spinUntil([&] { return finished; }));
        EXPECT_EQ(alerts_.alerts, std::vector<std::string>{told}) << available;
        EXPECT_TRUE(fs::exists(home_ / "Halvern-Logs.zip"));
    }
}

// The logs are 0600; the archive used to be made with the umask's 0644 in a 0755 home (the IPs and
// locations in it readable to every local user) and its folder entries unpacked 0777.
TEST_F(HVLoggerControllerTest, TheArchiveAndWhatUnpacksFromItArePrivate) {
    writeFile(logs_ / "Halvern" / "Halvern.log", "app\n");
    writeFile(logs_ / "HalvernHelper" / "HalvernHelper.log", "helper\n");
    writeFile(logs_ / "Halvern-postinstall.log", "post\n");
    const mode_t savedMask = ::umask(022);
    const auto [ok, url] = HVLoggerController::writeLogForExport();
    ::umask(savedMask);
    ASSERT_TRUE(ok);
    EXPECT_EQ(fs::status(*url).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);

    const auto entries = withoutTop(readArchive(*url));
    ASSERT_EQ(entries.size(), 6u); // the top folder, two folders, three files
    for (const auto& [name, entry] : entries) {
        SCOPED_TRACE(name);
        EXPECT_EQ(entry.system, ZIP_OPSYS_UNIX);
        EXPECT_EQ(entry.mode, name.ends_with("/") ? (S_IFDIR | 0700) : (S_IFREG | 0600));
    }
    // Nothing of the making is left beside it.
    std::vector<std::string> inHome;
    for (const auto& e : fs::directory_iterator(home_))
        inHome.push_back(e.path().filename().string());
    std::sort(inHome.begin(), inHome.end());
    EXPECT_EQ(inHome, (std::vector<std::string>{".local", "Halvern-Logs.zip"}));
}

} // namespace
} // namespace hv
