#pragma once

namespace hv::ui {

class HVTabView;

// Hears that the user closed a tab container.
class HVTabViewActionDelegate {
public:
    virtual ~HVTabViewActionDelegate() = default;
    virtual void tabviewDidClose(HVTabView* tabView) = 0;
};

} // namespace hv::ui
