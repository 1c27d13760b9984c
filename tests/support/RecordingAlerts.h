#pragma once

#include "foundation/AlertPresenter.h"

#include <functional>
#include <string>
#include <vector>

namespace hv {

// An AlertPresenter that keeps each alert as "title | message | button[ | action button]" and the
// last alert's action, for a test to press.
class RecordingAlerts : public AlertPresenter {
public:
    std::vector<std::string> alerts;
    std::function<void()> action;
    void showAlert(const std::string& title, const std::string& message, const std::string& button) override {
        alerts.push_back(title + " | " + message + " | " + button);
    }
    void showAlert(const std::string& title, const std::string& message, const std::string& button,
                   const std::string& actionButton, std::function<void()> act) override {
        alerts.push_back(title + " | " + message + " | " + button + " | " + actionButton);
        action = std::move(act);
    }
};

} // namespace hv
