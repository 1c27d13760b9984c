#include "ui/shell/HVAboutDialog.h"

#include "foundation/HVAppIdentity.h"
#include "ui/kit/HVFonts.h"
#include "ui/kit/HVImages.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace hv::ui {

HVAboutDialog::HVAboutDialog(const QString& text, QWidget* parent) : QDialog(parent) {
    const QString appName = QString::fromStdString(AppIdentity::appName());
    setObjectName(QStringLiteral("aboutDialog"));
    setWindowTitle(tr("About %1").arg(appName));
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
    auto* lines = new QLabel(text, this);
    lines->setObjectName(QStringLiteral("aboutText"));
    lines->setAlignment(Qt::AlignCenter);
    lines->setFont(HVFonts::inter(11));
    lines->setTextInteractionFlags(Qt::TextSelectableByMouse);
    auto* ok = new QPushButton(tr("OK"), this);
    ok->setObjectName(QStringLiteral("okButton"));
    ok->setMinimumWidth(96);
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    layout->addWidget(icon);
    layout->addWidget(name);
    layout->addWidget(lines);
    layout->addSpacing(8);
    layout->addWidget(ok, 0, Qt::AlignCenter);
}

} // namespace hv::ui
