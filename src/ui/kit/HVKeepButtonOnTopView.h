#pragma once
// A view that keeps some children above their siblings: every child whose dynamic property
// "identifier" is "topmost" is raised when the view is first laid out (after its form has been set
// up), and bringSubviewToFront() raises any child on demand.

#include <QWidget>

namespace hv::ui {

class HVKeepButtonOnTopView : public QWidget {
    Q_OBJECT
public:
    explicit HVKeepButtonOnTopView(QWidget* parent = nullptr);

    virtual void bringSubviewToFront(QWidget* view);
    // Raises the "topmost" children now; runs by itself once, before the view is first shown.
    void raiseTopmostSubviews();

protected:
    bool event(QEvent* event) override;

private:
    bool raised_ = false;
};

} // namespace hv::ui
