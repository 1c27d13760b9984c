/*
 * Keeps one DNS-filtering option checked on screen and stored. The constructor reads the stored
 * key and checks its image, and each option button turned on runs vpnPlusSelectionChanged, which
 * unchecks the old image and checks the new one. With the tunnel down the choice is stored at
 * once; with it active an alert asks first.
 */
#include "ui/settings/HVVPNPlusView.h"

#include "app/HVAppManager.h"
#include "ui/kit/HVFocus.h"
#include "ui/settings/HVSettingsLook.h"
#include "ui/settings/HVSettingsNavigation.h"
#include "ui_HVVPNPlusSettings.h"

#include <QPointer>

namespace hv::ui {

namespace {

// No selection (an unknown option) removes the key, which reads as off.
void storeSelection(SettingsStore& settings, std::optional<HVVpnPlusSelectionItem> selection) {
    if (selection)
        storeVpnPlus(settings, *selection);
    else
        settings.remove(kVpnPlusKey);
}

} // namespace

HVVPNPlusView::HVVPNPlusView(HVAppManager& app, HVSettingsNavigation* dashboard, QWidget* parent)
    : QWidget(parent), ui_(std::make_unique<Ui::HVVPNPlusSettings>()), app_(app) {
    ui_->setupUi(this);
    HVSettingsLook::applyPage(this);
    // An option checked, by a click or by assistive technology (which toggles without a click).
    for (auto* button : {ui_->adsButton, ui_->bothButton, ui_->malwareButton, ui_->offButton})
        connect(button, &QAbstractButton::toggled, this, [this](bool on) {
            // A button turned off also emits toggled, so acting only on true runs one change per
            // new choice.
            if (on)
                vpnPlusSelectionChanged();
        });
    // All four start unchecked because updateVpnPlusView only ever checks one and never clears the
    // others.
    for (auto* image : {ui_->blockAdsImage, ui_->BlockAdsMalwareImage, ui_->BlockMalwareImage, ui_->OffImage})
        HVSettingsLook::setCheck(image, false);
    // An absent key keeps the default off; an unrecognised stored text gives an empty selection,
    // which updateVpnPlusView shows as off.
    if (const auto stored = app_.settings().text(kVpnPlusKey))
        currentSelection_ = vpnPlusSelectionItem(*stored);
    updateVpnPlusView();
    if (dashboard)
        connect(ui_->backButton, &QAbstractButton::clicked, this,
                [dashboard] { dashboard->backToSecureUserSettings(); });
    HVFocus::closeOnEscape(this, ui_->backButton);
}

HVVPNPlusView::~HVVPNPlusView() = default;

void HVVPNPlusView::updateVpnPlusView() {
    // Off, an empty selection and any unmatched value all land on OffImage; clearing the old image
    // is the caller's job.
    QLabel* image = ui_->OffImage;
    if (currentSelection_ == HVVpnPlusSelectionItem::ads)
        image = ui_->blockAdsImage;
    else if (currentSelection_ == HVVpnPlusSelectionItem::both)
        image = ui_->BlockAdsMalwareImage;
    else if (currentSelection_ == HVVpnPlusSelectionItem::malware)
        image = ui_->BlockMalwareImage;
    HVSettingsLook::setCheck(image, true);
    currentSelectionImage_ = image;
}

void HVVPNPlusView::vpnPlusSelectionChanged() {
    const auto previous = currentSelection_;
    HVSettingsLook::setCheck(currentSelectionImage_, false);
    QString identifier;
    // The option comes from the sending button; if no identifier is found, currentSelection_ keeps
    // its old value and is still stored or offered below.
    if (HVSettingsLook::optionIdentifier(sender(), identifier)) {
        currentSelection_ = vpnPlusSelectionItem(identifier.toStdString());
        updateVpnPlusView();
    }
    // Any status but active stores without asking, so a change while activating is only saved.
    if (app_.tunnelStatus() != TunnelStatus::active) {
        storeSelection(app_.settings(), currentSelection_);
        return;
    }
    // Cancel may run after this page is deleted, hence the guarded pointer; Reconnect captures the
    // chosen value now and only the app manager.
    QPointer<HVVPNPlusView> self(this);
    const auto chosen = currentSelection_;
    auto& app = app_;
    app_.alert().showAlertController(
        "VPN Reconnect Required",
        "The VPN will need to be reconnected to apply this change. Do you want to automatically reconnect "
        "now?",
        [&app, chosen] {
            app.reconnect();
            storeSelection(app.settings(), chosen);
        },
        "Reconnect",
        [self, previous] {
            if (!self)
                return;
            // Nothing was stored, so Cancel only restores the screen: the declined image is
            // unchecked and the previous one checked again.
            HVSettingsLook::setCheck(self->currentSelectionImage_, false);
            self->currentSelection_ = previous;
            self->updateVpnPlusView();
        },
        "Cancel");
}

} // namespace hv::ui
