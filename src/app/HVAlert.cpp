/*
 * Turns errors and questions into alerts for an AlertDisplay, and turns the user's answer back
 * into the caller's confirm or cancel action. showAlertForError drops an error whose title is
 * already set, checking under a mutex, and then posts the showing to the main thread as a queued
 * call on context_. The title is cleared when the single OK button is answered. Texts flow from
 * messageForErrors through userText, which maps service codes through convertMessage and VPN core
 * failures through vpnErrorText, keeping each distinct text once. Without a display, alerts are
 * only logged, and dialogs of the window side open at once.
 */
#include "app/HVAlert.h"

#include "common/Log.h"
#include "vpn/HVServerManagerError.h"
#include "vpn/HVVPNHelper.h"
#include "vpn/HVVpnManagerError.h"
#include "vpn/HelperFailureText.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <set>

namespace hv {

namespace {

constexpr const char* anotherUsersTunnelText =
    "Another user of this computer is connected to the VPN, and all of this computer's traffic goes "
    "through their connection. You can connect once they have disconnected.";

// The VPN core names its failures by case; the user reads what happened and what to do.
std::optional<std::string> vpnErrorText(const HVError& error) {
    // The connect's own check and HalvernHelper's refusal are one fact, told in the same words.
    if (HelperAnswer::kindOf(error) == HelperAnswer::Kind::anotherUsersTunnel)
        return anotherUsersTunnelText;
    // Runs after the other-user check, so that case gets the shared sentence even if
    // helperFailureText also has text for it.
    if (auto text = helperFailureText(error))
        return text;
    // A code outside the listed cases, or any other domain, falls through to nullopt, and userText
    // then shows the error's own description.
    if (error.domain == vpnManagerErrorDomain) {
        switch (static_cast<HVVpnManagerError>(error.code)) {
        case HVVpnManagerError::notInstalled:
            return "The VPN is not set up on this computer.";
        case HVVpnManagerError::tunnelNotFound:
            return "No server of the chosen location is available. Please choose another location.";
        case HVVpnManagerError::configNotFound:
            return "No location is chosen yet. Please choose a location.";
        case HVVpnManagerError::noMoreTunnels:
            return "None of the servers of the chosen location answered. Please try again or choose another "
                   "location.";
        case HVVpnManagerError::cancelled:
            return "The connection was cancelled.";
        case HVVpnManagerError::anotherUsersTunnel:
            return anotherUsersTunnelText;
        }
    } else if (error.domain == serverManagerErrorDomain) {
        switch (static_cast<HVServerManagerError>(error.code)) {
        case HVServerManagerError::missingServers:
        case HVServerManagerError::serverNotFound:
            return "No server of the chosen location is available. Please choose another location.";
        case HVServerManagerError::configNotFound:
            return "The service sent incomplete details for the server. Please try again.";
        }
    }
    return std::nullopt;
}

} // namespace

// The rank is unused here, so ordering by Rank happens only in displays that override this.
void AlertDisplay::takeTurn(Rank, Opener open) {
    open();
}

HVAlert::HVAlert(AlertDisplay* display) : display_(display) {}

HVAlert::~HVAlert() = default;

void HVAlert::showAlertController(const std::string& title, const std::string& message, Action confirm,
                                  const std::string& titleButton, Action cancel,
                                  std::optional<std::string> cancelTitleButton, AlertDisplay::Rank rank,
                                  AlertDisplay::Default defaultButton) {
    logDebug("[ErrorAlert] -> " + title + ": " + message);
    // With no display the alert is logged but never shown, and neither action runs; a title set by
    // showAlertForError therefore stays set, and later errors with that title are dropped.
    if (!display_)
        return;
    // An alert with one button is closed by it whichever way it goes (Escape, the window's close); a
    // question closed without a choice was not answered yes, and its asker must hear that it ended.
    const bool oneButton = !cancelTitleButton;
    display_->show(
        {title, message, titleButton, std::move(cancelTitleButton), rank, defaultButton},
        [confirm = std::move(confirm), cancel = std::move(cancel), oneButton](AlertDisplay::Answer answer) {
            // Example: a one-button alert dismissed with Answer::none still runs confirm; a
            // two-button question dismissed with none runs cancel, the same as pressing its second
            // button.
            if ((answer == AlertDisplay::Answer::confirm || oneButton) && confirm)
                confirm();
            else if (answer != AlertDisplay::Answer::confirm && cancel)
                cancel();
        });
}

void HVAlert::showAlertForError(const std::string& title, const ApiErrors& errors) {
    {
        // The check and the set happen under one lock, so two threads reporting the same title at
        // once yield a single alert.
        std::lock_guard lock(mutex_);
        if (title == currentlyShowingErrorTitle_)
            return;
        currentlyShowingErrorTitle_ = title;
    }
    const auto rank =
        HVVPNHelper::isAccessError(errors) ? AlertDisplay::Rank::helper : AlertDisplay::Rank::error;
    // title and errors are captured by value because the lambda may run later on the main thread,
    // after the caller's arguments are gone.
    auto show = [this, title, errors, rank] {
        showAlertController(
            title, messageForErrors(errors),
            [this] {
                std::lock_guard lock(mutex_);
                currentlyShowingErrorTitle_.clear();
            },
            "OK", {}, std::nullopt, rank);
    };
    // Without a Qt application there is no event loop to post to, so the alert is shown
    // synchronously on the calling thread.
    if (QCoreApplication::instance())
        QMetaObject::invokeMethod(&context_, show, Qt::QueuedConnection);
    else
        show();
}

void HVAlert::presentInTurn(AlertDisplay::Rank rank, AlertDisplay::Opener open) {
    if (display_)
        display_->takeTurn(rank, std::move(open));
    else
        open();
}

std::string HVAlert::messageForErrors(const std::optional<ApiErrors>& errors) {
    std::vector<std::string> distinct;
    std::set<std::string> seen;
    // A missing list is treated as empty, which ends in "Unknown error".
    for (const auto& error : errors.value_or(ApiErrors{})) {
        auto text = userText(error);
        // insert reports whether the text is new, so only first occurrences are kept, in their
        // original order; texts A, B, A give "A\nB".
        if (seen.insert(text).second)
            distinct.push_back(std::move(text));
    }
    std::string joined;
    for (const auto& text : distinct) {
        if (!joined.empty())
            joined += "\n";
        joined += text;
    }
    // The whole joined text is matched, so this changes the result only when exactly one distinct
    // text remains and it equals a known code.
    joined = convertMessage(joined);
    return joined.empty() ? "Unknown error" : joined;
}

std::string HVAlert::userText(const ApiError& error) {
    if (error.isServiceCode()) {
        // A code of the service is never shown as it is: the known ones have their sentence, the
        // others the service's own message.
        const std::string code = error.description();
        // A code counts as known exactly when convertMessage changes it: "disabled" becomes the
        // account-disabled sentence, while any unlisted code comes back unchanged and falls
        // through.
        if (const std::string known = convertMessage(code); known != code)
            return known;
        if (!error.serviceMessage().empty())
            return error.serviceMessage();
        return kServiceRefused;
    }
    // An error carrying a core error object gets the VPN sentence when one exists; otherwise the
    // plain description is used.
    if (const HVError* object = error.errorObject()) {
        if (auto text = vpnErrorText(*object))
            return *text;
    }
    return error.description();
}

// Only exact, case-sensitive matches are converted; any other text, including an empty one, is
// returned unchanged.
std::string HVAlert::convertMessage(const std::string& text) {
    if (text == "not_found")
        return "Invalid Email address or Password.";
    if (text == "disabled")
        return "Your account is disabled.";
    if (text == "unconfirmed")
        return "Your account is not confirmed.";
    if (text == "authy")
        return "Your account requires 2FA token.";
    return text;
}

std::string HVAlert::currentlyShowingErrorTitle() const {
    std::lock_guard lock(mutex_);
    return currentlyShowingErrorTitle_;
}

void HVAlert::showAlert(const std::string& title, const std::string& message, const std::string& button) {
    // With a single button and no action, any answer just closes the alert.
    showAlertController(title, message, {}, button);
}

void HVAlert::showAlert(const std::string& title, const std::string& message, const std::string& button,
                        const std::string& actionButton, std::function<void()> action) {
    // The action goes ahead (the last button); the plain button steps back.
    showAlertController(
        title, message, std::move(action), actionButton, [] {}, button);
}

} // namespace hv
