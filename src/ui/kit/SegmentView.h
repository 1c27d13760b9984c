#pragma once
// The segmented header of a tab container: up to three titled segments on a rounded bar, the active
// one on a highlight that slides to a clicked segment (0.2 s) with its title in white. activated()
// is the control's action, sent after every click on a segment (also the active one).

#include <QColor>
#include <QFont>
#include <QStringList>
#include <QVariantAnimation>
#include <QWidget>
#include <array>

namespace hv::ui {

class SegmentView : public QWidget {
    Q_OBJECT
    Q_PROPERTY(QColor segmentColor READ segmentColor WRITE setSegmentColor)
    Q_PROPERTY(QColor activeSegmentColor READ activeSegmentColor WRITE setActiveSegmentColor)
    Q_PROPERTY(QColor textColor READ textColor WRITE setTextColor)
    Q_PROPERTY(int activeIndex READ activeIndex WRITE setActiveIndex)
    Q_PROPERTY(qreal cornerRadius READ cornerRadius WRITE setCornerRadius)
public:
    static constexpr int kMaxSegments = 3;
    static constexpr int kInset = 5;
    static constexpr int kTitleHeight = 16;
    static constexpr int kMoveMs = 200;
    static constexpr qreal kDefaultCornerRadius = 10;

    explicit SegmentView(QWidget* parent = nullptr);

    QStringList segments() const { return segments_; }
    // At most three segments are shown; further titles are ignored.
    void setSegments(const QStringList& segments);

    QColor segmentColor() const { return segmentColor_; }
    void setSegmentColor(const QColor& color);
    QColor activeSegmentColor() const { return activeSegmentColor_; }
    void setActiveSegmentColor(const QColor& color);
    QColor textColor() const { return textColor_; }
    void setTextColor(const QColor& color);
    // Kept for forms; the active title is always drawn white in Inter 13.
    QColor activeTextColor = Qt::white;
    QFont activeFont;

    int activeIndex() const { return activeIndex_; }
    // Moves the highlight at once (no animation) and redraws.
    void setActiveIndex(int index);

    qreal cornerRadius() const { return cornerRadius_; }
    void setCornerRadius(qreal radius);

    // The segment under x (control coordinates), or -1 outside the segments.
    int segmentAt(qreal x) const;
    qreal segmentWidth() const;
    // Where the highlight is now (x of its segment, 0 for the first), and the colour of a title.
    qreal highlightPosition() const { return highlightX_; }
    QColor titleColor(int index) const;
    bool isMoving() const { return move_.state() == QAbstractAnimation::Running; }

    QSize sizeHint() const override;

    // The user's choice of a segment (a click, an arrow key, assistive technology): the highlight
    // slides there and activated() is sent.
    void choose(int index);

signals:
    void activated();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void animateSegmentLayer(qreal position);

    QStringList segments_;
    QColor segmentColor_;
    QColor activeSegmentColor_;
    QColor textColor_;
    int activeIndex_ = 0;
    qreal cornerRadius_ = kDefaultCornerRadius;
    qreal highlightX_ = 0;
    std::array<QColor, kMaxSegments> titleColors_;
    QVariantAnimation move_;
};

} // namespace hv::ui
