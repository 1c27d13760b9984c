#include "common/SettingsStore.h"

#include "LogCapture.h"
#include "TempDir.h"
#include "TestFiles.h"

#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <sstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using hv::SettingsStore;
namespace fs = std::filesystem;
using hv::testing::readFile;

namespace {
std::vector<fs::path> movedAside(const fs::path& dir) {
    std::vector<fs::path> aside;
    for (auto& e : fs::directory_iterator(dir))
        if (e.path().filename().string().starts_with("settings.json.corrupt-"))
            aside.push_back(e.path());
    return aside;
}

// Makes every write of `store` fail the way a read-only folder does: the new file never replaces
// the old one (root ignores folder permissions, so the tests cannot rely on chmod).
void failWrites(SettingsStore& store) {
    const fs::path dir = store.file().parent_path();
    store.setBeforeRenameHookForTesting([dir] {
        for (auto& e : fs::directory_iterator(dir))
            if (e.path().filename().string().starts_with(".settings.json.tmp-"))
                fs::remove(e.path());
    });
}
} // namespace

TEST(SettingsStore, EveryKindRoundTripsThroughTheFile) {
    TempDir dir;
    const fs::path file = dir.path / "sub" / "settings.json";
    const auto date = hv::TimePoint(std::chrono::milliseconds(1709456707042));
    {
        SettingsStore store(file);
        store.set("bool", false);
        store.set("int", 51820);
        store.set("big", std::int64_t{1} << 53);
        store.set("double", 2.0);
        store.set("text", "Automatic location");
        store.set("data", SettingsStore::Bytes{0, 1, 0xff});
        store.set("date", date);
        store.set("list", std::vector<std::string>{"home", "office"});
        store.set("empty", std::vector<std::string>{});
    }
    SettingsStore store(file);
    EXPECT_EQ(store.boolean("bool"), false);
    EXPECT_EQ(store.integer("int"), 51820);
    EXPECT_EQ(store.integer("big"), std::int64_t{1} << 53);
    EXPECT_EQ(store.real("double"), 2.0); // stays a double although it is whole
    EXPECT_EQ(store.text("text"), "Automatic location");
    EXPECT_EQ(store.data("data"), (SettingsStore::Bytes{0, 1, 0xff}));
    EXPECT_EQ(store.date("date"), date);
    EXPECT_EQ(store.textList("list"), (std::vector<std::string>{"home", "office"}));
    EXPECT_EQ(store.textList("empty"), std::vector<std::string>{});
}

TEST(SettingsStore, MissingAndWrongKindAreDistinct) {
    TempDir dir;
    SettingsStore store(dir.path / "settings.json");
    store.set("flag", false);
    store.set("port", 51820);
    store.set("name", "x");

    EXPECT_FALSE(store.contains("nothing"));
    EXPECT_EQ(store.kind("nothing"), SettingsStore::Kind::Absent);
    EXPECT_EQ(store.boolean("nothing"), std::nullopt);

    EXPECT_TRUE(store.contains("port"));
    EXPECT_EQ(store.kind("port"), SettingsStore::Kind::Integer);
    EXPECT_EQ(store.boolean("port"), std::nullopt); // an integer is not a Bool
    EXPECT_EQ(store.real("port"), std::nullopt);
    EXPECT_EQ(store.text("port"), std::nullopt);
    EXPECT_EQ(store.integer("name"), std::nullopt);
    EXPECT_EQ(store.boolean("flag"), false); // present and false

    store.remove("flag");
    EXPECT_FALSE(SettingsStore(dir.path / "settings.json").contains("flag"));
}

TEST(SettingsStore, FileIsPrivateAndUnknownEntriesSurvive) {
    TempDir dir;
    const fs::path file = dir.path / "settings.json";
    std::ofstream(file) << R"({"future": {"nested": [1, 2]}, "keep": "me"})";
    SettingsStore store(file);
    EXPECT_EQ(store.kind("future"), SettingsStore::Kind::Other);
    store.set("new", true);

    struct stat st {};
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600);
    SettingsStore again(file);
    EXPECT_EQ(again.text("keep"), "me");
    EXPECT_EQ(again.boolean("new"), true);
    EXPECT_NE(readFile(file).find("nested"), std::string::npos);
}

