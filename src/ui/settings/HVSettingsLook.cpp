#include "ui/settings/HVSettingsLook.h"

#include "ui/kit/HVBox.h"
#include "ui/kit/HVFonts.h"
#include "ui/kit/HVImages.h"

#include <QAbstractButton>
#include <QLabel>

namespace hv::ui {

void HVSettingsLook::applyPage(QWidget* page) {
    page->setAttribute(Qt::WA_StyledBackground);
    HVFonts::useInter(page);
    for (auto* box : page->findChildren<HVBox*>()) {
        if (box->property("role").toString() != QLatin1String("card"))
            continue;
        box->setFillColor(Qt::white);
        box->setCornerRadius(10);
        box->setBorderColor(QColor(0xe3, 0xe6, 0xee));
        box->setBorderWidth(1);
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
    if (!shown) {
        image->clear();
        image->setProperty("checked", false);
        return;
    }
    image->setPixmap(
        HVImages::pixmap("check", image->maximumSize().boundedTo(QSize(18, 18)), image->devicePixelRatioF()));
    image->setProperty("checked", true);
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
