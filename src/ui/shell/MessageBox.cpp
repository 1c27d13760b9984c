#include "ui/shell/MessageBox.h"

#include <QApplication>
#include <QMessageBox>
#include <QMetaObject>
#include <QPointer>
#include <QPushButton>

namespace hv::ui {

namespace {
std::optional<AlertDisplay::Answer>& nextAnswer() {
    static std::optional<AlertDisplay::Answer> answer;
    return answer;
}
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
    auto* box = new QMessageBox(QMessageBox::Warning, QString::fromStdString(request.title),
                                QString::fromStdString(request.message), QMessageBox::NoButton, window_);
    box->setObjectName(QStringLiteral("HVAlert"));
    box->setText(QString::fromStdString(request.title));
    box->setInformativeText(QString::fromStdString(request.message));
    box->setAttribute(Qt::WA_DeleteOnClose);
    auto* confirm = box->addButton(QString::fromStdString(request.titleButton), QMessageBox::AcceptRole);
    confirm->setObjectName(QStringLiteral("confirmButton"));
    QPushButton* cancel = nullptr;
    if (request.cancelTitleButton) {
        cancel = box->addButton(QString::fromStdString(*request.cancelTitleButton), QMessageBox::RejectRole);
        cancel->setObjectName(QStringLiteral("cancelButton"));
    }
    box->setDefaultButton(confirm);
    box->setWindowModality(window_ ? Qt::WindowModal : Qt::ApplicationModal);
    // The control the user was on when the alert came: the keyboard goes back there afterwards.
    QPointer<QWidget> opener = QApplication::focusWidget();
    if (!opener && window_)
        opener = window_->focusWidget();
    QObject::connect(box, &QMessageBox::finished, box,
                     [box, confirm, cancel, opener, answered = std::move(answered)] {
                         if (opener && opener->isVisible() && opener->isEnabled()) {
                             opener->window()->activateWindow();
                             opener->setFocus(Qt::PopupFocusReason);
                         }
                         const auto* clicked = box->clickedButton();
                         if (clicked && clicked == confirm)
                             answered(Answer::confirm);
                         else if (clicked && clicked == cancel)
                             answered(Answer::cancel);
                         else
                             answered(Answer::none);
                     });
    // Not open(): it makes every box window-modal, and a box without a main window then blocks
    // nothing at all.
    box->show();
}

} // namespace hv::ui
