#include "ui/kit/HVFocus.h"

#include "ui/kit/HVFocusRing.h"

#include <QAbstractButton>
#include <QApplication>
#include <QKeyEvent>
#include <QKeySequence>
#include <QPointer>
#include <QScrollArea>
#include <QStyle>
#include <QTimer>
#include <QWidget>

namespace hv::ui::HVFocus {

namespace {

constexpr const char* kConnectionControl = "hvConnectionControl";
constexpr const char* kKeyboardName = "hvKeyboardHabits";
constexpr const char* kFirstControl = "hvFirstControl";
// Room round the focused control when it is scrolled into sight: its ring shows whole.
constexpr int kSightMargin = HVFocusRing::kReach + 4;

bool isReturn(const QKeyEvent* key) {
    return (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) &&
           (key->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
}

// What the desktops' own windows do that Qt Widgets leaves out: Return presses the focused button
// (Qt presses only a dialog's default button), and the focused control is always on screen, whatever
// moved the focus (Tab, an arrow, a page rebuilt under it), in every scroll area round it.
class KeyboardHabits final : public QObject {
public:
    explicit KeyboardHabits(QObject* application) : QObject(application) {
        setObjectName(QString::fromLatin1(kKeyboardName));
        application->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        const auto type = event->type();
        if (type == QEvent::KeyPress || type == QEvent::KeyRelease) {
            auto* key = static_cast<QKeyEvent*>(event);
            if (type == QEvent::KeyPress && scrollsAwayFromTheFocus(watched, key)) {
                event->accept();
                return true;
            }
            auto* button = qobject_cast<QAbstractButton*>(watched);
            // A toggle keeps Return for the form: only a button that acts is pressed.
            if (button && !button->isCheckable() && isReturn(key)) {
                // As Space: each button keeps its own way of being pressed (shown down on the press,
                // acting on the release, a look of its own for "not available").
                QKeyEvent space(type, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "),
                                key->isAutoRepeat());
                QCoreApplication::sendEvent(button, &space);
                return true;
            }
        } else if (type == QEvent::FocusIn && watched->isWidgetType()) {
            QPointer<QWidget> control = static_cast<QWidget*>(watched);
            bringIntoSight(control);
            // Again once the layouts that a rebuilt page or a scale asked for have run.
            QTimer::singleShot(0, this, [control] {
                if (control && control->hasFocus())
                    bringIntoSight(control);
            });
        }
        return false;
    }

private:
    // A key the focused control left unhandled, come up to a scroll area round it that would scroll
    // by it (a page, a line): the control would be left out of sight with the focus. The view follows
    // the focus instead (Tab, a list's own keys), as in the desktops' own windows.
    static bool scrollsAwayFromTheFocus(QObject* watched, const QKeyEvent* key) {
        auto* area = qobject_cast<QScrollArea*>(watched);
        QWidget* focus = QApplication::focusWidget();
        if (!area || !area->widget() || !focus || !area->widget()->isAncestorOf(focus))
            return false;
        if (key->matches(QKeySequence::MoveToPreviousPage) || key->matches(QKeySequence::MoveToNextPage))
            return true;
        switch (key->key()) {
        case Qt::Key_Up:
        case Qt::Key_Down:
        case Qt::Key_Left:
        case Qt::Key_Right:
            return true;
        default:
            return false;
        }
    }

    static void bringIntoSight(QWidget* control) {
        // A page that holds the focus for a moment (its rows made anew) is not scrolled to.
        if (!control || control->isWindow() || !(control->focusPolicy() & Qt::TabFocus))
            return;
        // The innermost area first: an outer one then sees the control where the inner one put it.
        for (QWidget* above = control->parentWidget(); above && !above->isWindow();
             above = above->parentWidget())
            if (auto* area = qobject_cast<QScrollArea*>(above);
                area && area->widget() && area->widget()->isAncestorOf(control))
                area->ensureWidgetVisible(control, kSightMargin, kSightMargin);
    }
};

class EscapeCloses final : public QObject {
public:
    EscapeCloses(QWidget* scope, QAbstractButton* closer) : QObject(scope), closer_(closer) {
        scope->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched != parent() || event->type() != QEvent::KeyPress)
            return false;
        const auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() != Qt::Key_Escape || key->modifiers() != Qt::NoModifier || !closer_ ||
            !closer_->isVisible() || !closer_->isEnabled())
            return false;
        // The kit's rounded button is "not available" by a state of its own.
        if (const QVariant available = closer_->property("isButtonEnabled");
            available.isValid() && !available.toBool())
            return false;
        closer_->click();
        return true;
    }

private:
    QPointer<QAbstractButton> closer_;
};

} // namespace

