#pragma once

#include "api/ApiError.h"
#include "foundation/AlertPresenter.h"

#include <QObject>
#include <functional>
#include <mutex>
#include <optional>
#include <string>

namespace hv {

// How the window side shows one warning alert: window-modal on the main window, application-modal
// without one. The widgets implement it; tests answer it in advance.
class AlertDisplay {
public:
    enum class Answer { confirm, cancel, none };
    // Which of the dialogs waiting to be shown comes first: the lower, the sooner. The user cannot
    // connect at all until the helper is set up, so that comes before any other error; a sheet
    // (update, feedback, log out, subscription expired) waits for every alert.
    enum class Rank { helper, error, notice, sheet };
    // The button Return presses at first. The one that goes ahead, unless going ahead hides the
    // window or quits: then a Return meant for something else must not do it.
    enum class Default { confirm, cancel };
    struct Request {
        std::string title;
        std::string message;
        std::string titleButton;
        std::optional<std::string> cancelTitleButton;
        Rank rank = Rank::notice;
        Default defaultButton = Default::confirm;
    };
    // Shows a dialog of the window side and returns it; none when it cannot be shown now. Its turn
    // ends when it is hidden or destroyed.
    using Opener = std::function<QObject*()>;

    virtual ~AlertDisplay() = default;
    // Shows the alert; `answered` runs on the main thread once the user chose (at most once).
    virtual void show(const Request& request, std::function<void(Answer)> answered) = 0;
    // A dialog the window side shows itself takes its turn with the alerts. A display that shows
    // one dialog at a time runs `open` when its turn comes; this one runs it at once.
    virtual void takeTurn(Rank rank, Opener open);
};

// The one presenter of alerts: every error the user must see and every yes/no question goes through
// it. Error alerts are dropped while one with the same title is still on screen, so a burst of
// failures shows one box, not a stack of them.
class HVAlert final : public AlertPresenter {
public:
    using Action = std::function<void()>;

    // Nothing is shown until a display is set (the window side sets it at launch).
    explicit HVAlert(AlertDisplay* display = nullptr);
    ~HVAlert() override;
    void setDisplay(AlertDisplay* display) { display_ = display; }
    AlertDisplay* display() const { return display_; }

    // Main thread. `confirm` runs on the first button, `cancel` on the second.
    void showAlertController(const std::string& title, const std::string& message, Action confirm,
                             const std::string& titleButton, Action cancel = {},
                             std::optional<std::string> cancelTitleButton = std::nullopt,
                             AlertDisplay::Rank rank = AlertDisplay::Rank::notice,
                             AlertDisplay::Default defaultButton = AlertDisplay::Default::confirm);
    // Main thread: a dialog of the window side (a sheet) shown in its turn with the alerts.
    void presentInTurn(AlertDisplay::Rank rank, AlertDisplay::Opener open);
    // Any thread: the alert is shown on the main thread with one "OK" button.
    void showAlertForError(const std::string& title, const ApiErrors& errors);
    // One text for the list: distinct descriptions joined by "\n", the service's sign-in codes made
    // readable, "Unknown error" when nothing is left. No code reaches the user as it is: a code of
    // the service the app does not know gives the service's own message (kServiceRefused without
    // one), and the VPN core's failures their sentences.
    static std::string messageForErrors(const std::optional<ApiErrors>& errors);

    static constexpr const char* kServiceRefused = "The service could not complete the request.";

    std::string currentlyShowingErrorTitle() const;

    // AlertPresenter: the foundation's alerts (log export, e-mail).
    void showAlert(const std::string& title, const std::string& message, const std::string& button) override;
    void showAlert(const std::string& title, const std::string& message, const std::string& button,
                   const std::string& actionButton, std::function<void()> action) override;

private:
    static std::string convertMessage(const std::string& text);
    // What the user reads for one error.
    static std::string userText(const ApiError& error);

    AlertDisplay* display_;
    QObject context_; // queued showings die with the presenter
    mutable std::mutex mutex_;
    std::string currentlyShowingErrorTitle_;
};

} // namespace hv
