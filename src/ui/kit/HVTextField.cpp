/*
 * Restyles a label's text as HTML with a fixed line pitch, the palette's text colour and a font
 * weight. Each setter stores its value and reruns applyStyle, which keeps both the plain text and
 * its own last styled string.
 */
#include "ui/kit/HVTextField.h"

#include <algorithm>
#include <cmath>

namespace hv::ui {

HVTextField::HVTextField(QWidget* parent) : HVTextField(QString(), parent) {}

HVTextField::HVTextField(const QString& text, QWidget* parent) : QLabel(text, parent) {
    setWordWrap(true);
    applyStyle();
}

void HVTextField::setLineHeight(qreal height) {
    lineHeight_ = height;
    applyStyle();
}
void HVTextField::setLineSpacing(qreal spacing) {
    lineSpacing_ = spacing;
    applyStyle();
}
void HVTextField::setFontWeight(qreal weight) {
    fontWeight_ = weight;
    applyStyle();
}

int HVTextField::qtWeight(qreal weight) {
    // Above 1, the value is rounded and clamped to Qt's 1..1000 range.
    if (weight > 1)
        return std::clamp(int(std::lround(weight)), 1, 1000);
    // Design tools' weights and the CSS weights they stand for.
    struct Step {
        qreal from;
        int weight;
    };
    static constexpr Step steps[] = {{-0.7, 100}, {-0.5, 200}, {-0.2, 300}, {0.1, 400}, {0.26, 500},
                                     {0.35, 600}, {0.48, 700}, {0.59, 800}, {2, 900}};
    // The first step whose bound is above the weight wins. For example, 0.3 passes 0.26, stops at
    // 0.35 and gives 600; exactly 1 stops at 2 and gives 900.
    for (const Step& step : steps) {
        if (weight < step.from)
            return step.weight;
    }
    return 900;
}

void HVTextField::applyStyle() {
    if (lineHeight_ <= 0)
        return;
    // If the label no longer shows the styled string, its text was set from outside and becomes
    // the new plain text; otherwise the plain text kept earlier is styled again.
    if (text() != styled_)
        plain_ = text();
    QFont styled = font();
    if (fontWeight_ > 0) {
        styled.setWeight(QFont::Weight(qtWeight(fontWeight_)));
        setFont(styled);
    }
    // The line is at most lineHeight tall; lineSpacing adds to each line's pitch.
    qreal pitch = std::min<qreal>(lineHeight_, QFontMetricsF(styled).height()) + lineSpacing_;
    QString escaped = plain_.toHtmlEscaped().replace(u'\n', QStringLiteral("<br>"));
    QColor colour = palette().color(QPalette::WindowText);
    styled_ = QStringLiteral("<div style=\"line-height: %1px; color: %2\">%3</div>")
                  .arg(std::lround(pitch))
                  .arg(colour.name(QColor::HexArgb), escaped);
    QLabel::setText(styled_);
}

} // namespace hv::ui
