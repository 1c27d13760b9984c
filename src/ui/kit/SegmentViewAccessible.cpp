/*
 * Presents a SegmentView to assistive technology as a page tab list whose children stand for its
 * titles. child() makes a SegmentAccessible for an index the first time it is asked, registers it
 * with QAccessible and keeps its id in segments_, so later calls return the same object. The
 * destructor removes every registered id. Each segment holds only a QPointer to the view and its
 * index, and answers its name, rectangle, state and press action from the view as it is at that
 * moment.
 */
#include "ui/kit/SegmentViewAccessible.h"

#include "ui/kit/HVAccessibility.h"
#include "ui/kit/SegmentView.h"

#include <QPointer>

namespace hv::ui {

namespace {

// One segment: it has no object of its own, so it answers from the segment view and its index.
class SegmentAccessible final : public QAccessibleInterface, public QAccessibleActionInterface {
public:
    SegmentAccessible(SegmentView* view, int index) : view_(view), index_(index) {}

    // A segment becomes invalid when its view is gone or the titles shrink below its index.
    bool isValid() const override { return view_ && index_ < view_->segments().size(); }
    QObject* object() const override { return nullptr; }
    // Reports the window handle of the view's top-level widget.
    QWindow* window() const override { return view_ ? view_->window()->windowHandle() : nullptr; }
    QAccessibleInterface* parent() const override { return QAccessible::queryAccessibleInterface(view_); }
    QAccessibleInterface* child(int) const override { return nullptr; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }

    QString text(QAccessible::Text t) const override {
        // Only the name is answered, and it is the segment's title.
        return t == QAccessible::Name && isValid() ? view_->segments().at(index_) : QString();
    }
    void setText(QAccessible::Text, const QString&) override {}
    QRect rect() const override {
        if (!isValid())
            return {};
        const qreal width = view_->segmentWidth();
        // Three segments on a 300 px view give segment 1 the rectangle at x 100, 100 wide, as high
        // as the view; fractional widths are truncated.
        const QRect local(int(width * index_), 0, int(width), view_->height());
        return QRect(view_->mapToGlobal(local.topLeft()), local.size());
    }
    QAccessible::Role role() const override { return QAccessible::PageTab; }
    QAccessible::State state() const override {
        QAccessible::State state;
        // An invalid or hidden segment reports only invisible, with no selectable or selected
        // flag.
        if (!isValid() || !view_->isVisible()) {
            state.invisible = true;
            return state;
        }
        state.selectable = true;
        // The selected flag follows the view's active index, not any highlight still sliding.
        state.selected = view_->activeIndex() == index_;
        state.disabled = !view_->isEnabled();
        return state;
    }
    void* interface_cast(QAccessible::InterfaceType type) override {
        // The action interface is the only extra interface offered, and it is served by this same
        // object.
        return type == QAccessible::ActionInterface ? static_cast<QAccessibleActionInterface*>(this)
                                                    : nullptr;
    }

    QStringList actionNames() const override { return {pressAction()}; }
    void doAction(const QString& name) override {
        // A press goes through choose() like a click, so the highlight slides and activated() is
        // sent; a disabled view ignores it.
        if (name == pressAction() && isValid() && view_->isEnabled())
            view_->choose(index_);
    }
    QStringList keyBindingsForAction(const QString&) const override { return {}; }

private:
    QPointer<SegmentView> view_;
    int index_;
};

} // namespace

SegmentViewAccessible::SegmentViewAccessible(SegmentView* view)
    : QAccessibleWidget(view, QAccessible::PageTabList) {}

SegmentViewAccessible::~SegmentViewAccessible() {
    // The segments were registered with QAccessible, so they are removed through it by id.
    for (QAccessible::Id id : std::as_const(segments_))
        QAccessible::deleteAccessibleInterface(id);
}

void SegmentViewAccessible::install() {
    HVAccessibility::installInterface<SegmentView, SegmentViewAccessible>();
}

SegmentView* SegmentViewAccessible::segmentView() const {
    return static_cast<SegmentView*>(widget());
}

int SegmentViewAccessible::childCount() const {
    return int(segmentView()->segments().size());
}

QAccessibleInterface* SegmentViewAccessible::child(int index) const {
    if (index < 0 || index >= childCount())
        return nullptr;
    // A second request for the same index returns the interface made the first time.
    auto found = segments_.constFind(index);
    if (found != segments_.constEnd())
        return QAccessible::accessibleInterface(*found);
    auto* segment = new SegmentAccessible(segmentView(), index);
    // QAccessible takes the new interface by id; segments_ keeps only the id keyed by index.
    segments_.insert(index, QAccessible::registerAccessibleInterface(segment));
    return segment;
}

int SegmentViewAccessible::indexOfChild(const QAccessibleInterface* child) const {
    // A linear search over the cached ids; a segment never asked for through child() is not found.
    for (auto it = segments_.constBegin(); it != segments_.constEnd(); ++it)
        if (QAccessible::accessibleInterface(it.value()) == child)
            return it.key();
    return -1;
}

QAccessibleInterface* SegmentViewAccessible::childAt(int x, int y) const {
    // Only x is tested, so a point above or below the view still finds the segment in its column.
    const int index = segmentView()->segmentAt(segmentView()->mapFromGlobal(QPoint(x, y)).x());
    return index >= 0 ? child(index) : nullptr;
}

} // namespace hv::ui
