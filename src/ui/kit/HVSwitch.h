#pragma once
// An on/off switch of the settings pages: a checkable button that shows, and reports to assistive
// technology, only what its owner sets. A press asks for the change and leaves the switch as it is
// until the owner says the change was made (an alert may ask first and be cancelled), so the
// drawing and the checked state never part. Space and Return press it, as a check box's keys do.

#include <QToolButton>

namespace hv::ui {

class HVSwitch : public QToolButton {
    Q_OBJECT
public:
    explicit HVSwitch(QWidget* parent = nullptr);

protected:
    void nextCheckState() override;
    void keyPressEvent(QKeyEvent* event) override;
};

} // namespace hv::ui
