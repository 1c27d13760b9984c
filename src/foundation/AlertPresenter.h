#pragma once
// The window side's alert: a title, a message and one button. The application's alert presenter
// implements it; tests record the alerts. Called on the main thread.

#include <string>

namespace hv {

class AlertPresenter {
public:
    virtual ~AlertPresenter() = default;
    virtual void showAlert(const std::string& title, const std::string& message,
                           const std::string& button) = 0;
};

} // namespace hv
