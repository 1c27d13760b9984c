#pragma once
// What assistive technology sees of a segmented header: a tab list whose children are its segments,
// each a tab named by its title, selected while active, and pressed like a click on it.

#include <QAccessibleWidget>
#include <QHash>

namespace hv::ui {

class SegmentView;

class SegmentViewAccessible final : public QAccessibleWidget {
public:
    explicit SegmentViewAccessible(SegmentView* view);
    ~SegmentViewAccessible() override;

    // Makes Qt's accessibility ask this class for every SegmentView; done once, by the first one made.
    static void install();

    int childCount() const override;
    QAccessibleInterface* child(int index) const override;
    int indexOfChild(const QAccessibleInterface* child) const override;
    QAccessibleInterface* childAt(int x, int y) const override;

    SegmentView* segmentView() const;

private:
    mutable QHash<int, QAccessible::Id> segments_;
};

} // namespace hv::ui
