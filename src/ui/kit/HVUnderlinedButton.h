#pragma once
// A text button drawn as a link: its title is underlined while the pointer is over it.

#include <QPushButton>

namespace hv::ui {

class HVUnderlinedButton : public QPushButton {
    Q_OBJECT
public:
    explicit HVUnderlinedButton(QWidget* parent = nullptr);
    explicit HVUnderlinedButton(const QString& text, QWidget* parent = nullptr);

    bool isUnderlined() const { return font().underline(); }
    QSize sizeHint() const override;

protected:
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void setUnderlined(bool underlined);
};

} // namespace hv::ui
