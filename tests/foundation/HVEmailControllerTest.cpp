#include "foundation/HVEmailController.h"

#include "RecordingAlerts.h"
#include "platform/EmailComposerFake.h"

#include <cstdlib>
#include <functional>
#include <gtest/gtest.h>

namespace hv {
namespace {

TEST(HVEmailControllerTest, OpensTheDraftOrNamesTheSupportAddressWhenNoMailProgramCan) {
    struct Case {
        const char* name;
        bool available, launches, drafted;
    };
    for (const Case c :
         {Case{"mail program present", true, true, true}, Case{"no mail program", false, true, false},
          Case{"mail program fails to launch", true, false, false}}) {
        SCOPED_TRACE(c.name);
        EmailComposerFake composer;
        composer.available = c.available;
        composer.launches = c.launches;
        RecordingAlerts alerts;
        HVEmailController email(composer, alerts, "help@halvern.example");
        email.sendMail("help@halvern.example", "Subscription Cancellation", "Please cancel", std::nullopt);
        EXPECT_EQ(composer.drafts.size(), c.drafted ? 1u : 0u);
        if (c.drafted) {
            EXPECT_EQ(composer.drafts[0].subject, "Subscription Cancellation");
            EXPECT_EQ(composer.drafts[0].body, "Please cancel");
            EXPECT_FALSE(composer.drafts[0].attachment);
            EXPECT_TRUE(alerts.alerts.empty());
        } else {
            EXPECT_EQ(alerts.alerts,
                      std::vector<std::string>{
                          "Error | Unable to send email. Please contact help@halvern.example. | OK"});
        }
    }
}

// The file to attach by hand: named on its own line as the home names it, and its folder a button
// away; outside the home, the whole path.
TEST(HVEmailControllerTest, AFileToAttachByHandIsNamedAndItsFolderOffered) {
    const char* savedHome = std::getenv("HOME");
    const std::string home = savedHome ? savedHome : "";
    setenv("HOME", "/home/ada", 1);
    EmailComposerFake composer;
    composer.available = false;
    RecordingAlerts alerts;
    std::vector<std::filesystem::path> opened;
    HVEmailController email(composer, alerts, "help@halvern.example",
                            [&](const std::filesystem::path& folder) { opened.push_back(folder); });
    email.sendMail("help@halvern.example", "Logs", "",
                   std::filesystem::path("/home/ada/Desktop/Halvern-Logs.zip"));
    email.sendMail("help@halvern.example", "Logs", "", std::filesystem::path("/srv/share/Halvern-Logs.zip"));
    setenv("HOME", home.c_str(), 1);
    EXPECT_EQ(
        alerts.alerts,
        (std::vector<std::string>{
            "Error | Unable to send email. Please contact help@halvern.example and attach the file saved "
            "at\n~/Desktop/Halvern-Logs.zip | OK | Open Folder",
            "Error | Unable to send email. Please contact help@halvern.example and attach the file saved "
            "at\n/srv/share/Halvern-Logs.zip | OK | Open Folder"}));
    ASSERT_TRUE(alerts.action);
    alerts.action();
    EXPECT_EQ(opened, std::vector<std::filesystem::path>{"/srv/share"});
}

} // namespace
} // namespace hv
