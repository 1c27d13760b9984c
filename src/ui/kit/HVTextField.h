#pragma once
// A label with a fixed line height, extra line spacing and a font weight, set from forms. The style
// is applied to the text present when a property is set (and by applyStyle()); text set later with
// setText() is shown plain, as set.
//
// `fontWeight`: 0 keeps the label's font weight; a value up to 1 is on the -1..1 scale of design
// tools (0.23 medium, 0.3 semibold, 0.4 bold); above 1 it is Qt's 1-1000 scale.

#include <QLabel>

namespace hv::ui {

class HVTextField : public QLabel {
    Q_OBJECT
    Q_PROPERTY(qreal lineHeight READ lineHeight WRITE setLineHeight)
    Q_PROPERTY(qreal lineSpacing READ lineSpacing WRITE setLineSpacing)
    Q_PROPERTY(qreal fontWeight READ fontWeight WRITE setFontWeight)
public:
    explicit HVTextField(QWidget* parent = nullptr);
    explicit HVTextField(const QString& text, QWidget* parent = nullptr);

    qreal lineHeight() const { return lineHeight_; }
    void setLineHeight(qreal height);
    qreal lineSpacing() const { return lineSpacing_; }
    void setLineSpacing(qreal spacing);
    qreal fontWeight() const { return fontWeight_; }
    void setFontWeight(qreal weight);

    // Applies the style to the current text; does nothing while lineHeight is 0 or less.
    void applyStyle();
    // The plain text, also after the style turned it into rich text.
    QString plainText() const { return text() == styled_ && !styled_.isEmpty() ? plain_ : text(); }

    static int qtWeight(qreal weight);

private:
    qreal lineHeight_ = 0;
    qreal lineSpacing_ = 10;
    qreal fontWeight_ = 0;
    QString plain_;
    QString styled_;
};

} // namespace hv::ui
