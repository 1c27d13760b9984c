#include "ui/kit/HVAccessibility.h"

#include "ui/kit/HVBox.h"
#include "ui/kit/HVRoundRectButton.h"

#include <QAccessibleWidget>
#include <QFrame>

namespace hv::ui::HVAccessibility {

namespace {

constexpr const char* kDecorativeProperty = "hvDecorative";

// Decoration: there for the eye only.
class DecorativeAccessible final : public QAccessibleWidget {
public:
    explicit DecorativeAccessible(QWidget* widget) : QAccessibleWidget(widget, QAccessible::NoRole) {}

    QString text(QAccessible::Text) const override { return {}; }
    QAccessible::State state() const override {
        QAccessible::State state;
        state.invisible = true;
        return state;
    }
    int childCount() const override { return 0; }
    QAccessibleInterface* child(int) const override { return nullptr; }
    QStringList actionNames() const override { return {}; }
};

// The rounded button keeps QWidget's enabled state on (so it stays in the focus chain and shows
// that it is unavailable); what it reports and what a press does follow its own.
class RoundRectButtonAccessible final : public QAccessibleWidget {
public:
    explicit RoundRectButtonAccessible(HVRoundRectButton* button)
        : QAccessibleWidget(button, QAccessible::Button) {}

    QString text(QAccessible::Text t) const override {
        QString text = QAccessibleWidget::text(t);
        if (t == QAccessible::Name && text.isEmpty())
            text = button()->text().remove(QLatin1Char('&'));
        return text;
    }
    QAccessible::State state() const override {
        QAccessible::State state = QAccessibleWidget::state();
        if (!button()->isButtonEnabled())
            state.disabled = true;
        state.pressed = button()->isShowingPressed();
        return state;
    }
    QStringList actionNames() const override {
        QStringList names = QAccessibleWidget::actionNames();
        if (button()->isButtonEnabled())
            names.prepend(pressAction());
        return names;
    }
    void doAction(const QString& actionName) override {
        if (actionName == pressAction()) {
            if (button()->isButtonEnabled())
                button()->click();
            return;
        }
        QAccessibleWidget::doAction(actionName);
    }

private:
    HVRoundRectButton* button() const { return static_cast<HVRoundRectButton*>(widget()); }
};

bool isLine(const QFrame* frame) {
    return frame->frameShape() == QFrame::HLine || frame->frameShape() == QFrame::VLine;
}

QAccessibleInterface* factory(const QString& key, QObject* object) {
    auto* widget = qobject_cast<QWidget*>(object);
    if (!widget)
        return nullptr;
    // Asked for the most derived class first: decoration wins over whatever the widget is.
    if (isDecorative(widget))
        return new DecorativeAccessible(widget);
    if (key == QLatin1String(HVRoundRectButton::staticMetaObject.className()))
        return new RoundRectButtonAccessible(static_cast<HVRoundRectButton*>(widget));
    // Qt's own classes derived from QFrame (labels, scroll areas...) are answered at their own
    // class name before this one is reached.
    if (key == QLatin1String(HVBox::staticMetaObject.className()) || key == QLatin1String("QFrame")) {
        auto* frame = static_cast<QFrame*>(widget);
        return new QAccessibleWidget(widget, isLine(frame) ? QAccessible::Separator : QAccessible::Grouping);
    }
    return nullptr;
}

} // namespace

void install() {
    static const bool installed = [] {
        QAccessible::installFactory(factory);
        return true;
    }();
    (void)installed;
}

void setDecorative(QWidget* widget, bool decorative) {
    install();
    if (!widget || isDecorative(widget) == decorative)
        return;
    // An interface made before the change would go on answering for the widget: the next one is
    // made by the factory above.
    QAccessibleInterface* made = QAccessible::queryAccessibleInterface(widget);
    widget->setProperty(kDecorativeProperty, decorative);
    if (made)
        QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(made));
}

bool isDecorative(const QWidget* widget) {
    return widget && widget->property(kDecorativeProperty).toBool();
}

} // namespace hv::ui::HVAccessibility