void followTheKeyboard() {
    if (!qApp)
        return;
    HVFocusRing::follow();
    if (!qApp->findChild<QObject*>(QString::fromLatin1(kKeyboardName), Qt::FindDirectChildrenOnly))
        new KeyboardHabits(qApp);
}

void markConnectionControl(QWidget* control) {
    if (control)
        control->setProperty(kConnectionControl, true);
}

bool isConnectionControl(const QWidget* control) {
    return control && control->property(kConnectionControl).toBool();
}

namespace {
bool isUsableIn(QWidget* container, QWidget* control) {
    return control && container->isAncestorOf(control) && control->isEnabled() &&
           (control->focusPolicy() & Qt::TabFocus) && control->isVisibleTo(container) &&
           !isConnectionControl(control);
}
} // namespace

QWidget* firstControl(QWidget* container, const QWidget* except) {
    if (!container)
        return nullptr;
    const auto usable = [&](QWidget* control) {
        return isUsableIn(container, control) &&
               !(except && (control == except || except->isAncestorOf(control)));
    };
    if (QWidget* named = container->property(kFirstControl).value<QPointer<QWidget>>(); usable(named))
        return named;
    for (QWidget* at = container->nextInFocusChain(); at && at != container; at = at->nextInFocusChain()) {
        if (usable(at))
            return at;
    }
    return nullptr;
}

void setFirstControl(QWidget* container, QWidget* control) {
    if (container)
        container->setProperty(kFirstControl, QVariant::fromValue(QPointer<QWidget>(control)));
}

void moveInto(QWidget* container, QWidget* control) {
    if (!control)
        control = firstControl(container);
    // A page without a control takes the focus itself, so that it is not left wherever Qt moved it
    // when the page before went (a button in another pane).
    if (!control)
        control = container;
    // Under an alert or sheet the focus stays in it: Qt counts the window under it as active and
    // would take the keyboard away from the dialog. The dialog's close places the focus instead.
    if (QWidget* dialog = QApplication::activeModalWidget(); dialog && control && dialog != control->window())
        return;
    if (control)
        control->setFocus(Qt::OtherFocusReason);
}

void returnAfterDialog(QWidget* window, QWidget* opener) {
    if (!window)
        return;
    const bool back = opener && opener->window() == window && opener->isVisible() && opener->isEnabled() &&
                      !isConnectionControl(opener);
    QWidget* control = back ? opener : firstControl(window);
    if (!control)
        return;
    window->activateWindow();
    // Given back, the control keeps the ring it had before the dialog.
    control->setFocus(back ? Qt::PopupFocusReason : Qt::OtherFocusReason);
}

void closeOnEscape(QWidget* scope, QAbstractButton* closer) {
    if (scope && closer)
        new EscapeCloses(scope, closer);
}

void markFocusWithin(QWidget* box) {
    auto* application = qobject_cast<QApplication*>(QCoreApplication::instance());
    if (!box || !application)
        return;
    box->setProperty(kFocusWithin, false);
    QObject::connect(application, &QApplication::focusChanged, box, [box](QWidget*, QWidget* now) {
        const bool within = now && box->isAncestorOf(now);
        if (box->property(kFocusWithin).toBool() == within)
            return;
        box->setProperty(kFocusWithin, within);
        // A style sheet reads dynamic properties only when it polishes the widget.
        box->style()->unpolish(box);
        box->style()->polish(box);
        box->update();
    });
}

} // namespace hv::ui::HVFocus
