#include "ui/shell/MessageBox.h"

#include "ui/kit/HVAlertDialog.h"
#include "ui/kit/HVFocus.h"

#include <QAbstractButton>
#include <QApplication>
#include <QEvent>
#include <QMetaObject>
#include <algorithm>

namespace hv::ui {

namespace {

std::optional<AlertDisplay::Answer>& nextAnswer() {
    static std::optional<AlertDisplay::Answer> answer;
    return answer;
}

// Calls `gone` once, when the dialog is hidden (however it closed) or destroyed.
class GoneWatch final : public QObject {
public:
    GoneWatch(QObject* dialog, std::function<void()> gone) : QObject(dialog), gone_(std::move(gone)) {
        dialog->installEventFilter(this);
    }
    ~GoneWatch() override { fire(); }

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Hide)
            fire();
        return false;
    }

private:
    void fire() {
        if (auto gone = std::exchange(gone_, nullptr))
            gone();
    }
    std::function<void()> gone_;
};

} // namespace

void MessageBox::setNextAnswer(Answer answer) {
    nextAnswer() = answer;
}

void MessageBox::clearNextAnswer() {
    nextAnswer().reset();
}

std::vector<AlertDisplay::Request>& MessageBox::shown() {
    static std::vector<Request> list;
    return list;
}

void MessageBox::show(const Request& request, std::function<void(Answer)> answered) {
    if (auto answer = std::exchange(nextAnswer(), std::nullopt)) {
        shown().push_back(request);
        QMetaObject::invokeMethod(
            QCoreApplication::instance(), [answered = std::move(answered), a = *answer] { answered(a); },
            Qt::QueuedConnection);
        return;
    }
    takeTurn(request.rank,
             [this, request, answered = std::move(answered)] { return openAlert(request, answered); });
}

void MessageBox::takeTurn(Rank rank, Opener open) {
    waiting_.push_back({rank, nextOrder_++, std::move(open)});
    if (open_) {
        // The dialog that holds the queue comes to the front, so that the user sees what waits on it.
        if (QWidget* up = QApplication::activeModalWidget()) {
            up->raise();
            up->activateWindow();
        }
        return;
    }
    openNext();
}

void MessageBox::openNext() {
    if (open_ || waiting_.empty())
        return;
    auto first = std::min_element(waiting_.begin(), waiting_.end(), [](const Turn& a, const Turn& b) {
        return a.rank != b.rank ? a.rank < b.rank : a.order < b.order;
    });
    Opener open = std::move(first->open);
    waiting_.erase(first);
    open_ = true;
    std::weak_ptr<bool> alive = alive_;
    auto closed = [this, alive] {
        if (alive.expired())
            return;
        // After the closing dialog's own work (its answer, the focus going back), and after whatever
        // that work asked to show has joined the others waiting.
        QMetaObject::invokeMethod(
            &context_,
            [this] {
                open_ = false;
                openNext();
            },
            Qt::QueuedConnection);
    };
    if (QObject* dialog = open())
        new GoneWatch(dialog, std::move(closed));
    else
        closed();
}

QObject* MessageBox::openAlert(const Request& request, const std::function<void(Answer)>& answered) {
    const auto text = [](const std::string& s) { return QString::fromStdString(s); };
    auto* box =
        new HVAlertDialog(text(request.title), text(request.message), text(request.titleButton),
                          request.cancelTitleButton ? text(*request.cancelTitleButton) : QString(), window_);
    if (request.defaultButton == Default::cancel)
        box->makeCancelTheDefault();
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(window_ ? Qt::WindowModal : Qt::ApplicationModal);
    box->fitWithin(window_);
    // The control the user was on when the alert came: the keyboard goes back there afterwards, unless
    // it connects or disconnects (a second Space meant for the alert would change the VPN).
    QPointer<QWidget> opener = QApplication::focusWidget();
    if (!opener && window_)
        opener = window_->focusWidget();
    QPointer<QWidget> window = window_;
    QObject::connect(box, &QDialog::finished, box, [box, window, opener, answered] {
        HVFocus::returnAfterDialog(opener ? opener->window() : window.data(), opener);
        const auto* clicked = box->clickedButton();
        if (clicked && clicked == box->confirmButton())
            answered(Answer::confirm);
        else if (clicked && clicked == box->cancelButton())
            answered(Answer::cancel);
        else
            answered(Answer::none);
    });
    // Not open(): it makes every box window-modal, and a box without a main window then blocks
    // nothing at all.
    box->show();
    return box;
}

} // namespace hv::ui
