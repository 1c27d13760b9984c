#include "ui/settings/HVSettingsLook.h"

#include "ui/kit/HVAccessibility.h"
#include "ui/kit/HVBox.h"
#include "ui/kit/HVFocusRing.h"
#include "ui/kit/HVFonts.h"
#include "ui/kit/HVImages.h"

#include <QAbstractButton>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QSignalBlocker>

namespace hv::ui {

namespace {

// A card's options behave as one group of radio buttons, the habit of both big desktops: Tab enters
// the group at the chosen option (the others take no Tab focus) and an arrow key moves to the next
// option and chooses it.
// Each option sits alone in its container, so Qt's own group handling does not apply.
class OptionArrows final : public QObject {
public:
    static OptionArrows& instance() {
        static OptionArrows filter;
        return filter;
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::KeyPress)
            return false;
        const int key = static_cast<QKeyEvent*>(event)->key();
        const int step = key == Qt::Key_Down || key == Qt::Key_Right ? 1
                         : key == Qt::Key_Up || key == Qt::Key_Left  ? -1
                                                                     : 0;
        auto* option = qobject_cast<QAbstractButton*>(watched);
        QWidget* container = option ? option->parentWidget() : nullptr;
        QWidget* card = container ? container->parentWidget() : nullptr;
        if (!step || !card)
            return false;
        QList<QAbstractButton*> options;
        for (auto* box : card->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
            for (auto* button : box->findChildren<QAbstractButton*>(Qt::FindDirectChildrenOnly))
                if (button->isCheckable() && button->isVisibleTo(card))
                    options << button;
        const qsizetype at = options.indexOf(option) + step;
        if (at >= 0 && at < options.size()) {
            QAbstractButton* next = options.at(at);
            // Chosen first: only the chosen option takes Tab's focus, and the ring goes only round a
            // control that does.
            if (!next->isChecked())
                next->click();
            next->setFocus(step > 0 ? Qt::TabFocusReason : Qt::BacktabFocusReason);
        }
        return true;
    }
};

// How far outside a row's edge its focus ring lies.
constexpr int kRowRingOutset = 4;

// The roles the pages' forms give their labels and buttons.
constexpr const char* kPageSheet =
    "QLabel { color: #1f2430; font-size: 13px; }"
    "QLabel[role=\"title\"] { font-size: 18px; font-weight: 600; }"
    "QLabel[role=\"heading\"] { font-size: 14px; font-weight: 600; }"
    "QLabel[role=\"hint\"] { color: #7a8194; font-size: 12px; }"
    "hv--ui--HVBox[role=\"card\"] { background: transparent; }"
    "QPushButton[role=\"link\"] { border: none; background: transparent; color: #1f2430; font-size: 13px;"
    "  text-align: left; padding: 0px; }"
    "QPushButton[role=\"link\"]:hover { color: #4c5fd5; }"
    "QPushButton[role=\"primary\"] { background: #4c5fd5; color: white; border: none; border-radius: 10px;"
    "  font-size: 14px; font-weight: 600; padding: 9px 16px; }"
    "QPushButton[role=\"primary\"]:pressed { background: #3d4ec0; }"
    "QPushButton[role=\"secondary\"] { background: white; color: #4c5fd5; border: 1px solid #4c5fd5;"
    "  border-radius: 10px; font-size: 13px; font-weight: 600; padding: 7px 14px; }"
    // A button that cannot be pressed drops its colour: grey on the page's grey, and a secondary
    // one without the accent of its edge, so it does not read as one that can.
    "QPushButton[role=\"primary\"]:disabled { background: #c9cdd8; color: #f4f6fa; }"
    "QPushButton[role=\"secondary\"]:disabled { background: #f4f6fa; color: #9aa0ae;"
    "  border-color: #d3d7e0; }"
    "QPushButton[role=\"link\"]:disabled { color: #9aa0ae; }"
    "QPushButton[role=\"option\"] { border: none; background: transparent; color: #1f2430; font-size: 13px;"
    "  text-align: left; padding: 0px; }"
    "QRadioButton[role=\"option\"] { color: #1f2430; font-size: 13px; spacing: 0px; padding: 0px; }"
    "QRadioButton[role=\"option\"]::indicator { width: 0px; height: 0px; }"
    "QToolButton[role=\"toggle\"] { border: none; background: transparent; }"
    "QToolButton[role=\"back\"] { border: none; background: transparent; color: #4b5263; font-size: 24px; }"
    "QToolButton[role=\"dropdown\"] { border: none; background: transparent; color: #7a8194; font-size: "
    "14px; }";

} // namespace

void HVSettingsLook::applyPage(QWidget* page) {
    page->setAttribute(Qt::WA_StyledBackground);
    page->setStyleSheet(QStringLiteral("#%1 { background: #f4f6fa; }").arg(page->objectName()) +
                        QString::fromLatin1(kPageSheet) + page->styleSheet());
    HVFonts::useInter(page);
    for (auto* box : page->findChildren<HVBox*>()) {
        if (box->property("role").toString() != QLatin1String("card"))
            continue;
        box->setFillColor(Qt::white);
        box->setCornerRadius(10);
        box->setBorderColor(QColor(0xe3, 0xe6, 0xee));
        box->setBorderWidth(1);
    }
    // The rows' and options' text starts at their very edge: the focus ring goes round them a little
    // further out, clear of the first letter.
    for (auto* button : page->findChildren<QAbstractButton*>()) {
        const QString role = button->property("role").toString();
        if (role == QLatin1String("link") || role == QLatin1String("option"))
            HVFocusRing::setOutset(button, kRowRingOutset);
    }
    // A row that opens a page ends in "›" at its right edge, like the location button's, not just
    // after its text.
    for (auto* link : page->findChildren<QPushButton*>()) {
        const QString text = link->text();
        if (link->property("role").toString() != QLatin1String("link") || !text.endsWith(QChar(0x203A)))
            continue;
        link->setText(text.chopped(1).trimmed());
        auto* row = new QHBoxLayout(link);
        row->setContentsMargins(0, 0, 0, 0);
        row->addStretch();
        auto* chevron = new QLabel(QString(QChar(0x203A)), link);
        chevron->setObjectName(QStringLiteral("chevronLabel"));
        chevron->setStyleSheet(QStringLiteral("QLabel { color: #7a8194; font-size: 16px; }"));
        chevron->setAttribute(Qt::WA_TransparentForMouseEvents);
        HVAccessibility::setDecorative(chevron);
        row->addWidget(chevron);
    }
}

void HVSettingsLook::setToggle(QAbstractButton* button, bool on) {
    if (!button)
        return;
    button->setIcon(on ? HVImages::icon("ico_ios_toggle_on") : HVImages::icon("ico_ios_toggle_off"));
    button->setCheckable(true);
    button->setChecked(on);
}

void HVSettingsLook::setCheck(QLabel* image, bool shown) {
    if (!image)
        return;
    // The option's own button tells assistive technology which option is chosen; the mark is only its
    // picture. Set quietly: the pages act on the user's choices, not on their own bookkeeping.
    HVAccessibility::setDecorative(image);
    if (auto* option = optionButton(image)) {
        // Each option sits alone in its container, where Qt would keep a radio button checked; the
        // pages keep one option checked themselves.
        const QSignalBlocker quiet(option);
        const bool exclusive = option->autoExclusive();
        option->setAutoExclusive(false);
        option->setChecked(shown);
        option->setAutoExclusive(exclusive);
        option->setFocusPolicy(shown ? Qt::StrongFocus : Qt::ClickFocus);
        option->installEventFilter(&OptionArrows::instance());
    }
    if (!shown) {
        image->clear();
        image->setProperty("checked", false);
        return;
    }
    image->setPixmap(
        HVImages::pixmap("check", image->maximumSize().boundedTo(QSize(18, 18)), image->devicePixelRatioF()));
    image->setProperty("checked", true);
}

QAbstractButton* HVSettingsLook::optionButton(QLabel* image) {
    QWidget* container = image ? image->parentWidget() : nullptr;
    if (!container)
        return nullptr;
    for (auto* button : container->findChildren<QAbstractButton*>(Qt::FindDirectChildrenOnly))
        if (button->isCheckable())
            return button;
    return nullptr;
}

bool HVSettingsLook::optionIdentifier(QObject* sender, QString& identifier) {
    auto* button = qobject_cast<QAbstractButton*>(sender);
    if (!button || !button->parentWidget())
        return false;
    const auto value = button->parentWidget()->property("identifier");
    identifier = value.isValid() ? value.toString() : QStringLiteral("off");
    return true;
}

} // namespace hv::ui
