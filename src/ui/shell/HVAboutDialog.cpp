/*
 * Builds the About dialog as one centred column on a white panel: the application's icon, its name
 * in bold, the caller's text, then an OK button that accepts the dialog. Each widget is a child of
 * the dialog, and the order of the addWidget calls at the end sets the order on screen.
 */
#include "ui/shell/HVAboutDialog.h"

#include "common/HVAppIdentity.h"
#include "ui/kit/HVColors.h"
#include "ui/kit/HVFonts.h"
#include "ui/kit/HVImages.h"
#include "ui/kit/HVRoundRectButton.h"

#include <QLabel>
#include <QVBoxLayout>

namespace hv::ui {

HVAboutDialog::HVAboutDialog(const QString& text, QWidget* parent) : QDialog(parent) {
    const QString appName = QString::fromStdString(AppIdentity::appName());
    setObjectName(QStringLiteral("aboutDialog"));
    setWindowTitle(tr("About %1").arg(appName));
    setFont(HVFonts::inter(11));
    // The palette is set on the dialog itself, so the labels draw in the primary text colour on
    // white. The autoFillBackground call is what makes the white actually painted behind them.
    QPalette look = palette();
    look.setColor(QPalette::Window, Qt::white);
    look.setColor(QPalette::WindowText, HVColors::named(QStringLiteral("PrimaryTextColor"), Qt::black));
    setPalette(look);
    setAutoFillBackground(true);
    setMinimumWidth(300);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(32, 24, 32, 20);
    layout->setSpacing(8);
    auto* icon = new QLabel(this);
    icon->setPixmap(HVImages::pixmap(QStringLiteral("AppIcon"), {72, 72}, devicePixelRatioF()));
    icon->setAlignment(Qt::AlignCenter);
    auto* name = new QLabel(appName, this);
    name->setFont(HVFonts::inter(16, QFont::Bold));
    name->setAlignment(Qt::AlignCenter);
    // The text is shown as given and can be selected with the mouse, so the version lines can be
    // copied.
    auto* lines = new QLabel(text, this);
    lines->setObjectName(QStringLiteral("aboutText"));
    lines->setAlignment(Qt::AlignCenter);
    lines->setFont(HVFonts::inter(11));
    lines->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // The application's own button and font, not the desktop style's defaults.
    auto* ok = new HVRoundRectButton(tr("OK"), this);
    ok->setObjectName(QStringLiteral("okButton"));
    ok->setBackgroundColor(HVColors::named(QStringLiteral("AccentColor"), QColor(0x4c, 0x5f, 0xd5)));
    ok->setEnabledTextColor(Qt::white);
    ok->setFont(HVFonts::inter(11, QFont::DemiBold));
    ok->setMinimumSize(96, 32);
    // As the default button, OK is pressed by Return anywhere in the dialog.
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    layout->addWidget(icon);
    layout->addWidget(name);
    layout->addWidget(lines);
    layout->addSpacing(8);
    layout->addWidget(ok, 0, Qt::AlignCenter);
}

} // namespace hv::ui
