#include "platform/LoginItemXdg.h"

#include "TempDir.h"
#include "TestFiles.h"

#include <fstream>
#include <gtest/gtest.h>
#include <sstream>

using hv::LoginItemXdg;
using hv::testing::readFile;

namespace {

TEST(LoginItem, IdentifierFallsBackToTheDefaultBundle) {
    hv::BundleInfo info;
    EXPECT_EQ(hv::LoginItem::identifier(info), "com.halvern.apple.login-item-helper");
    info.identifier = "org.halvern.Halvern";
    EXPECT_EQ(hv::LoginItem::identifier(info), "org.halvern.Halvern.login-item-helper");
}

TEST(LoginItem, WritesAndRemovesTheAutostartEntry) {
    TempDir dir;
    LoginItemXdg item("/opt/Hal vern/bin/Halvern", dir.path / "autostart");
    const std::string id = "org.halvern.Halvern.login-item-helper";

    ASSERT_TRUE(item.setEnabled(id, true));
    EXPECT_TRUE(item.isEnabled(id));
    const std::string text = readFile(dir.path / "autostart" / (id + ".desktop"));
    EXPECT_NE(text.find("[Desktop Entry]\n"), std::string::npos);
    EXPECT_NE(text.find("Type=Application\n"), std::string::npos);
    EXPECT_NE(text.find("Exec=\"/opt/Hal vern/bin/Halvern\"\n"), std::string::npos) << text;

    ASSERT_TRUE(item.setEnabled(id, false));
    EXPECT_FALSE(item.isEnabled(id));
    EXPECT_FALSE(std::filesystem::exists(dir.path / "autostart" / (id + ".desktop")));
    // Removing an entry that is not there is no failure.
    EXPECT_TRUE(item.setEnabled(id, false));
}

TEST(LoginItem, QuotesWhatTheDesktopWouldExpand) {
    EXPECT_NE(LoginItemXdg::entryText("/a/$x`y\"%z").find("Exec=\"/a/\\\\$x\\\\`y\\\\\"%%z\"\n"),
              std::string::npos)
        << LoginItemXdg::entryText("/a/$x`y\"%z");
    // A line break would start a key of its own in the entry.
    EXPECT_EQ(LoginItemXdg::entryText("/a/b\nExec=evil"), "");
}

// A key's value as a desktop session reads it: string escapes undone.
std::string entryValue(const std::string& text, const std::string& key) {
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind(key + "=", 0) != 0)
            continue;
        std::string value;
        for (std::size_t i = key.size() + 1; i < line.size(); ++i) {
            if (line[i] == '\\' && i + 1 < line.size()) {
                const char next = line[++i];
                value += next == 's' ? ' ' : next == 't' ? '\t' : next;
            } else {
                value += line[i];
            }
        }
        return value;
    }
    return "(no " + key + ")";
}

// The program an Exec value starts: its one quoted argument, unquoted.
std::string execProgram(const std::string& exec) {
    std::string program;
    for (std::size_t i = 1; i + 1 < exec.size(); ++i) {
        if (exec[i] == '\\' || (exec[i] == '%' && exec[i + 1] == '%'))
            ++i;
        program += exec[i];
    }
    return exec.size() >= 2 && exec.front() == '"' && exec.back() == '"' ? program
                                                                         : "(unquoted " + exec + ")";
}

// The entry stays in the user's home when the package is removed: the session skips it because the
// program TryExec names is gone, so TryExec must name exactly the program Exec starts.
TEST(LoginItem, TryExecNamesTheProgramExecStarts) {
    for (const std::string program : {"/usr/bin/Halvern", "/opt/Hal vern/bin/Halvern", "/a/$x`y\"%z\\w"}) {
        SCOPED_TRACE(program);
        const std::string text = LoginItemXdg::entryText(program);
        EXPECT_EQ(entryValue(text, "TryExec"), program) << text;
        EXPECT_EQ(execProgram(entryValue(text, "Exec")), program) << text;
    }
}

TEST(LoginItem, RefusesIdentifiersThatLeaveTheFolder) {
    TempDir dir;
    LoginItemXdg item("/usr/bin/Halvern", dir.path);
    EXPECT_FALSE(item.setEnabled("../escape", true));
    EXPECT_FALSE(item.setEnabled("", true));
    EXPECT_TRUE(std::filesystem::is_empty(dir.path));
}

} // namespace
