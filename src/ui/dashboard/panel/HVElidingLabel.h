#pragma once
// A one-line label that shows "…" where its text does not fit, instead of cutting a character in
// half. text() stays the whole text (screen readers and tooltips get all of it).

#include <QLabel>

namespace hv::ui {

class HVElidingLabel : public QLabel {
    Q_OBJECT
public:
    explicit HVElidingLabel(QWidget* parent = nullptr);

    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
};

} // namespace hv::ui
