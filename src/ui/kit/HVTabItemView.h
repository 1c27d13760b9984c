#pragma once

namespace hv::ui {

// A page of a tab container takes part in its life through this interface (a QWidget that also
// derives from it). A page that does not is shown as an empty page.
class HVTabItemView {
public:
    virtual ~HVTabItemView() = default;
    // Once, when the container is built.
    virtual void initializeView() = 0;
    // Each time the page is shown again (a segment change, or the dashboard returning to the tabs).
    virtual void viewDidAppear() = 0;
};

} // namespace hv::ui