TEST(SettingsStore, CorruptFileIsMovedAsideAndStoreStartsEmpty) {
    for (const char* content : {"{\"a\": tru", "[1, 2]", "", "\xff\xfe"}) {
        SCOPED_TRACE(content);
        TempDir dir;
        const fs::path file = dir.path / "settings.json";
        std::ofstream(file) << content;
        SettingsStore store(file);
        EXPECT_TRUE(store.keys().empty());
        const auto aside = movedAside(dir.path);
        ASSERT_EQ(aside.size(), 1u);
        EXPECT_EQ(readFile(aside[0]), content); // the user's bytes are kept, not lost
        store.set("fresh", 1);
        EXPECT_EQ(SettingsStore(file).integer("fresh"), 1);
    }
}

TEST(SettingsStore, CrashBetweenWriteAndRenameLeavesOldFileIntact) {
    TempDir dir;
    const fs::path file = dir.path / "settings.json";
    {
        SettingsStore store(file);
        store.set("port", 51820);
    }
    const std::string before = readFile(file);
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        SettingsStore store(file);
        store.setBeforeRenameHookForTesting([] { ::_exit(0); });
        store.set("port", 1);
        ::_exit(3); // not reached when the hook ran
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(readFile(file), before);
    EXPECT_EQ(SettingsStore(file).integer("port"), 51820);
}

TEST(SettingsStore, TwoStoresOnOneFileKeepEachOthersKeys) {
    TempDir dir;
    const fs::path file = dir.path / "settings.json";
    SettingsStore app(file);
    SettingsStore updater(file);
    app.set("HVShowDockIcon", true);
    updater.set("environment", "production");
    app.set("appVersionKey", "1.0.0");
    SettingsStore fresh(file);
    EXPECT_EQ(fresh.boolean("HVShowDockIcon"), true);
    EXPECT_EQ(fresh.text("environment"), "production");
    EXPECT_EQ(fresh.text("appVersionKey"), "1.0.0");
}

// Only a regular file of bounded size is read: anything else must neither block the start (a FIFO)
// nor read for ever (an endless device), and is moved aside like a corrupt file.
TEST(SettingsStore, WhatIsNotARegularFileOfBoundedSizeIsMovedAside) {
    struct Case {
        const char* name;
        std::function<void(const fs::path&)> make;
    };
    const Case cases[] = {
        {"fifo", [](const fs::path& f) { ASSERT_EQ(::mkfifo(f.c_str(), 0600), 0); }},
        {"symlink to an endless device", [](const fs::path& f) { fs::create_symlink("/dev/zero", f); }},
        {"folder", [](const fs::path& f) { fs::create_directory(f); }},
        {"too large although valid",
         [](const fs::path& f) {
             std::ofstream(f) << std::string(SettingsStore::kMaxFileSize, ' ') << R"({"a": 1})";
         }},
        {"symlink loop", [](const fs::path& f) { fs::create_symlink(f.filename(), f); }},
        // Keys of another user's file must not be adopted, nor that file replaced by our next write.
        {"symlink to another user's settings file",
         [](const fs::path& f) {
             fs::create_directory(f.parent_path() / "elsewhere");
             const fs::path real = f.parent_path() / "elsewhere/real.json";
             std::ofstream(real) << R"({"keep": "me"})";
             ASSERT_EQ(::chown(real.c_str(), ::geteuid() + 1, ::getegid()), 0);
             fs::create_symlink("elsewhere/real.json", f);
         }},
        {"symlink that leads nowhere",
         [](const fs::path& f) { fs::create_symlink("elsewhere/gone.json", f); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const fs::path file = dir.path / "settings.json";
        c.make(file);
        SettingsStore store(file);
        EXPECT_TRUE(store.keys().empty());
        EXPECT_EQ(movedAside(dir.path).size(), 1u);
        EXPECT_TRUE(store.set("fresh", 1));
        EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(file)));
        EXPECT_EQ(SettingsStore(file).integer("fresh"), 1);
        if (fs::exists(dir.path / "elsewhere/real.json")) {
            EXPECT_EQ(readFile(dir.path / "elsewhere/real.json"), R"({"keep": "me"})");
        }
    }
}

