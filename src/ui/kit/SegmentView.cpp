/*
 * Draws the segmented header and turns clicks, arrow keys and accessibility presses into a choice
 * of segment. choose() records the new index, gives the old title back the text colour and starts
 * move_ from the highlight's current x to the new segment's x. Each animation step stores
 * highlightX_ and repaints, and when the animation starts running the new title turns white.
 * setActiveIndex() instead places the highlight and the colours at once. titleColors_ keeps one
 * colour per possible segment, and resizeEvent re-snaps a resting highlight to the new segment
 * width.
 */
#include "ui/kit/SegmentView.h"

#include "ui/kit/HVFocusRing.h"
#include "ui/kit/HVFonts.h"
#include "ui/kit/SegmentViewAccessible.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <cmath>

namespace hv::ui {

namespace {

// Inter at 13 pixels: the titles' 16-pixel frame holds a line of it, descenders included.
QFont titleFont() {
    QFont font = HVFonts::inter(0);
    font.setPixelSize(13);
    return font;
}

} // namespace

SegmentView::SegmentView(QWidget* parent)
    : QWidget(parent), segmentColor_(Qt::lightGray), activeSegmentColor_(Qt::darkGray), textColor_(Qt::gray) {
    // Before anything here makes Qt ask for this view's accessible interface.
    SegmentViewAccessible::install();
    activeFont = titleFont();
    // Every title starts in the text colour and the first in white, matching activeIndex_'s
    // initial 0.
    titleColors_.fill(textColor_);
    titleColors_[0] = Qt::white;
    setFocusPolicy(Qt::TabFocus);
    HVFocusRing::setCornerRadius(this, cornerRadius_);
    setAccessibleName(tr("Sections"));
    move_.setDuration(kMoveMs);
    move_.setEasingCurve(QEasingCurve::InOutQuad);
    // paintEvent draws the highlight at highlightX_, so storing each animated value and repainting
    // is what moves it.
    connect(&move_, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        highlightX_ = value.toReal();
        update();
    });
    // The new title turns white as the highlight starts to move towards it.
    connect(&move_, &QVariantAnimation::stateChanged, this,
            [this](QAbstractAnimation::State now, QAbstractAnimation::State) {
                // choose() stores its index without a bound, so this check keeps the write inside
                // titleColors_.
                if (now == QAbstractAnimation::Running && activeIndex_ < kMaxSegments) {
                    titleColors_[activeIndex_] = Qt::white;
                    update();
                }
            });
}

void SegmentView::setSegments(const QStringList& segments) {
    segments_ = segments.mid(0, kMaxSegments);
    // sizeHint depends on the titles, so layouts are asked to measure again.
    updateGeometry();
    update();
}

void SegmentView::setSegmentColor(const QColor& color) {
    segmentColor_ = color;
    update();
}
void SegmentView::setActiveSegmentColor(const QColor& color) {
    activeSegmentColor_ = color;
    update();
}
void SegmentView::setTextColor(const QColor& color) {
    textColor_ = color;
    // The active title keeps its white; only the others take the new colour.
    for (int i = 0; i < kMaxSegments; ++i) {
        if (i != activeIndex_)
            titleColors_[i] = color;
    }
    update();
}

void SegmentView::setActiveIndex(int index) {
    // Accepts 0 to count-1, and 0 also when there are no segments yet.
    if (index < 0 || index >= std::max<int>(1, int(segments_.size())))
        return;
    // Stopping first keeps a running slide from overwriting the position set below.
    move_.stop();
    activeIndex_ = index;
    for (int i = 0; i < kMaxSegments; ++i)
        titleColors_[i] = i == index ? QColor(Qt::white) : textColor_;
    // With three segments on 300 px, index 2 puts the highlight at x 200.
    highlightX_ = segmentWidth() * index;
    update();
}

void SegmentView::setCornerRadius(qreal radius) {
    cornerRadius_ = radius;
    HVFocusRing::setCornerRadius(this, radius);
    update();
}

qreal SegmentView::segmentWidth() const {
    // With no titles the whole width counts as one segment, which also keeps the division off
    // zero.
    return segments_.isEmpty() ? width() : qreal(width()) / segments_.size();
}

int SegmentView::segmentAt(qreal x) const {
    if (segments_.isEmpty() || x < 0 || x >= width())
        return -1;
    // Truncated toward zero, as the control measures it: with two segments on 300 px, 149 is the
    // first and 150 the second.
    int index = int(x / segmentWidth());
    // The clamp keeps the result at the last segment at most.
    return std::min(index, int(segments_.size()) - 1);
}

