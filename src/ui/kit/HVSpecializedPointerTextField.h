#pragma once
// A one-line text field whose insertion point has a colour of its own (`pointerColor`, black unless
// set), so a field with light text on a dark box can still show a visible caret, or the reverse.

#include <QColor>
#include <QLineEdit>
#include <QTimer>

namespace hv::ui {

class HVSpecializedPointerTextField : public QLineEdit {
    Q_OBJECT
    Q_PROPERTY(QColor pointerColor READ pointerColor WRITE setPointerColor)
public:
    explicit HVSpecializedPointerTextField(QWidget* parent = nullptr);

    QColor pointerColor() const { return pointerColor_; }
    void setPointerColor(const QColor& color);

protected:
    void paintEvent(QPaintEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    void restartBlink();

    QColor pointerColor_ = Qt::black;
    QTimer blink_;
    bool caretOn_ = true;
};

} // namespace hv::ui
