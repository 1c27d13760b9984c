#pragma once

#include <QWidget>

namespace hv::ui {

// What the picker's rows share: a click anywhere outside their buttons (or Enter and Space while the
// row has the focus) reports `clicked`, and the item rows draw their card under the container.
class HVLocationRowBase : public QWidget {
    Q_OBJECT
public:
    using QWidget::QWidget;

signals:
    void clicked();

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    // A white (or `fill`) rounded card with a faint shadow behind `container`; `shadowRadius` sets
    // how far the shadow spreads.
    void paintCard(QWidget* container, const QColor& fill, int shadowRadius);
};

} // namespace hv::ui
