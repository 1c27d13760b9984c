/*
 * Checks that the email composer starts a given xdg-email program with each part of the draft as
 * its own argument, and that it reports through a callback whether that program succeeded. It also
 * checks that a missing program, or an address that is not plain, opens nothing.
 * `RecordingProgram` writes a shell script that saves the arguments it was given, so a test can
 * read back exactly what arrived.
 */
#include "platform/EmailComposerXdg.h"

#include "QtTestSupport.h"
#include "TempDir.h"
#include "TestFiles.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace hv {
namespace {

namespace fs = std::filesystem;

// A stand-in for xdg-email that records its arguments, NUL-separated, then exits.
struct RecordingProgram {
    TempDir folder;
    fs::path program = folder.path / "xdg-email", record = folder.path / "arguments";
    RecordingProgram() {
        // The script writes into `partial` and only then renames it to `arguments`. A reader
        // polling for `arguments` therefore never sees a half-written list.
        std::ofstream(program) << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\0' \"$a\"; done > \""
                               << (folder.path / "partial").string() << "\"\nmv \""
                               << (folder.path / "partial").string() << "\" \"" << record.string() << "\"\n";
        // `owner_all` gives the owner execute permission, so the script can be run directly.
        fs::permissions(program, fs::perms::owner_all);
    }
    // Polls every 10 ms for up to 10 s. It returns no value if the script never finished, and
    // otherwise the arguments split on NUL, which no argument can contain.
    std::optional<std::vector<std::string>> arguments() const {
        QElapsedTimer timer;
        timer.start();
        while (!fs::exists(record) && timer.elapsed() < 10000)
            QThread::msleep(10);
        if (!fs::exists(record))
            return std::nullopt;
        std::ifstream in(record, std::ios::binary);
        std::vector<std::string> result;
        std::string item;
        while (std::getline(in, item, '\0'))
            result.push_back(item);
        return result;
    }
};

TEST(EmailComposerXdgTest, RunsXdgEmailWithTheDraftAsSeparateArguments) {
    RecordingProgram xdgEmail;
    EmailComposerXdg composer(xdgEmail.program.string());
    ASSERT_TRUE(composer.isAvailable());
    // Texts a shell would have expanded arrive untouched.
    const std::string subject = "Share Logs for Halvern 1.0 from O'Brien \"$(id)\"";
    const std::string body = "BundleId: org.halvern.Halvern\nName: `whoami`; rm -rf ~\nEmail: a@b.c";
    const fs::path attachment = "/home/ada/Desktop/Halvern Logs.zip";
    ASSERT_TRUE(composer.compose("support@halvern.org", subject, body, attachment));
    const auto arguments = xdgEmail.arguments();
    ASSERT_TRUE(arguments);
    // Options come first, in the order utf8, subject, body, attach, and the address comes last as
    // the one plain argument.
    EXPECT_EQ(*arguments, (std::vector<std::string>{"--utf8", "--subject", subject, "--body", body,
                                                    "--attach", attachment.string(), "support@halvern.org"}));
}

// On a desktop with no mail program set up xdg-email starts, then ends with "no method available":
// the draft never opened and the user used to hear nothing of it.
TEST(EmailComposerXdgTest, TheComposersEndTellsWhetherItHandedTheDraftOn) {
    testing::testApplication();
    // A program exiting 0 should report true. The failing one prints xdg-email's no-method text
    // and exits 3, which should report false.
    for (const bool succeeds : {true, false}) {
        SCOPED_TRACE(succeeds ? "succeeds" : "fails");
        TempDir folder;
        const fs::path program = folder.path / "xdg-email";
        testing::writeScript(program,
                             succeeds ? "exit 0" : "echo 'xdg-email: no method available' >&2\nexit 3");
        EmailComposerXdg composer(program.string());
        std::optional<bool> handedOn;
        ASSERT_TRUE(composer.compose("support@halvern.org", "s", "b", std::nullopt,
                                     [&](bool value) { handedOn = value; }));
        // The callback arrives after `compose` returns, so the test spins the event loop until it
        // has been called.
        ASSERT_TRUE(testing::spinUntil([&] { return handedOn.has_value(); }));
        EXPECT_EQ(*handedOn, succeeds);
    }
}

TEST(EmailComposerXdgTest, NoProgramOrAnAddressThatIsNotPlainOpensNothing) {
    EXPECT_FALSE(EmailComposerXdg("/nonexistent/xdg-email").isAvailable());
    EXPECT_FALSE(
        EmailComposerXdg("/nonexistent/xdg-email").compose("support@halvern.org", "s", "b", std::nullopt));

    RecordingProgram xdgEmail;
    EmailComposerXdg composer(xdgEmail.program.string());
    // Addresses starting with `-` could be read as options, a `mailto:` with a query could add an
    // attachment, and neither a space nor an empty address is accepted.
    for (const char* address : {"--help", "-x@halvern.org", "mailto:a@b.c?attach=/etc/passwd", "a b@c.d", ""})
        EXPECT_FALSE(composer.compose(address, "s", "b", std::nullopt)) << address;
    EXPECT_TRUE(EmailComposerXdg::isPlainAddress("first.last+tag@mail.halvern.org"));
}

} // namespace
} // namespace hv