QColor SegmentView::titleColor(int index) const {
    // An index outside the three slots gives an invalid QColor.
    return index >= 0 && index < kMaxSegments ? titleColors_[index] : QColor();
}

QSize SegmentView::sizeHint() const {
    QFontMetrics metrics(titleFont());
    int widest = 0;
    for (const QString& title : segments_)
        widest = std::max(widest, metrics.horizontalAdvance(title));
    // Each segment gets the widest title plus 40 px: two titles, the widest 60 px, ask for 200 by
    // 36; with none the hint is 40 by 36.
    return QSize(std::max<int>(1, int(segments_.size())) * (widest + 40), 36);
}

void SegmentView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath bar;
    bar.addRoundedRect(QRectF(rect()), cornerRadius_, cornerRadius_);
    // The bar is drawn even with no segments; only the highlight and titles need them.
    painter.fillPath(bar, segmentColor_);
    if (segments_.isEmpty())
        return;

    qreal w = segmentWidth();
    qreal h = height();
    QPainterPath highlight;
    // The highlight is inset on the bar, so its corners follow the bar's with the inset taken off.
    qreal r = std::max<qreal>(0, std::min(cornerRadius_, (h - 2 * kInset) / 2));
    highlight.addRoundedRect(QRectF(highlightX_ + kInset, kInset, w - 2 * kInset, h - 2 * kInset), r, r);
    painter.fillPath(highlight, activeSegmentColor_);

    QFont font = titleFont();
    painter.setFont(font);
    QFontMetrics metrics(font);
    for (int i = 0; i < segments_.size(); ++i) {
        // Each title gets its segment less the inset on both sides, 16 px high and centred: at
        // height 36 the frame's top is at 10.
        QRectF frame(i * w + kInset, (h - kTitleHeight) * 0.5, w - 2 * kInset, kTitleHeight);
        painter.setPen(titleColors_[i]);
        // A title wider than its frame is cut with an ellipsis, not drawn over its neighbour.
        QString title = metrics.elidedText(segments_[i], Qt::ElideRight, int(frame.width()));
        painter.drawText(frame, Qt::AlignCenter, title);
    }
}

void SegmentView::mousePressEvent(QMouseEvent* event) {
    // Accepting the press makes this widget the one that receives the matching release.
    event->accept();
}

void SegmentView::mouseReleaseEvent(QMouseEvent* event) {
    event->accept();
    if (event->button() != Qt::LeftButton)
        return;
    // A press that ends outside the segments changes nothing, like a button left by dragging off it.
    if (!rect().contains(event->position().toPoint()))
        return;
    int index = segmentAt(event->position().x());
    if (index < 0)
        return;
    // A click on the active segment still goes through choose(), so activated() is sent again.
    choose(index);
}

void SegmentView::keyPressEvent(QKeyEvent* event) {
    // Only Left and Right are handled; every other key goes to QWidget, so Tab still moves focus.
    int step = event->key() == Qt::Key_Left ? -1 : event->key() == Qt::Key_Right ? 1 : 0;
    if (step == 0) {
        QWidget::keyPressEvent(event);
        return;
    }
    int index = activeIndex_ + step;
    // At either end the index does not move, but the key is still accepted.
    if (index >= 0 && index < segments_.size())
        choose(index);
    event->accept();
}

void SegmentView::choose(int index) {
    int old = activeIndex_;
    activeIndex_ = index;
    // The new title is not coloured here; the stateChanged handler turns it white when the slide
    // starts.
    if (old >= 0 && old < kMaxSegments)
        titleColors_[old] = textColor_;
    animateSegmentLayer(segmentWidth() * index);
    update();
    // activated() goes out as the slide starts, not when it ends.
    emit activated();
}

void SegmentView::animateSegmentLayer(qreal position) {
    move_.stop();
    // Starting from the current highlightX_ lets a second choice during a slide continue from
    // where the highlight is.
    move_.setStartValue(highlightX_);
    move_.setEndValue(position);
    move_.start();
}

void SegmentView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // A running slide is left to finish; a resting highlight is snapped, so 100 at 300 px wide
    // becomes 150 at 450 px wide.
    if (!isMoving())
        highlightX_ = segmentWidth() * activeIndex_;
}

} // namespace hv::ui
