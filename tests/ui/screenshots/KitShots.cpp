// The kit's pictures: artwork, colours, flags, the animations at rest and in motion, and the controls.
#include "Screenshots.h"
#include "ui/kit/HVAnimationPlayer.h"
#include "ui/kit/HVColors.h"
#include "ui/kit/HVFlags.h"
#include "ui/kit/HVFonts.h"
#include "ui/kit/HVImages.h"

#include <QDirIterator>
#include <QFileInfo>
#include <QGridLayout>
#include <QLabel>
#include <QVBoxLayout>

using namespace hv::ui;

namespace {

QLabel* caption(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setFont(HVFonts::inter(9));
    label->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    label->setWordWrap(true);
    return label;
}

std::unique_ptr<QWidget> page(const QString& background) {
    auto widget = std::make_unique<QWidget>();
    widget->setAutoFillBackground(true);
    QPalette palette = widget->palette();
    palette.setColor(QPalette::Window, QColor(background));
    widget->setPalette(palette);
    return widget;
}

QStringList imageNames() {
    QStringList names;
    QDirIterator it(QStringLiteral(":/images"));
    while (it.hasNext())
        names << QFileInfo(it.next()).completeBaseName();
    names.sort();
    return names;
}

// Every image at a working size, on a light or a dark page.
std::unique_ptr<QWidget> imageSheet(const QString& background, const QString& text) {
    auto widget = page(background);
    auto* grid = new QGridLayout(widget.get());
    int n = 0;
    for (const QString& name : imageNames()) {
        auto* image = new QLabel(widget.get());
        image->setAlignment(Qt::AlignCenter);
        image->setPixmap(HVImages::pixmap(name, {72, 56}, 2.0));
        image->setFixedSize(96, 64);
        auto* label = caption(name, widget.get());
        label->setStyleSheet(QStringLiteral("color: %1").arg(text));
        grid->addWidget(image, (n / 6) * 2, n % 6, Qt::AlignCenter);
        grid->addWidget(label, (n / 6) * 2 + 1, n % 6);
        ++n;
    }
    return widget;
}

// The tray icons at the sizes panels use, on light and dark panels.
std::unique_ptr<QWidget> trayIcons() {
    auto widget = page("#808080");
    auto* grid = new QGridLayout(widget.get());
    grid->setSpacing(0);
    const QStringList names = {"StatusBarIconDisconnected", "StatusBarIconConnecting",
                               "StatusBarIconConnected"};
    const QStringList panels = {"#F4F4F4", "#2B2B2B", "#3465A4"};
    for (int row = 0; row < panels.size(); ++row) {
        int column = 0;
        for (const QString& name : names) {
            for (int size : {16, 22, 24}) {
                auto* cell = new QLabel(widget.get());
                cell->setAutoFillBackground(true);
                cell->setStyleSheet(QStringLiteral("background: %1").arg(panels[row]));
                cell->setAlignment(Qt::AlignCenter);
                cell->setFixedSize(40, 36);
                cell->setPixmap(HVImages::icon(name).pixmap(QSize(size, size), 1.0));
                grid->addWidget(cell, row, column++);
            }
        }
    }
    return widget;
}

std::unique_ptr<QWidget> colourSheet() {
    auto widget = page("#FFFFFF");
    auto* grid = new QGridLayout(widget.get());
    QStringList names = HVColors::names();
    names.sort();
    int n = 0;
    for (const QString& name : names) {
        auto* swatch = new QLabel(widget.get());
        swatch->setFixedSize(120, 36);
        swatch->setStyleSheet(QStringLiteral("background: %1; border: 1px solid #C3C8D2; border-radius: 6px")
                                  .arg(HVColors::named(name).name(QColor::HexArgb)));
        grid->addWidget(swatch, (n / 4) * 2, n % 4, Qt::AlignCenter);
        grid->addWidget(caption(name, widget.get()), (n / 4) * 2 + 1, n % 4);
        ++n;
    }
    return widget;
}

std::unique_ptr<QWidget> flagSheet() {
    auto widget = page("#FFFFFF");
    auto* grid = new QGridLayout(widget.get());
    const QStringList codes = {"US", "GB", "DE", "fr", "JP", "BR", "CA", "ZA", "XX", "", "u1", "../x"};
    int n = 0;
    for (const QString& code : codes) {
        auto* flag = new QLabel(widget.get());
        flag->setPixmap(HVFlags::flag(code, {32, 24}, 2.0));
        flag->setAlignment(Qt::AlignCenter);
        grid->addWidget(flag, (n / 6) * 2, n % 6, Qt::AlignCenter);
        grid->addWidget(caption(code.isEmpty() ? QStringLiteral("(empty)") : code, widget.get()),
                        (n / 6) * 2 + 1, n % 6);
        ++n;
    }
    return widget;
}

// One animation on the background it plays over in the connection view, after `ms` of playing.
std::unique_ptr<QWidget> animationAt(const QString& name, const QString& gradient, bool looping) {
    auto widget = page(gradient.isEmpty() ? "#FFFFFF" : "#F4F6FB");
    auto* background = new QLabel(widget.get());
    background->setGeometry(0, 0, 196, 196);
    if (!gradient.isEmpty())
        background->setPixmap(HVImages::pixmap(gradient, {196, 196}, 2.0, Qt::IgnoreAspectRatio));
    auto* player = new HVAnimationPlayer(widget.get());
    player->setGeometry(0, 0, 196, 196);
    player->load(name);
    player->setLooping(looping);
    player->play();
    return widget;
}

HV_SCREENSHOT("kit-images-light", QSize()) {
    return imageSheet("#FFFFFF", "#1F2333");
}
HV_SCREENSHOT("kit-images-dark", QSize()) {
    return imageSheet("#1F2333", "#E6E8EF");
}
HV_SCREENSHOT("kit-tray-icons", QSize()) {
    return trayIcons();
}
HV_SCREENSHOT("kit-colours", QSize()) {
    return colourSheet();
}
HV_SCREENSHOT("kit-flags", QSize()) {
    return flagSheet();
}

struct AnimationShot {
    const char* shot;
    const char* animation;
    const char* gradient;
    bool looping;
    int ms;
};

const AnimationShot animationShots[] = {
    {"animation-intro-end", "INTRO_NEW", "Gradient_orange", false, 1200},
    {"animation-intro-middle", "INTRO_NEW", "Gradient_orange", false, 300},
    {"animation-click-end", "CLICK_NEW", "Gradient_orange", false, 700},
    {"animation-loader", "LOADER_NEW", "Gradient_orange", true, 400},
    {"animation-green-middle", "GREEN_NEW", "Gradient_green", false, 500},
    {"animation-green-end", "GREEN_NEW", "Gradient_green", false, 1400},
    {"animation-green-out-end", "GREEN_OUT", "Gradient_orange", false, 1000},
    {"animation-cancel-end", "CANCEL", "Gradient_orange", false, 800},
    {"animation-bell-intro-middle", "Notification Bell - Intro", "", false, 500},
    {"animation-bell-intro-end", "Notification Bell - Intro", "", false, 1500},
    {"animation-bell-loop", "Notification Bell - Loop", "", true, 300},
};

const bool animationShotsRegistered = [] {
    for (const auto& entry : animationShots) {
        hv::screenshots::Shot shot;
        shot.name = QString::fromUtf8(entry.shot);
        shot.size = QSize(196, 196);
        shot.make = [entry] {
            return animationAt(QString::fromUtf8(entry.animation), QString::fromUtf8(entry.gradient),
                               entry.looping);
        };
        shot.settleMs = entry.ms;
        hv::screenshots::registry().push_back(std::move(shot));
    }
    return true;
}();

} // namespace
