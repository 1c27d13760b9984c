#include "ui/kit/HVAlertDialog.h"

#include "ui/kit/HVAccessibility.h"
#include "ui/kit/HVColors.h"
#include "ui/kit/HVFonts.h"
#include "ui/kit/HVRoundRectButton.h"
#include "ui/login/HVFormStyle.h"

#include <QAccessibleWidget>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>
#include <algorithm>

namespace hv::ui {

namespace {

// Screen readers announce an alert, by its title, with its message, the way they do a desktop's own.
class AlertAccessible final : public QAccessibleWidget {
public:
    explicit AlertAccessible(QWidget* widget) : QAccessibleWidget(widget, QAccessible::AlertMessage) {}
};

QPalette lightPalette() {
    const QColor text = HVColors::named(QStringLiteral("PrimaryTextColor"), QColor(0x1f, 0x23, 0x33));
    const QColor secondary = HVColors::named(QStringLiteral("SecondaryTextColor"), QColor(0x6b, 0x72, 0x80));
    const QColor accent = HVColors::named(QStringLiteral("AccentColor"), QColor(0x4c, 0x5f, 0xd5));
    // Every role set, so that a dark desktop palette has nothing left to pass down.
    QPalette light(QColor(0xee, 0xf0, 0xfb), Qt::white);
    for (auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText, QPalette::ToolTipText})
        light.setColor(role, text);
    light.setColor(QPalette::Base, Qt::white);
    light.setColor(QPalette::AlternateBase, QColor(0xf3, 0xf4, 0xf8));
    light.setColor(QPalette::ToolTipBase, Qt::white);
    light.setColor(QPalette::PlaceholderText, secondary);
    light.setColor(QPalette::Highlight, accent);
    light.setColor(QPalette::HighlightedText, Qt::white);
    light.setColor(QPalette::Link, accent);
    light.setColor(QPalette::Disabled, QPalette::WindowText, secondary);
    light.setColor(QPalette::Disabled, QPalette::Text, secondary);
    light.setColor(QPalette::Disabled, QPalette::ButtonText, secondary);
    return light;
}

QLabel* textLabel(const QString& name, const QString& text, QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setObjectName(name);
    // A message may carry what the service answered: shown as text, never as markup.
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    label->setWordWrap(true);
    return label;
}

} // namespace

HVAlertDialog::HVAlertDialog(const QString& title, const QString& message, const QString& confirmText,
                             const QString& cancelText, QWidget* parent)
    : QDialog(parent) {
    HVAccessibility::installInterface<HVAlertDialog, AlertAccessible>();
    setObjectName(QStringLiteral("HVAlert"));
    // The heading says what the alert is about; the title bar says whose it is, not the same again.
    setWindowTitle(QGuiApplication::applicationDisplayName());
    setAccessibleName(title);
    setAccessibleDescription(message);

    auto* root = new QVBoxLayout(this);
    root->setSpacing(12);
    root->setContentsMargins(28, 28, 28, 24);
    titleLabel_ = textLabel(QStringLiteral("titleLabel"), title, this);
    messageLabel_ = textLabel(QStringLiteral("messageLabel"), message, this);
    messageLabel_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    root->addWidget(titleLabel_);
    root->addWidget(messageLabel_);
    root->addSpacing(8);

    auto* row = new QHBoxLayout;
    row->setSpacing(10);
    row->addStretch();
    const auto addButton = [&](const QString& text, const QString& name) {
        auto* button = new HVRoundRectButton(text, this);
        button->setObjectName(name);
        button->setAccessibleName(text);
        button->setMinimumWidth(120);
        connect(button, &QAbstractButton::clicked, this, [this, button] {
            clicked_ = button;
            done(button == confirm_ ? Accepted : Rejected);
        });
        row->addWidget(button);
        return button;
    };
    if (!cancelText.isEmpty())
        cancel_ = addButton(cancelText, QStringLiteral("cancelButton"));
    confirm_ = addButton(confirmText, QStringLiteral("confirmButton"));
    root->addLayout(row);

    applyLook(this);
    confirm_->setDefault(true);
    confirm_->setFocus(Qt::OtherFocusReason);
    // Wide enough for a sentence per line; the height is what the wrapped text needs at that width
    // (a size hint guesses another width for wrapped labels and would cut them).
    ensurePolished();
    setFixedSize(kWidth, heightForWidth(kWidth));
}

void HVAlertDialog::makeCancelTheDefault() {
    if (!cancel_)
        return;
    confirm_->setDefault(false);
    cancel_->setDefault(true);
    cancel_->setFocus(Qt::OtherFocusReason);
}

void HVAlertDialog::fitWithin(const QWidget* window) {
    constexpr int kMargin = 20;
    if (!window)
        return;
    const int width = std::clamp(window->width() - 2 * kMargin, kMinimumWidth, kWidth);
    setFixedSize(width, heightForWidth(width));
}

QString HVAlertDialog::title() const {
    return titleLabel_->text();
}

QString HVAlertDialog::message() const {
    return messageLabel_->text();
}

QAbstractButton* HVAlertDialog::confirmButton() const {
    return confirm_;
}

QAbstractButton* HVAlertDialog::cancelButton() const {
    return cancel_;
}

QList<QAbstractButton*> HVAlertDialog::buttons() const {
    QList<QAbstractButton*> list;
    if (cancel_)
        list << cancel_;
    list << confirm_;
    return list;
}

void HVAlertDialog::reject() {
    if (!clicked_)
        clicked_ = cancel_ ? cancel_ : confirm_;
    QDialog::reject();
}

void HVAlertDialog::applyLook(QDialog* dialog) {
    dialog->setWindowFlags(
        (dialog->windowFlags() & ~(Qt::WindowMinMaxButtonsHint | Qt::WindowContextHelpButtonHint)) |
        Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    dialog->setPalette(lightPalette());
    dialog->setAutoFillBackground(true);
    dialog->setFont(HVFonts::inter(10));
    HVFormStyle::apply(dialog);
    HVFonts::useInter(dialog);
    const auto buttons = dialog->findChildren<HVRoundRectButton*>();
    for (auto* button : buttons) {
        // The last button of a row is the one that goes ahead; the others step back.
        if (button == buttons.back())
            HVFormStyle::primaryButton(button);
        else
            HVFormStyle::secondaryButton(button);
        button->setFont(HVFonts::inter(10, QFont::DemiBold));
    }
}

} // namespace hv::ui
