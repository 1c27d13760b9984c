#include "app/HVAlert.h"

#include "common/Log.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <set>

namespace hv {

HVAlert::HVAlert(AlertDisplay* display) : display_(display) {}

HVAlert::~HVAlert() = default;

void HVAlert::showAlertController(const std::string& title, const std::string& message, Action confirm,
                                  const std::string& titleButton, Action cancel,
                                  std::optional<std::string> cancelTitleButton) {
    logDebug("[ErrorAlert] -> " + title + ": " + message);
    if (!display_)
        return;
    display_->show({title, message, titleButton, std::move(cancelTitleButton)},
                   [confirm = std::move(confirm), cancel = std::move(cancel)](AlertDisplay::Answer answer) {
                       if (answer == AlertDisplay::Answer::confirm && confirm)
                           confirm();
                       else if (answer == AlertDisplay::Answer::cancel && cancel)
                           cancel();
                   });
}

void HVAlert::showAlertForError(const std::string& title, const ApiErrors& errors) {
    {
        std::lock_guard lock(mutex_);
        if (title == currentlyShowingErrorTitle_)
            return;
        currentlyShowingErrorTitle_ = title;
    }
    auto show = [this, title, errors] {
        showAlertController(
            title, messageForErrors(errors),
            [this] {
                std::lock_guard lock(mutex_);
                currentlyShowingErrorTitle_.clear();
            },
            "OK");
    };
    if (QCoreApplication::instance())
        QMetaObject::invokeMethod(&context_, show, Qt::QueuedConnection);
    else
        show();
}

std::string HVAlert::messageForErrors(const std::optional<ApiErrors>& errors) {
    std::vector<std::string> distinct;
    std::set<std::string> seen;
    for (const auto& error : errors.value_or(ApiErrors{})) {
        auto text = error.description();
        if (seen.insert(text).second)
            distinct.push_back(std::move(text));
    }
    std::string joined;
    for (const auto& text : distinct) {
        if (!joined.empty())
            joined += "\n";
        joined += text;
    }
    joined = convertMessage(joined);
    return joined.empty() ? "Unknown error" : joined;
}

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
    showAlertController(title, message, {}, button);
}

} // namespace hv
