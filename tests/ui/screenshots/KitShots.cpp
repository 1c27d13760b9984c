// The kit's pictures: artwork, colours, flags, the animations at rest and in motion, and the controls.
#include "Screenshots.h"
#include "ui/kit/HVAnimationPlayer.h"
#include "ui/kit/HVColors.h"
#include "ui/kit/HVCredentialBox.h"
#include "ui/kit/HVDefaultPortTableView.h"
#include "ui/kit/HVFlags.h"
#include "ui/kit/HVFonts.h"
#include "ui/kit/HVImages.h"
#include "ui/kit/HVRevealPasswordButton.h"
#include "ui/kit/HVRoundRectButton.h"
#include "ui/kit/HVRoundedBox.h"
#include "ui/kit/HVRoundedHoverableBox.h"
#include "ui/kit/HVSpecializedPointerTextField.h"
#include "ui/kit/HVTabView.h"
#include "ui/kit/HVTextField.h"
#include "ui/kit/HVUnderlinedButton.h"
#include "ui/kit/HVWhiteSecurePointerTextField.h"
#include "ui/kit/SegmentView.h"
#include "ui/login/HVFormStyle.h"

#include <QApplication>
#include <QDirIterator>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMouseEvent>
#include <QStandardItemModel>
#include <QVBoxLayout>

using namespace hv::ui;

namespace {

// Returns a small centred caption that wraps onto more lines when the text is wider than its grid
// cell; the parent owns the label.
QLabel* caption(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setFont(HVFonts::inter(9));
    label->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    label->setWordWrap(true);
    return label;
}

// Gives each sheet a solid background: the colour goes into the Window role, and
// autoFillBackground is what makes the widget paint that role at all.
std::unique_ptr<QWidget> page(const QString& background) {
    auto widget = std::make_unique<QWidget>();
    widget->setAutoFillBackground(true);
    QPalette palette = widget->palette();
    palette.setColor(QPalette::Window, QColor(background));
    widget->setPalette(palette);
    return widget;
}

// Lists the resource directory ":/images" without descending into subfolders and keeps only each
// file's name without its last extension, the key HVImages::pixmap takes. The sort fixes the order
// of the cells from run to run, since the iterator promises no order.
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
    // Six images per row, each taking two grid rows: the picture at row (n / 6) * 2 and its
    // caption just below. For example, the eighth image (n = 7) lands at row 2, column 1, with its
    // caption at row 3.
    auto widget = page(background);
    auto* grid = new QGridLayout(widget.get());
    int n = 0;
    for (const QString& name : imageNames()) {
        auto* image = new QLabel(widget.get());
        image->setAlignment(Qt::AlignCenter);
        // The pixmap is asked for at 72x56 and a ratio of 2.0, so it is rendered sharp, then sits
        // centred in a fixed 96x64 cell.
        image->setPixmap(HVImages::pixmap(name, {72, 56}, 2.0));
        image->setFixedSize(96, 64);
        auto* label = caption(name, widget.get());
        // The caption's colour comes from the caller, so the names stay readable on the dark sheet
        // as well as the light one.
        label->setStyleSheet(QStringLiteral("color: %1").arg(text));
        grid->addWidget(image, (n / 6) * 2, n % 6, Qt::AlignCenter);
        grid->addWidget(label, (n / 6) * 2 + 1, n % 6);
        ++n;
    }
    return widget;
}

// The tray icons at the sizes panels use, on light and dark panels.
std::unique_ptr<QWidget> trayIcons() {
    // Rows are the three panel colours; columns run through the three icons, each at 16, 22 and
    // 24, giving nine columns. The column counter carries across both inner loops. For example,
    // row 1 (#2B2B2B) with the connecting icon at 22 lands in column 4. Spacing 0 makes each row's
    // cells form one unbroken band of panel colour.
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
                // The icon is asked for at a ratio of 1.0, so each cell shows the icon at exactly
                // 16, 22 or 24 pixels.
                cell->setPixmap(HVImages::icon(name).pixmap(QSize(size, size), 1.0));
                grid->addWidget(cell, row, column++);
            }
        }
    }
    return widget;
}

