// The alert presenter's messages and its one-alert-per-title rule.
#include "app/HVAlert.h"

#include "AppTestWorld.h"
#include "vpn/HVServerManagerError.h"
#include "vpn/HVVPNHelper.h"
#include "vpn/HVVpnManagerError.h"

#include <gtest/gtest.h>
#include <map>

namespace hv {
namespace {

using testing::RecordingAlertDisplay;
using testing::spinUntil;
using Answer = AlertDisplay::Answer;

ApiErrors texts(std::initializer_list<const char*> list) {
    ApiErrors errors;
    for (const char* text : list)
        errors.push_back(ApiError::object(HVError::fromText(text)));
    return errors;
}

TEST(HVAlertTest, MessageForErrors) {
    const std::pair<ApiErrors, std::string> cases[] = {
        {texts({"not_found"}), "Invalid Email address or Password."},
        {texts({"disabled"}), "Your account is disabled."},
        {texts({"unconfirmed"}), "Your account is not confirmed."},
        {texts({"authy"}), "Your account requires 2FA token."},
        // Only a whole message is a code: joined codes and other letter cases stay as they are.
        {texts({"not_found", "disabled"}), "not_found\ndisabled"},
        {texts({"Not_Found"}), "Not_Found"},
        {texts({}), "Unknown error"},
        {texts({""}), "Unknown error"},
        {texts({"Server down", "Server down"}), "Server down"},
    };
    for (const auto& [errors, expected] : cases)
        EXPECT_EQ(HVAlert::messageForErrors(errors), expected);
    EXPECT_EQ(HVAlert::messageForErrors(std::nullopt), "Unknown error");
}

// A code the service answers with ("error_type") or a case of the VPN core never reaches the user as
// it is.
TEST(HVAlertTest, CodesReadAsSentences) {
    auto serviceCode = [](const std::string& code, const std::string& message) {
        HVError e;
        e.domain = ApiError::kServiceCodeDomain;
        e.code = -1;
        e.description = code;
        return ApiError::object(e, message);
    };
    const std::pair<ApiErrors, std::string> cases[] = {
        {{serviceCode("not_found", "Invalid e-mail or password")}, "Invalid Email address or Password."},
        {{serviceCode("server_full", "No tunnel addresses left")}, "No tunnel addresses left"},
        {{serviceCode("vpn_not_available", "")}, HVAlert::kServiceRefused},
        {{toApiError(HVServerManagerError::configNotFound)},
         "The service sent incomplete details for the server. Please try again."},
        {{toApiError(HVVpnManagerError::configNotFound)},
         "No location is chosen yet. Please choose a location."},
        {errorsOf(HVVpnManagerError::noMoreTunnels),
         "None of the servers of the chosen location answered. Please try again or choose another location."},
        {errorsOf(HVVpnManagerError::anotherUsersTunnel),
         "Another user of this computer is connected to the VPN, and all of this computer's traffic goes "
         "through their connection. You can connect once they have disconnected."},
        // HalvernHelper's own refusal is the same fact.
        {{ApiError::object(HVError::create(HelperAnswer::anotherUsersTunnelCode,
                                           "HalvernHelper down was refused", "", ""))},
         "Another user of this computer is connected to the VPN, and all of this computer's traffic goes "
         "through their connection. You can connect once they have disconnected."},
        // HalvernHelper's answers that say nothing was done, that it did not answer, or that a step
        // failed: the step Halvern could not take, and what to do next. A status number or a signal
        // ("failed with status 1", "status 137") told the user nothing.
        {{ApiError::object(HVError::create(
             HelperAnswer::busyCode, "HalvernHelper up did nothing: the VPN tunnel is busy", "up", ""))},
         "Halvern could not connect the VPN: the VPN is busy with a step of another user of this computer "
         "(or "
         "of another program), so nothing was changed. Please try again in a moment."},
        {{ApiError::object(HVError::create(HelperAnswer::timedOutCode,
                                           "HalvernHelper down did not answer within 10 s", "down", ""))},
         "Halvern could not disconnect the VPN: its helper (HalvernHelper) did not answer in time, so "
         "Halvern "
         "stopped waiting for it. Please try again in a moment, and restart the computer if this keeps "
         "happening."},
        {{ApiError::object(HVError::create(
             HelperAnswer::stoppedCode,
             "HalvernHelper up was stopped by signal 9 (SIGKILL) before it finished", "up", ""))},
         "Halvern could not connect the VPN: its helper (HalvernHelper) was stopped before it finished, so "
         "the "
         "VPN may be half set up or half taken down. Please try again in a moment, and restart the computer "
         "if "
         "this keeps happening."},
        {{ApiError::object(HVError::create(HelperAnswer::failedStepCode,
                                           "HalvernHelper dnssetup failed with status 1", "dnssetup", ""))},
         "Halvern could not point your DNS at the VPN's DNS server: a step of its helper (HalvernHelper) did "
         "not work, and what it had done was undone where it could be. Please try again; if it keeps "
         "happening, restart the computer, or send feedback from Settings so that Halvern's logs reach "
         "support."},
    };
    for (const auto& [errors, expected] : cases)
        EXPECT_EQ(HVAlert::messageForErrors(errors), expected);
}

TEST(HVAlertTest, DistinctDescriptionsOneLineEach) {
    const auto message = HVAlert::messageForErrors(texts({"a failed", "b failed", "a failed"}));
    EXPECT_TRUE(message == "a failed\nb failed" || message == "b failed\na failed") << message;
}

TEST(HVAlertTest, ErrorAlertsWithAShowingTitleAreDropped) {
    testing::testApplication();
    RecordingAlertDisplay display;
    HVAlert alert(&display);
    alert.showAlertForError("Connection Failed", texts({"first"}));
    alert.showAlertForError("Connection Failed", texts({"second"}));
    alert.showAlertForError("Public Key Update Error", texts({"third"}));
    ASSERT_TRUE(spinUntil([&] { return display.shown.size() == 2; }));
    EXPECT_EQ(display.titles(), (std::vector<std::string>{"Connection Failed", "Public Key Update Error"}));
    EXPECT_EQ(display.shown[0].request.message, "first");
    EXPECT_EQ(display.shown[0].request.titleButton, "OK");
    EXPECT_FALSE(display.shown[0].request.cancelTitleButton);

    // While the last one is unanswered its title stays taken; "OK" frees it.
    alert.showAlertForError("Public Key Update Error", texts({"dropped"}));
    display.answer(1, Answer::confirm);
    alert.showAlertForError("Public Key Update Error", texts({"fourth"}));
    ASSERT_TRUE(spinUntil([&] { return display.shown.size() == 3; }));
    EXPECT_EQ(display.shown[2].request.message, "fourth");
}

// A one-button alert closed without its button (Escape, the window's close) is done with all the
// same: its title used to stay taken, and every later error of that title was dropped.
TEST(HVAlertTest, AnErrorAlertClosedWithoutItsButtonFreesItsTitle) {
    RecordingAlertDisplay display;
    HVAlert alert(&display);
    alert.showAlertForError("Update Error", texts({"first"}));
    ASSERT_TRUE(spinUntil([&] { return display.shown.size() == 1; }));
    display.answer(0, Answer::none);
    alert.showAlertForError("Update Error", texts({"second"}));
    ASSERT_TRUE(spinUntil([&] { return display.shown.size() == 2; }));
    EXPECT_EQ(display.shown[1].request.message, "second");
}

// What the user cannot do without (the helper) ranks before other errors, errors before notices
// and questions, so that a display showing one at a time knows which goes first.
TEST(HVAlertTest, AlertsCarryTheirRank) {
    testing::testApplication();
    RecordingAlertDisplay display;
    HVAlert alert(&display);
    HVError helperMissing = HVError::fromText("HalvernHelper is not installed");
    helperMissing.code = HelperAnswer::helperMissingCode;
    HVError notUsable = HVError::fromText("HalvernHelper cannot act as root");
    notUsable.code = HelperAnswer::helperNotUsableCode;
    alert.showAlertForError("Halvern Cannot Connect Yet", {ApiError::object(helperMissing)});
    alert.showAlertForError("VPN Connection", {ApiError::object(notUsable)});
    alert.showAlertForError("Login Error", texts({"not_found"}));
    alert.showAlertController("Warning", "Sure?", {}, "Disconnect", {}, std::string("Cancel"));
    ASSERT_TRUE(spinUntil([&] { return display.shown.size() == 4; }));
    std::map<std::string, AlertDisplay::Rank> ranks;
    for (const auto& shown : display.shown)
        ranks[shown.request.title] = shown.request.rank;
    EXPECT_EQ(ranks["Halvern Cannot Connect Yet"], AlertDisplay::Rank::helper);
    EXPECT_EQ(ranks["VPN Connection"], AlertDisplay::Rank::helper);
    EXPECT_EQ(ranks["Login Error"], AlertDisplay::Rank::error);
    EXPECT_EQ(ranks["Warning"], AlertDisplay::Rank::notice);
}

TEST(HVAlertTest, AlertControllerRunsTheChosenAction) {
    RecordingAlertDisplay display;
    HVAlert alert(&display);
    std::vector<std::string> ran;
    for (auto answer : {Answer::confirm, Answer::cancel, Answer::none}) {
        alert.showAlertController(
            "Warning", "Sure?", [&] { ran.push_back("yes"); }, "Disconnect", [&] { ran.push_back("no"); },
            std::string("Cancel"));
        display.answer(display.shown.size() - 1, answer);
    }
    // Closed without a choice (Escape, the window's close): not a yes.
    EXPECT_EQ(ran, (std::vector<std::string>{"yes", "no", "no"}));
    EXPECT_EQ(display.shown[0].request.cancelTitleButton, std::optional<std::string>("Cancel"));

    // Direct alerts are never suppressed, and without a display nothing runs.
    alert.showAlertController("Warning", "again", {}, "OK");
    EXPECT_EQ(display.shown.size(), 4u);
    HVAlert silent(nullptr);
    bool confirmed = false;
    silent.showAlertController(
        "t", "m", [&] { confirmed = true; }, "OK");
    EXPECT_FALSE(confirmed);
}

} // namespace
} // namespace hv
