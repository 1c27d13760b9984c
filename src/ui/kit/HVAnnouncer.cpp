#include "ui/kit/HVAnnouncer.h"

#include "ui/kit/HVAccessibility.h"

#include <QAccessibleWidget>
#include <QtGlobal>

namespace hv::ui {

namespace {

// A notification named by its text; it has no children, no actions and no place in the Tab order.
class AnnouncerAccessible final : public QAccessibleWidget {
public:
    explicit AnnouncerAccessible(QWidget* widget) : QAccessibleWidget(widget, QAccessible::Notification) {}
    QString text(QAccessible::Text t) const override {
        return t == QAccessible::Name ? widget()->accessibleName() : QAccessibleWidget::text(t);
    }
};

} // namespace

HVAnnouncer::HVAnnouncer(QWidget* parent) : QWidget(parent) {
    HVAccessibility::installInterface<HVAnnouncer, AnnouncerAccessible>();
    setObjectName(QStringLiteral("announcer"));
    setFocusPolicy(Qt::NoFocus);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    // Nothing to see or press: one point in the corner, painted by nobody.
    setGeometry(0, 0, 1, 1);
    hide();
}

void HVAnnouncer::announce(const QString& text) {
    if (text.isEmpty() || (text == last_ && isVisible()))
        return;
    last_ = text;
    // Hidden before the name changes: a reader that follows the name hears it once, on the showing.
    hide();
    setAccessibleName(text);
    if (!parentWidget() || !parentWidget()->isVisible())
        return;
    show();
    raise();
#if QT_VERSION >= QT_VERSION_CHECK(6, 8, 0)
    QAccessibleAnnouncementEvent event(this, text);
    QAccessible::updateAccessibility(&event);
#endif
}

} // namespace hv::ui
