#pragma once

#include "app/HVAlert.h"

#include <QPointer>
#include <QWidget>
#include <optional>
#include <vector>

namespace hv::ui {

// The alerts of the application as warning message boxes: window-modal on the main window,
// application-modal without one.
//
// Tests answer in advance: after setNextAnswer(), the next alert is not shown at all; it is recorded
// in shown() and answered as told (on the next turn of the event loop, as a user would).
class MessageBox final : public AlertDisplay {
public:
    // `window` may be null or go away; alerts then become application-modal.
    explicit MessageBox(QWidget* window = nullptr) : window_(window) {}
    void setWindow(QWidget* window) { window_ = window; }

    void show(const Request& request, std::function<void(Answer)> answered) override;

    static void setNextAnswer(Answer answer);
    static void clearNextAnswer();
    // Every alert answered in advance, oldest first (tests).
    static std::vector<Request>& shown();

private:
    QPointer<QWidget> window_;
};

} // namespace hv::ui
