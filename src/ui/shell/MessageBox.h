#pragma once

#include "app/HVAlert.h"

#include <QObject>
#include <QPointer>
#include <QWidget>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace hv::ui {

// The alerts of the application as HVAlertDialogs: window-modal on the main window,
// application-modal without one.
//
// One dialog at a time: an alert, or a sheet that takes its turn here, waits while another is up;
// of those waiting the one of the lowest rank opens first (the earliest among equals), so nothing
// opens behind something else and what matters most is not left behind a notice.
//
// Tests answer in advance: after setNextAnswer(), the next alert is not shown at all; it is recorded
// in shown() and answered as told (on the next turn of the event loop, as a user would).
class MessageBox final : public AlertDisplay {
public:
    // `window` may be null or go away; alerts then become application-modal.
    explicit MessageBox(QWidget* window = nullptr) : window_(window) {}
    void setWindow(QWidget* window) { window_ = window; }

    void show(const Request& request, std::function<void(Answer)> answered) override;
    void takeTurn(Rank rank, Opener open) override;

    static void setNextAnswer(Answer answer);
    static void clearNextAnswer();
    // Every alert answered in advance, oldest first (tests).
    static std::vector<Request>& shown();

private:
    struct Turn {
        Rank rank;
        std::uint64_t order;
        Opener open;
    };
    void openNext();
    QObject* openAlert(const Request& request, const std::function<void(Answer)>& answered);

    QPointer<QWidget> window_;
    std::vector<Turn> waiting_;
    std::uint64_t nextOrder_ = 0;
    bool open_ = false;
    // Callbacks of dialogs that outlive this display find it gone.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    QObject context_;
};

} // namespace hv::ui
