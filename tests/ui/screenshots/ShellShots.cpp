// The shell: the About dialog, and the tray icon with its menu in each state of the tunnel.
#include "AppTestWorld.h"
#include "Screenshots.h"
#include "api/HVGraphQLServer.h"
#include "platform/EmailComposerFake.h"
#include "ui/kit/HVImages.h"
#include "ui/shell/AppDelegate.h"
#include "ui/shell/HVAboutDialog.h"
#include "ui/shell/MessageBox.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

using namespace hv::ui;
using hv::TunnelStatus;
using hv::testing::AppTestWorld;

namespace {

// A strip of desktop panel with the tray icon, and the tray menu as it opens under it. The menu is a
// pop-up of its own, so it is drawn into the picture rather than shown.
class TrayHost final : public QWidget {
public:
    // The delegate gets no screens, a terminate that does nothing and a fake email composer, so
    // building it quits nothing and opens no mail program.
    explicit TrayHost(TunnelStatus status) {
        AppDelegate::Options options;
        options.screens = HVScreens{};
        options.terminate = [] {};
        options.emailComposer = std::make_shared<hv::EmailComposerFake>();
        delegate = std::make_unique<AppDelegate>(*world->app, messageBox, std::move(options));
        // The tray item must exist before the status is set and before the icon name and menu are
        // read below.
        delegate->setupStatusbarItem();
        world->setStatus(status);
        // Lets the status change reach the delegate before its icon and menu are taken.
        QCoreApplication::processEvents();

        setAutoFillBackground(true);
        QPalette page = palette();
        page.setColor(QPalette::Window, QColor(0xe8, 0xea, 0xee));
        setPalette(page);
        auto* layout = new QVBoxLayout(this);
        // The bottom margin and the stretch at the end leave page colour under the menu picture.
        layout->setContentsMargins(0, 0, 0, 12);
        layout->setSpacing(2);

        auto* panel = new QWidget(this);
        panel->setAutoFillBackground(true);
        QPalette dark = panel->palette();
        dark.setColor(QPalette::Window, QColor(0x2b, 0x2d, 0x33));
        panel->setPalette(dark);
        panel->setFixedHeight(30);
        auto* panelLayout = new QHBoxLayout(panel);
        panelLayout->setContentsMargins(8, 3, 12, 3);
        panelLayout->addStretch();
        auto* icon = new QLabel(panel);
        // The icon is drawn at tray size for this widget's pixel ratio, so it stays sharp on
        // high-density screens.
        icon->setPixmap(HVImages::pixmap(delegate->statusImageName(), {22, 22}, devicePixelRatioF()));
        panelLayout->addWidget(icon);
        layout->addWidget(panel);

        QMenu* menu = delegate->menu();
        // A menu that has never been shown has no size of its own, so it is polished and sized to
        // its hint before the grab.
        menu->ensurePolished();
        menu->resize(menu->sizeHint());
        auto* picture = new QLabel(this);
        picture->setPixmap(menu->grab());
        auto* row = new QHBoxLayout;
        row->setContentsMargins(0, 0, 4, 0);
        row->addStretch();
        // With the stretch before it, the menu picture hangs from the panel's right side, under
        // the icon.
        row->addWidget(picture, 0, Qt::AlignTop);
        layout->addLayout(row);
        layout->addStretch();
    }
    // The delegate goes first, while the world and message box it was built on still exist.
    ~TrayHost() override { delegate.reset(); }

    std::unique_ptr<AppTestWorld> world = std::make_unique<AppTestWorld>();
    MessageBox messageBox;
    std::unique_ptr<AppDelegate> delegate;
};

// One fixed size for every tray state, so the four pictures line up.
const QSize kTray(300, 200);

} // namespace

// An empty size makes the program use the dialog's size hint, at least 64 by 64.
HV_SCREENSHOT("shell-about", QSize()) {
    return std::make_unique<HVAboutDialog>(AppDelegate::aboutText(hv::HVGraphQLServer::production()));
}

HV_SCREENSHOT("shell-tray-disconnected", kTray) {
    return std::make_unique<TrayHost>(TunnelStatus::inactive);
}

HV_SCREENSHOT("shell-tray-connecting", kTray) {
    return std::make_unique<TrayHost>(TunnelStatus::activating);
}

HV_SCREENSHOT("shell-tray-connected", kTray) {
    return std::make_unique<TrayHost>(TunnelStatus::active);
}

HV_SCREENSHOT("shell-tray-disconnecting", kTray) {
    return std::make_unique<TrayHost>(TunnelStatus::deactivating);
}