// Dotfile managers keep settings.json in ~/dotfiles and link it into place: it used to be moved aside
// and the settings started empty.
TEST(SettingsStore, ALinkToOurOwnFileIsReadAndWrittenThrough) {
    TempDir dir;
    const fs::path real = dir.path / "dotfiles" / "halvern" / "settings.json";
    fs::create_directories(real.parent_path());
    std::ofstream(real) << R"({"keep": "me"})";
    fs::create_directory(dir.path / "config");
    const fs::path file = dir.path / "config" / "settings.json";
    fs::create_symlink("../dotfiles/halvern/settings.json", file);

    SettingsStore store(file);
    EXPECT_EQ(store.text("keep"), "me");
    EXPECT_TRUE(store.set("fresh", 1));

    EXPECT_TRUE(fs::is_symlink(fs::symlink_status(file)));
    EXPECT_TRUE(movedAside(file.parent_path()).empty());
    EXPECT_EQ(SettingsStore(real).integer("fresh"), 1);
    EXPECT_EQ(SettingsStore(real).text("keep"), "me");
    EXPECT_EQ(fs::status(real).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
    // The new file was made beside the target and renamed onto it: nothing is left behind.
    for (const fs::path& folder : {real.parent_path(), file.parent_path()})
        for (auto& e : fs::directory_iterator(folder))
            EXPECT_FALSE(e.path().filename().string().starts_with(".settings.json.tmp-")) << e.path();
}

// A link in the lock file's place used to make every change create (and lock) the file it names.
TEST(SettingsStore, ALinkInPlaceOfTheLockFileIsNotFollowed) {
    TempDir dir;
    const fs::path file = dir.path / "settings.json";
    const fs::path target = dir.path / "elsewhere" / "planted";
    fs::create_directory(target.parent_path());
    fs::create_symlink(target, dir.path / "settings.json.lock");
    SettingsStore store(file);
    EXPECT_TRUE(store.set("a", 1));
    EXPECT_FALSE(fs::exists(fs::symlink_status(target)));
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(dir.path / "settings.json.lock")));
    EXPECT_EQ(SettingsStore(file).integer("a"), 1);
}

// With the folder unwritable, each change used to re-read the file and drop the earlier changes
// whose write had failed ("filter both" then "connect" lost the filter).
TEST(SettingsStore, ChangesWhoseWriteFailedSurviveLaterChangesAndReloads) {
    TempDir dir;
    const fs::path file = dir.path / "settings.json";
    std::ofstream(file) << R"({"keep": "me", "dropped": true})";
    SettingsStore app(file);
    failWrites(app);

    EXPECT_FALSE(app.set("filter", "both"));
    EXPECT_FALSE(app.remove("dropped"));
    EXPECT_FALSE(app.set("location", "Automatic location"));
    EXPECT_TRUE(app.savingFails());
    SettingsStore updater(file); // another process still writes successfully
    updater.set("environment", "production");
    app.reload();

    EXPECT_EQ(app.text("filter"), "both");
    EXPECT_EQ(app.text("location"), "Automatic location");
    EXPECT_FALSE(app.contains("dropped"));
    EXPECT_EQ(app.text("keep"), "me");
    EXPECT_EQ(app.text("environment"), "production");
    EXPECT_EQ(SettingsStore(file).text("filter"), std::nullopt); // nothing reached the disk

    // Once writing works again, the next change saves everything held so far.
    app.setBeforeRenameHookForTesting(nullptr);
    EXPECT_TRUE(app.set("port", 51820));
    EXPECT_FALSE(app.savingFails());
    SettingsStore fresh(file);
    EXPECT_EQ(fresh.text("filter"), "both");
    EXPECT_EQ(fresh.text("location"), "Automatic location");
    EXPECT_FALSE(fresh.contains("dropped"));
    EXPECT_EQ(fresh.text("environment"), "production");
    EXPECT_EQ(fresh.integer("port"), 51820);

    // Saved changes no longer override the other process's later ones.
    updater.set("filter", "none");
    app.set("other", true);
    EXPECT_EQ(SettingsStore(file).text("filter"), "none");
}

