#include "foundation/HVEmailController.h"

#include "platform/EmailComposerFake.h"

#include <gtest/gtest.h>

namespace hv {
namespace {

class RecordingAlerts : public AlertPresenter {
public:
    std::vector<std::string> alerts;
    void showAlert(const std::string& title, const std::string& message, const std::string& button) override {
        alerts.push_back(title + " | " + message + " | " + button);
    }
};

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

} // namespace
} // namespace hv
