#pragma once
// The window side's alert: a title, a message and one button (or two). The application's alert presenter
// implements it; tests record the alerts. Called on the main thread.

#include <functional>
#include <string>

namespace hv {

class AlertPresenter {
public:
    virtual ~AlertPresenter() = default;
    virtual void showAlert(const std::string& title, const std::string& message,
                           const std::string& button) = 0;
    // With a second button that does something (`actionButton`: `action`) beside the one that closes.
    // A presenter that offers no second button shows the plain alert.
    virtual void showAlert(const std::string& title, const std::string& message, const std::string& button,
                           const std::string& actionButton, std::function<void()> action) {
        (void)actionButton;
        (void)action;
        showAlert(title, message, button);
    }
};

} // namespace hv