// Removing a key that is not there leaves the file alone: no write and no fsync. The application
// removes such a key at every start, before its window is painted.
TEST(SettingsStore, RemovingWhatIsNotThereWritesNothing) {
    TempDir dir;
    const fs::path file = dir.path / "settings.json";
    SettingsStore store(file);
    EXPECT_TRUE(store.remove("absent"));
    EXPECT_FALSE(fs::exists(file));

    ASSERT_TRUE(store.set("kept", true));
    struct stat before {};
    ASSERT_EQ(::stat(file.c_str(), &before), 0);
    EXPECT_TRUE(store.remove("absent"));
    struct stat after {};
    ASSERT_EQ(::stat(file.c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino) << "a write renames a new file into place";

    EXPECT_TRUE(store.remove("kept"));
    EXPECT_FALSE(SettingsStore(file).contains("kept"));
}

// Storing the value a key already holds leaves the file alone; a signed-in start stores its location,
// port and profile again and waited for three fsyncs before its dashboard showed. What the file
// would spell differently (another kind, another process's newer value) is still written.
TEST(SettingsStore, StoringTheValueAlreadyThereWritesNothing) {
    TempDir dir;
    const fs::path file = dir.path / "settings.json";
    const auto inode = [&] {
        struct stat st {};
        EXPECT_EQ(::stat(file.c_str(), &st), 0);
        return st.st_ino;
    };
    const hv::TimePoint when{std::chrono::milliseconds(1700000000123)};
    const SettingsStore::Bytes bytes{0, 1, 2, 255};
    const std::vector<std::string> list{"home", "office"};
    struct Case {
        const char* name;
        std::function<bool(SettingsStore&)> store;
    };
    const std::vector<Case> cases = {
        {"bool", [](SettingsStore& s) { return s.set("bool", true); }},
        {"integer", [](SettingsStore& s) { return s.set("integer", 51820); }},
        {"double", [](SettingsStore& s) { return s.set("double", 0.5); }},
        {"text", [](SettingsStore& s) { return s.set("text", "Automatic"); }},
        {"data", [&](SettingsStore& s) { return s.set("data", bytes); }},
        {"date", [&](SettingsStore& s) { return s.set("date", when); }},
        {"list", [&](SettingsStore& s) { return s.set("list", list); }},
    };
    SettingsStore store(file);
    for (const auto& c : cases)
        ASSERT_TRUE(c.store(store)) << c.name;
    const auto written = inode();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_TRUE(c.store(store));
        EXPECT_EQ(inode(), written) << "a write renames a new file into place";
    }

    // The same number as another kind is a change: "1.0" is not "1".
    EXPECT_TRUE(store.set("integer", 51820.0));
    EXPECT_NE(inode(), written);
    EXPECT_EQ(SettingsStore(file).real("integer"), 51820.0);

    // Another process changed the key since: the value this store had is written back.
    SettingsStore updater(file);
    updater.set("text", "Germany");
    EXPECT_TRUE(store.set("text", "Automatic"));
    EXPECT_EQ(SettingsStore(file).text("text"), "Automatic");

    // A value held in memory after a failed write is written once writing works again, even when it
    // is stored again unchanged.
    failWrites(store);
    EXPECT_FALSE(store.set("bool", false));
    store.setBeforeRenameHookForTesting(nullptr);
    EXPECT_TRUE(store.set("bool", false));
    EXPECT_FALSE(store.savingFails());
    EXPECT_EQ(SettingsStore(file).boolean("bool"), false);
}

TEST(SettingsStore, FailedWritesAreLoggedAndReportedOnce) {
    TempDir dir;
    const fs::path file = dir.path / "settings.json";
    LogCapture log;
    SettingsStore store(file);
    std::vector<SettingsStore::SaveFailure> reports;
    store.setSaveFailureHandler([&](const SettingsStore::SaveFailure& f) {
        reports.push_back(f);
        EXPECT_EQ(store.text("a"), "1"); // the handler may read the store
    });
    failWrites(store);
    store.set("a", "1");
    store.set("b", "2");
    store.set("c", "3");

    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].file, file);
    EXPECT_FALSE(reports[0].reason.empty());
    auto errors = log.lines();
    std::erase_if(errors, [](const LogCapture::Line& l) { return l.level != spdlog::level::err; });
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_NE(errors[0].text.find("settings cannot be saved"), std::string::npos) << errors[0].text;

    // A handler installed after the report is not called again.
    store.setSaveFailureHandler([&](const SettingsStore::SaveFailure& f) { reports.push_back(f); });
    store.set("d", "4");
    EXPECT_EQ(reports.size(), 1u);

    // A failure before any handler is reported to the first one installed.
    SettingsStore early(dir.path / "early" / "settings.json");
    failWrites(early);
    early.set("a", "1");
    std::vector<SettingsStore::SaveFailure> late;
    early.setSaveFailureHandler([&](const SettingsStore::SaveFailure& f) { late.push_back(f); });
    EXPECT_EQ(late.size(), 1u);
}
