/*
 * One application-wide event filter, the Follower, works out whether the focus came from the
 * keyboard and moves a single shared HVFocusRing around the focused control. follow() creates it
 * as a named child of the application, and showsAround() finds it again by that name. Controls
 * tune the ring through dynamic properties, which place() reads when it chooses the rectangle to
 * go round and climbs to an ancestor big enough to hold the ring. It then reparents the ring there
 * and calls placeAround(), whose geometry paintEvent() fills with a light halo and a dark band.
 */
#include "ui/kit/HVFocusRing.h"

#include "ui/kit/HVAccessibility.h"
#include "ui/kit/HVFocus.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QTimer>

namespace hv::ui {

namespace {

// Dynamic properties stored on each control by the static setters below and read back only in
// ringTarget() and place().
constexpr const char* kRadiusProperty = "hvFocusRingRadius";
constexpr const char* kAreaProperty = "hvFocusRingArea";
constexpr const char* kOutsetProperty = "hvFocusRingOutset";
// follower() finds the single Follower among the application's direct children by this object
// name.
constexpr const char* kFollowerName = "hvFocusRingFollower";
constexpr qreal kDefaultRadius = 6;
// Dark enough for 3:1 on every light colour of the artwork and the accent-filled buttons' edges.
const QColor kBandColour(0x14, 0x20, 0x5e);

// True when the widget is the viewport of its parent scroll area; place() stops climbing there so
// the ring is clipped with the scrolled content.
bool isViewport(const QWidget* widget) {
    const auto* area = qobject_cast<const QAbstractScrollArea*>(widget->parentWidget());
    return area && area->viewport() == widget;
}

// The rectangle the ring goes round: a row's card, the box that draws a field's border, or the control.
QWidget* ringTarget(QWidget* control) {
    // The area given by setRingArea() counts only while it is still a descendant of the control;
    // any other widget stored there is ignored.
    if (auto* area = qobject_cast<QWidget*>(control->property(kAreaProperty).value<QObject*>());
        area && control->isAncestorOf(area))
        return area;
    // A line or text edit climbs from itself to the nearest non-window ancestor that carries the
    // focus-within property, the box that draws the field's border.
    if (qobject_cast<QLineEdit*>(control) || qobject_cast<QPlainTextEdit*>(control))
        for (QWidget* box = control; box && !box->isWindow(); box = box->parentWidget())
            if (box->property(HVFocus::kFocusWithin).isValid())
                return box;
    return control;
}

class Follower final : public QObject {
public:
    // Parented to the application so it lives as long as it, and installed as an application-wide
    // filter so it sees every object's events; the zero-interval single-shot timer defers place()
    // to the next event-loop pass, and restarting it merges a burst of moves into one placement.
    explicit Follower(QObject* application) : QObject(application) {
        setObjectName(QString::fromLatin1(kFollowerName));
        application->installEventFilter(this);
        placing_.setSingleShot(true);
        placing_.setInterval(0);
        connect(&placing_, &QTimer::timeout, this, [this] { place(); });
    }

    bool shows(const QWidget* control) const {
        // Keyboard mode alone is not enough: the control must be the tracked focus and still hold
        // focus now.
        return keyboard_ && control && control == focus_ && control->hasFocus();
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        switch (event->type()) {
        case QEvent::FocusIn:
            if (watched->isWidgetType()) {
                // Keyboard reasons switch the ring on and a mouse reason switches it off; any
                // other reason leaves keyboard_ as it was, so Tab followed by a page moving the
                // focus keeps the ring.
                switch (static_cast<QFocusEvent*>(event)->reason()) {
                case Qt::TabFocusReason:
                case Qt::BacktabFocusReason:
                case Qt::ShortcutFocusReason:
                    keyboard_ = true;
                    break;
                case Qt::MouseFocusReason:
                    keyboard_ = false;
                    break;
                default:
                    // Moved by the program or given back by a dialog: as the focus was before.
                    break;
                }
                focus_ = static_cast<QWidget*>(watched);
                place();
            }
            break;
        case QEvent::FocusOut:
            // Only the tracked widget's FocusOut clears it, so a late FocusOut from another widget
            // cannot drop the current focus.
            if (watched == focus_) {
                focus_ = nullptr;
                place();
            }
            break;
        case QEvent::MouseButtonPress:
            // Only spontaneous events, those coming from the window system, change the mode;
            // synthesized clicks and keys leave it alone.
            if (event->spontaneous() && keyboard_) {
                keyboard_ = false;
                place();
            }
            break;
        case QEvent::KeyPress:
            // A navigation key switches back to keyboard mode even when the focus does not move;
            // the timer lets the key reach its receiver first, and a focus change it causes places
            // the ring through FocusIn.
            if (event->spontaneous() && !keyboard_) {
                switch (static_cast<QKeyEvent*>(event)->key()) {
                case Qt::Key_Tab:
                case Qt::Key_Backtab:
                case Qt::Key_Up:
                case Qt::Key_Down:
                case Qt::Key_Left:
                case Qt::Key_Right:
                    keyboard_ = true;
                    placing_.start();
                    break;
                default:
                    break;
                }
            }
            break;
        case QEvent::Move:
        case QEvent::Resize:
        case QEvent::Show:
        case QEvent::Hide:
            // The control or one of the widgets between it and the ring moved: the ring follows once
            // the layouts have settled.
            if (watched->isWidgetType() && ring_ && ring_->target() &&
                (watched == ring_->target() || static_cast<QWidget*>(watched)->isAncestorOf(ring_->target())))
                placing_.start();
            break;
        default:
            break;
        }
        // Returning false lets every event go on to its receiver: the follower only watches.
        return false;
    }

private:
    void place() {
        QWidget* control = focus_;
        // The ring hides when nothing is focused, the last input was the mouse, the control is
        // hidden or a window, or its focus policy lacks the Tab bit (Qt::ClickFocus, for one).
        if (!control || !keyboard_ || !control->isVisible() || control->isWindow() ||
            !(control->focusPolicy() & Qt::TabFocus)) {
            if (ring_)
                ring_->hide();
            return;
        }
        QWidget* target = ringTarget(control);
        const QVariant radius = control->property(kRadiusProperty);
        const int outset = control->property(kOutsetProperty).toInt();
        // With kReach 4 and an outset of 3 the ring needs 7 pixels free on every side of the
        // target.
        const int reach = HVFocusRing::kReach + outset;
        // The ring goes on the nearest widget round the target that holds it whole; a scroll area's
        // view clips it as it clips the control.
        QWidget* host = target->parentWidget();
        // Climbs until an ancestor's rectangle holds the target grown by reach, stopping at a
        // window or a scroll viewport; a 100x30 target filling a 100x30 parent needs -4..104 by
        // -4..34, so the climb goes one level higher.
        while (host && !host->isWindow() && !isViewport(host) &&
               !host->rect().contains(QRect(target->mapTo(host, QPoint(0, 0)), target->size())
                                          .adjusted(-reach, -reach, reach, reach)))
            host = host->parentWidget();
        // No host means the target has no parent; the ring is then left where it was.
        if (!host)
            return;
        // The ring is created on first use and moved to a new host when the climb ends elsewhere;
        // show() below brings it back after setParent().
        if (!ring_)
            ring_ = new HVFocusRing(host);
        else if (ring_->parentWidget() != host)
            ring_->setParent(host);
        // Without a radius property the corners bend at 6; kRound (-1) passes through so the ring
        // draws round ends.
        ring_->placeAround(target, radius.isValid() ? radius.toReal() : kDefaultRadius, outset);
        // Raised so it paints above siblings that overlap the target.
        ring_->raise();
        ring_->show();
    }