// Every named colour, sorted by name, four per row: a swatch over its caption, using the same
// two-row scheme as the image sheet.
std::unique_ptr<QWidget> colourSheet() {
    auto widget = page("#FFFFFF");
    auto* grid = new QGridLayout(widget.get());
    QStringList names = HVColors::names();
    names.sort();
    int n = 0;
    for (const QString& name : names) {
        auto* swatch = new QLabel(widget.get());
        swatch->setFixedSize(120, 36);
        // HexArgb keeps the alpha in the colour's name, so translucent colours show as translucent
        // over the white page.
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
    // Besides upper-case country codes, the list holds a lower-case code, an unknown code, an
    // empty string and codes that are not country codes. The sheet therefore shows whatever
    // HVFlags::flag draws for each of these.
    const QStringList codes = {"US", "GB", "DE", "fr", "JP", "BR", "CA", "ZA", "XX", "", "u1", "../x"};
    int n = 0;
    for (const QString& code : codes) {
        auto* flag = new QLabel(widget.get());
        flag->setPixmap(HVFlags::flag(code, {32, 24}, 2.0));
        flag->setAlignment(Qt::AlignCenter);
        grid->addWidget(flag, (n / 6) * 2, n % 6, Qt::AlignCenter);
        // An empty code would leave its cell with no caption, so it is labelled "(empty)" instead.
        grid->addWidget(caption(code.isEmpty() ? QStringLiteral("(empty)") : code, widget.get()),
                        (n / 6) * 2 + 1, n % 6);
        ++n;
    }
    return widget;
}

// One animation on the background it plays over in the connection view, after `ms` of playing.
std::unique_ptr<QWidget> animationAt(const QString& name, const QString& gradient, bool looping) {
    // With no gradient the animation plays on plain white. Otherwise a light page is laid under
    // the gradient, which is stretched to 196x196 without keeping its proportions.
    auto widget = page(gradient.isEmpty() ? "#FFFFFF" : "#F4F6FB");
    auto* background = new QLabel(widget.get());
    background->setGeometry(0, 0, 196, 196);
    if (!gradient.isEmpty())
        background->setPixmap(HVImages::pixmap(gradient, {196, 196}, 2.0, Qt::IgnoreAspectRatio));
    // The player is created after the background label and given the same geometry. As the later
    // sibling it is drawn on top, over the gradient.
    auto* player = new HVAnimationPlayer(widget.get());
    player->setGeometry(0, 0, 196, 196);
    player->load(name);
    player->setLooping(looping);
    // Playback starts when the widget is built; how long it runs before the picture is taken comes
    // from the shot's settleMs.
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

// One animation shot: the shot's name, the animation to load, the gradient behind it (empty for
// none), whether it loops, and the milliseconds it plays before capture.
struct AnimationShot {
    const char* shot;
    const char* animation;
    const char* gradient;
    bool looping;
    int ms;
};

// The same animation appears at different times to catch it mid-way and at rest. For example, the
// intro is taken at 300 ms and at 1200 ms.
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

// Runs once, during this file's static initialisation, and adds one 196x196 shot per table entry.
// That size matches the player and background geometry in animationAt.
const bool animationShotsRegistered = [] {
    for (const auto& entry : animationShots) {
        hv::screenshots::Shot shot;
        shot.name = QString::fromUtf8(entry.shot);
        shot.size = QSize(196, 196);
        // The entry is captured by value; its strings are literals that last for the whole
        // program.
        shot.make = [entry] {
            return animationAt(QString::fromUtf8(entry.animation), QString::fromUtf8(entry.gradient),
                               entry.looping);
        };
        shot.settleMs = entry.ms;
        hv::screenshots::registry().push_back(std::move(shot));
    }
    return true;
}();

// The controls -------------------------------------------------------------------------------------

QColor accent() {
    // Looked up in one place, so the link colour, the field pointers and the hovered border all
    // share the same accent.
    return HVColors::named("AccentColor", QColor("#4C5FD5"));
}

// The screens' own filled button.
HVRoundRectButton* primaryButton(const QString& text, QWidget* parent) {
    // Applies the screens' primary style, with a minimum width of 140 so that short labels like
    // "Log in" give buttons as wide as the longer ones.
    auto* button = new HVRoundRectButton(text, parent);
    HVFormStyle::primaryButton(button);
    button->setMinimumWidth(140);
    return button;
}

// The object names "pressed" and "hovered" are how the afterShow hook in controlShotsRegistered
// finds these controls. Renaming them here breaks that hook.
HV_SCREENSHOT("kit-buttons", QSize(520, 150)) {
    auto widget = page("#FFFFFF");
    auto* layout = new QVBoxLayout(widget.get());
    layout->setContentsMargins(24, 24, 24, 24);
    auto* row = new QHBoxLayout;
    row->addWidget(primaryButton("Log in", widget.get()));
    auto* pressed = primaryButton("Pressed", widget.get());
    pressed->setObjectName("pressed");
    row->addWidget(pressed);
    auto* unavailable = primaryButton("Unavailable", widget.get());
    // Uses the button's own disabled state, not QWidget::setEnabled, so the picture shows the
    // style the button paints for it.
    unavailable->setButtonEnabled(false);
    row->addWidget(unavailable);
    layout->addLayout(row);
    auto* links = new QHBoxLayout;
    auto* link = new HVUnderlinedButton("Forgot password?", widget.get());
    QPalette palette = link->palette();
    // The link's text colour is the ButtonText role; the same palette is reused for the hovered
    // link further down.
    palette.setColor(QPalette::ButtonText, accent());
    link->setPalette(palette);
    links->addWidget(link);
    auto* hovered = new HVUnderlinedButton("Hovered link", widget.get());
    hovered->setPalette(palette);
    hovered->setObjectName("hovered");
    links->addWidget(hovered);
    links->addStretch();
    layout->addLayout(links);
    return widget;
}

// A login-like pair of fields: plain and secure, each in a credential box, with the reveal button.
HV_SCREENSHOT("kit-fields", QSize(380, 230)) {
    // Builds two fields with a title above and a two-line note below.
    auto widget = page("#F4F6FB");
    auto* layout = new QVBoxLayout(widget.get());
    layout->setContentsMargins(24, 20, 24, 20);
    layout->setSpacing(10);
    auto* title = new HVTextField("Log in to Halvern", widget.get());
    title->setFont(HVFonts::inter(17));
    title->setLineHeight(20);
    title->setFontWeight(0.3);
    layout->addWidget(title);
    // Wraps an edit in a white 44-pixel credential box with a 1-pixel border, adding the reveal
    // button when asked. It captures widget and layout by reference, which holds only because it
    // is called before this function returns. The box is returned so the caller can style it
    // further.
    auto field = [&](HVSpecializedPointerTextField* edit, bool reveal) {
        auto* box = new HVCredentialBox(widget.get());
        box->setFillColor(Qt::white);
        box->setCornerRadius(8);
        box->setBorderWidth(1);
        box->setFixedHeight(44);
        auto* row = new QHBoxLayout(box);
        row->setContentsMargins(12, 2, 8, 2);
        // Both edits are created without a parent; here the box becomes their parent and so owns
        // them.
        edit->setParent(box);
        edit->setFrame(false);
        edit->setPointerColor(accent());
        row->addWidget(edit);
        if (reveal)
            row->addWidget(new HVRevealPasswordButton(box));
        // setSubview ties the box to the edit it frames.
        box->setSubview(edit);
        layout->addWidget(box);
        return box;
    };
    auto* email = new HVSpecializedPointerTextField;
    email->setPlaceholderText("Email");
    email->setText("user@example.org");
    auto* emailBox = field(email, false);
    // field() sets no border colour, so the e-mail box is given the accent colour afterwards.
    emailBox->setBorderColor(accent()); // as while the pointer is over it
    auto* password = new HVWhiteSecurePointerTextField;
    password->setPlaceholderText("Password");
    password->setText("correct horse");
    field(password, true);
    // The explicit line break makes the note wrap onto two lines, so the line-height and spacing
    // settings below can be seen.
    auto* note = new HVTextField("Text fields keep their line height and spacing,\nalso over two lines.",
                                 widget.get());
    note->setFont(HVFonts::inter(11));
    note->setLineHeight(12);
    note->setLineSpacing(4);
    layout->addWidget(note);
    return widget;
}

// Three boxes side by side: a plain rounded box, a hoverable box at rest, and one named "hovered"
// that receives an enter event after it is shown.
HV_SCREENSHOT("kit-boxes", QSize(520, 190)) {
    auto widget = page("#F4F6FB");
    auto* layout = new QHBoxLayout(widget.get());
    layout->setContentsMargins(28, 28, 28, 28);
    layout->setSpacing(28);
    // Installs a vertical layout on the box itself and fills it with a centred, wrapping label.
    auto label = [](const QString& text, QWidget* box) {
        auto* inner = new QVBoxLayout(box);
        auto* l = new QLabel(text, box);
        l->setFont(HVFonts::inter(12));
        l->setAlignment(Qt::AlignCenter);
        l->setWordWrap(true);
        inner->addWidget(l);
    };
    auto* rounded = new HVRoundedBox(widget.get());
    rounded->setFillColor(Qt::white);
    rounded->setCornerRadius(12);
    label("Rounded box", rounded);
    auto* rest = new HVRoundedHoverableBox(widget.get());
    rest->setFillColor(Qt::white);
    rest->setCornerRadius(12);
    label("Hoverable box", rest);
    auto* hovered = new HVRoundedHoverableBox(widget.get());
    hovered->setFillColor(Qt::white);
    hovered->setCornerRadius(12);
    hovered->setObjectName("hovered");
    label("Hoverable box, pointer over it", hovered);
    layout->addWidget(rounded);
    layout->addWidget(rest);
    layout->addWidget(hovered);
    return widget;
}

// A four-row, one-column port list inside a margin.
HV_SCREENSHOT("kit-port-list", QSize(220, 170)) {
    auto widget = page("#F4F6FB");
    auto* layout = new QVBoxLayout(widget.get());
    layout->setContentsMargins(16, 16, 16, 16);
    auto* table = new HVDefaultPortTableView(widget.get());
    // The model is parented to the table, so it is freed together with it.
    auto* model = new QStandardItemModel(4, 1, table);
    const char* ports[] = {"Automatic", "51820", "53", "443"};
    for (int row = 0; row < 4; ++row)
        model->setItem(row, new QStandardItem(ports[row]));
    table->setModel(model);
    table->setFont(HVFonts::inter(13));
    table->verticalHeader()->setDefaultSectionSize(30);
    // Making row 1 current shows the selected-row style on a row that is not the first.
    table->setCurrentIndex(model->index(1, 0));
    layout->addWidget(table);
    return widget;
}

struct DemoPage : QWidget, HVTabItemView {
    explicit DemoPage(const QString& text) {
        auto* layout = new QVBoxLayout(this);
        auto* label = new QLabel(text, this);
        label->setFont(HVFonts::inter(13));
        label->setAlignment(Qt::AlignCenter);
        layout->addWidget(label);
    }
    void initializeView() override {}
    void viewDidAppear() override {}
};

// A settings tab view with three tabs whose pages come from the factory below. The factory returns
// a bare QWidget for the third tab, which the empty-page shot selects.
std::unique_ptr<QWidget> tabView() {
    auto view = std::make_unique<HVTabView>();
    view->setAutoFillBackground(true);
    QPalette palette = view->palette();
    palette.setColor(QPalette::Window, QColor("#F4F6FB"));
    view->setPalette(palette);
    view->initializeTabView({{"HVVpnSettings", "VPN Settings"},
                             {"HVAdvancedSettings", "App Settings"},
                             {"HVAccountSettings", "Account Settings"}},
                            "Settings", [](const QString& name) -> QWidget* {
                                if (name == "HVAccountSettings")
                                    return new QWidget; // takes no part: an empty page
                                return new DemoPage(name + " page");
                            });
    return view;
}

// Finds the child named "segmentView" and clicks the middle of the segment at the given index. The
// x position is segmentWidth * (index + 0.5), so with 100-pixel segments, index 1 is clicked at x
// = 150. For the release, the held-buttons argument is NoButton, because it describes the buttons
// held after the event. sendEvent delivers the events at once, before the call returns.
void clickSegment(QWidget* widget, int index) {
    auto* segments = widget->findChild<SegmentView*>("segmentView");
    QPointF at(segments->segmentWidth() * (index + 0.5), segments->height() / 2.0);
    for (auto type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
        QMouseEvent event(type, at, segments->mapToGlobal(at), Qt::LeftButton,
                          type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(segments, &event);
    }
}

// Adds afterShow hooks to the kit-buttons and kit-boxes shots by name. It finds them only because
// they were registered by objects defined earlier in this file, which are initialised first. It
// then adds three tab-view shots, filled in as name, size, factory, settle time and hook.
const bool controlShotsRegistered = [] {
    auto& shots = hv::screenshots::registry();
    for (auto& shot : shots) {
        if (shot.name == "kit-buttons") {
            shot.afterShow = [](QWidget* widget) {
                auto* pressed = widget->findChild<HVRoundRectButton*>("pressed");
                // Only a press is sent, with no release, so the button is still held down when the
                // picture is taken.
                QPointF at(5, 5);
                QMouseEvent press(QEvent::MouseButtonPress, at, pressed->mapToGlobal(at), Qt::LeftButton,
                                  Qt::LeftButton, Qt::NoModifier);
                QApplication::sendEvent(pressed, &press);
                auto* hovered = widget->findChild<HVUnderlinedButton*>("hovered");
                // An enter event puts the control in its hover state without any real pointer over
                // the window.
                QEnterEvent enter(at, at, hovered->mapToGlobal(at));
                QApplication::sendEvent(hovered, &enter);
            };
        } else if (shot.name == "kit-boxes") {
            shot.afterShow = [](QWidget* widget) {
                auto* hovered = widget->findChild<HVRoundedHoverableBox*>("hovered");
                QPointF at(5, 5);
                QEnterEvent enter(at, at, hovered->mapToGlobal(at));
                QApplication::sendEvent(hovered, &enter);
            };
        }
    }
    // The first tab as it opens, with no wait and no hook.
    shots.push_back({"kit-tabview-first", QSize(520, 360), &tabView, 0, {}});
    shots.push_back(
        {"kit-tabview-second", QSize(520, 360), &tabView, 400, [](QWidget* w) { clickSegment(w, 1); }});
    shots.push_back(
        {"kit-tabview-empty-page", QSize(520, 360), &tabView, 400, [](QWidget* w) { clickSegment(w, 2); }});
    return true;
}();

} // namespace
