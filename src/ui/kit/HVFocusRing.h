#pragma once
// The ring that shows where the keyboard is, one for every control of the application: drawn over
// the control's surroundings rather than by each control, so that a filled button, a borderless
// field, a row card and a tool button all show it alike. Two tones: a dark band on the control's
// edge and a light halo outside it, so that it stands out at 3:1 or more on a light page, on the dark
// artwork of the start screen and against a filled button.
//
// It shows while the keyboard brought the focus (Tab, Shift+Tab, a shortcut), and stays when the
// program moves the focus on after a key (a page that opens) or a dialog gives it back; a click hides
// it until the next key.

#include <QPointer>
#include <QWidget>

namespace hv::ui {

class HVFocusRing final : public QWidget {
    Q_OBJECT
public:
    // The dark band runs from kOutside outside the control's edge to kInside inside it; the halo lies
    // outside the band.
    static constexpr int kOutside = 2;
    static constexpr int kInside = 1;
    static constexpr int kHalo = 2;
    static constexpr int kReach = kOutside + kHalo;

    // From now on the ring follows the application's focus (once per application; later calls do
    // nothing).
    static void follow();
    // The ring is shown around `control` now.
    static bool showsAround(const QWidget* control);

    // The corner radius of the control's shape (the ring's bends follow it); kRound for a control
    // round at its ends (a circle or a pill). Controls without one get a small default.
    static constexpr qreal kRound = -1;
    static void setCornerRadius(QWidget* control, qreal radius);
    // The ring goes round `area` (a child of the control: a row's card inside its shadow) instead of
    // the control's whole rectangle.
    static void setRingArea(QWidget* control, QWidget* area);
    // The ring lies `outset` pixels further out: for a control whose text starts at its very edge (a
    // row of the settings), which the ring's inner band would otherwise cut.
    static void setOutset(QWidget* control, int outset);

    explicit HVFocusRing(QWidget* parent);
    // Lies round `target` (grown by `outset` on every side), in the coordinates of its own parent.
    void placeAround(QWidget* target, qreal radius, int outset = 0);
    QWidget* target() const { return target_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QPointer<QWidget> target_;
    qreal radius_ = 0;
};

} // namespace hv::ui