    bool keyboard_ = false;
    // Guarded pointers become null when their widget is destroyed, so a deleted focus widget or
    // ring is never used.
    QPointer<QWidget> focus_;
    QPointer<HVFocusRing> ring_;
    QTimer placing_;
};

// Null before the application object exists or before follow() has run.
Follower* follower() {
    // The follower has no meta-object of its own: it is found by its name.
    return qApp ? static_cast<Follower*>(qApp->findChild<QObject*>(QString::fromLatin1(kFollowerName),
                                                                   Qt::FindDirectChildrenOnly))
                : nullptr;
}

} // namespace

// Calling it again finds the existing follower and creates nothing.
void HVFocusRing::follow() {
    if (qApp && !follower())
        new Follower(qApp);
}

bool HVFocusRing::showsAround(const QWidget* control) {
    const Follower* f = follower();
    return f && f->shows(control);
}

void HVFocusRing::setCornerRadius(QWidget* control, qreal radius) {
    control->setProperty(kRadiusProperty, radius);
}

void HVFocusRing::setRingArea(QWidget* control, QWidget* area) {
    control->setProperty(kAreaProperty, QVariant::fromValue<QObject*>(area));
}

HVFocusRing::HVFocusRing(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("hvFocusRing"));
    // Clicks pass through the ring to the controls under it, it never takes focus itself, and
    // assistive technology is told it is decoration only.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    setFocusPolicy(Qt::NoFocus);
    HVAccessibility::setDecorative(this);
}

void HVFocusRing::setOutset(QWidget* control, int outset) {
    control->setProperty(kOutsetProperty, outset);
}

void HVFocusRing::placeAround(QWidget* target, qreal radius, int outset) {
    target_ = target;
    // A negative radius (kRound) is kept as it is; any other grows with the outset so the corners
    // stay concentric: radius 6 with outset 3 becomes 9.
    radius_ = radius < 0 ? radius : radius + outset;
    // The target's rectangle in the parent's coordinates, grown by the outset and then by kReach
    // for the halo: an 80x24 target at (10,10) with no outset gives geometry (6,6) 88x32.
    const QRect area = QRect(target->mapTo(parentWidget(), QPoint(0, 0)), target->size())
                           .adjusted(-outset, -outset, outset, outset);
    setGeometry(area.adjusted(-kReach, -kReach, kReach, kReach));
    update();
}

void HVFocusRing::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(Qt::NoBrush);
    // Takes the reach back off the ring's own rectangle to recover the grown target rectangle.
    const QRectF area = QRectF(rect()).adjusted(kReach, kReach, -kReach, -kReach);
    const auto outline = [&](qreal grow) {
        const QRectF r = area.adjusted(-grow, -grow, grow, grow);
        const qreal corner =
            radius_ < 0 ? std::min(r.width(), r.height()) / 2 : std::max<qreal>(0, radius_ + grow);
        QPainterPath path;
        path.addRoundedRect(r, corner, corner);
        return path;
    };
    // The halo pen is 2 wide and centred 3 outside the edge, so it covers 2 to 4 pixels out.
    painter.setPen(QPen(Qt::white, kHalo));
    painter.drawPath(outline(kOutside + kHalo / 2.0));
    // The band pen is 3 wide and centred 0.5 outside the edge, so it covers 1 pixel in to 2 out,
    // meeting the halo.
    painter.setPen(QPen(kBandColour, kOutside + kInside));
    painter.drawPath(outline((kOutside - kInside) / 2.0));
}

} // namespace hv::ui
