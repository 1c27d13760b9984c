#pragma once
// A plain box: a filled, optionally bordered rounded rectangle that holds other widgets. The base of
// the kit's boxes; forms set its look through the properties.

#include <QColor>
#include <QFrame>

namespace hv::ui {

class HVBox : public QFrame {
    Q_OBJECT
    Q_PROPERTY(QColor fillColor READ fillColor WRITE setFillColor)
    Q_PROPERTY(QColor borderColor READ borderColor WRITE setBorderColor)
    Q_PROPERTY(qreal borderWidth READ borderWidth WRITE setBorderWidth)
    Q_PROPERTY(qreal cornerRadius READ cornerRadius WRITE setCornerRadius)
public:
    explicit HVBox(QWidget* parent = nullptr);

    QColor fillColor() const { return fillColor_; }
    void setFillColor(const QColor& color);
    QColor borderColor() const { return borderColor_; }
    void setBorderColor(const QColor& color);
    qreal borderWidth() const { return borderWidth_; }
    void setBorderWidth(qreal width);
    qreal cornerRadius() const { return cornerRadius_; }
    void setCornerRadius(qreal radius);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor fillColor_ = Qt::transparent;
    QColor borderColor_ = Qt::transparent;
    qreal borderWidth_ = 0;
    qreal cornerRadius_ = 0;
};

} // namespace hv::ui
