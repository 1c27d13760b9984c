#include "common/SettingsStore.h"

#include "TempDir.h"

#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using hv::SettingsStore;
namespace fs = std::filesystem;

namespace {
std::string readFile(const fs::path& p) {
    std::ifstream in(p);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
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
        std::vector<fs::path> aside;
        for (auto& e : fs::directory_iterator(dir.path))
            if (e.path().filename().string().starts_with("settings.json.corrupt-"))
                aside.push_back(e.path());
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
