#include "foundation/HVInitializeManager.h"

#include "LogCapture.h"
#include "TempDir.h"
#include "common/SettingsStore.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

using Line = LogCapture::Line;

namespace {
hv::BundleInfo version(const char* v) {
    return hv::BundleInfo{"Halvern", "org.halvern.Halvern", v, "1", ""};
}

std::int64_t modified(const std::filesystem::path& p) {
    struct stat st {};
    ::stat(p.c_str(), &st);
    return st.st_mtim.tv_sec * 1000000000LL + st.st_mtim.tv_nsec;
}
} // namespace

TEST(HVInitializeManager, InitLogsThenConfiguresThenRecordsTheVersion) {
    TempDir dir;
    hv::SettingsStore settings(dir.path / "settings.json");
    LogCapture log;
    std::vector<std::string> order;
    hv::HVInitializeManager manager(
        [&] {
            order.push_back("configure");
            EXPECT_FALSE(settings.contains("appVersionKey")); // the version is recorded after
        },
        settings, version("1.0.0"));
    EXPECT_EQ(order, std::vector<std::string>{"configure"});
    EXPECT_EQ(log.lines(),
              (std::vector<Line>{
                  {spdlog::level::debug, "[HVInitializeManager] -> Init"},
                  {spdlog::level::info,
                   "[HVInitializeManager] -> Application Current Version [New Installed] - 1.0.0"},
              }));
    EXPECT_EQ(settings.text("appVersionKey"), "1.0.0");
}

// Handed a later time, the record waits for it: the coordinator is configured first, and nothing is
// written to disk until the record runs.
TEST(HVInitializeManager, TheVersionIsRecordedWhenTheCallerSays) {
    TempDir dir;
    const auto file = dir.path / "settings.json";
    hv::SettingsStore settings(file);
    bool configured = false;
    std::function<void()> later;
    {
        hv::HVInitializeManager manager([&] { configured = true; }, settings, version("1.2.0"),
                                        [&](std::function<void()> record) { later = std::move(record); });
    }
    EXPECT_TRUE(configured);
    ASSERT_TRUE(later);
    EXPECT_FALSE(std::filesystem::exists(file));
    later();
    EXPECT_EQ(hv::SettingsStore(file).text("appVersionKey"), "1.2.0");
}

TEST(HVInitializeManager, FirstRunRecordForSameVersionUpdateAndDowngrade) {
    TempDir dir;
    const auto file = dir.path / "settings.json";
    hv::SettingsStore settings(file);
    settings.set("appVersionKey", "1.0.0");

    {
        LogCapture log;
        const auto before = modified(file);
        hv::HVInitializeManager::saveAppCurrentVersion(settings, version("1.0.0"));
        EXPECT_EQ(log.lines(),
                  (std::vector<Line>{{spdlog::level::info,
                                      "[HVInitializeManager] -> Application Current Version - 1.0.0"}}));
        EXPECT_EQ(modified(file), before); // nothing written
    }
    struct Case {
        const char* running;
        const char* line;
    } cases[] = {
        {"1.1.0", "[HVInitializeManager] -> Application Current Version [Update] - 1.0.0 -> 1.1.0"},
        {"0.9.0", "[HVInitializeManager] -> Application Current Version [Update] - 1.1.0 -> 0.9.0"},
    };
    for (const auto& c : cases) {
        LogCapture log;
        hv::HVInitializeManager::saveAppCurrentVersion(settings, version(c.running));
        EXPECT_EQ(log.lines(), (std::vector<Line>{{spdlog::level::info, c.line}}));
        EXPECT_EQ(hv::SettingsStore(file).text("appVersionKey"), c.running);
    }
}
