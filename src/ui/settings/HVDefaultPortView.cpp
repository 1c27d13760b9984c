/*
 * Builds the port list once, "Last successful" first and then each fixed port, and binds it to a
 * string model behind a drop-down table that starts hidden. The label above the table is the
 * page's only record of the choice: selecting a row rewrites it, Escape puts back the text it had
 * when the list opened, and saving reads it. Opening must record that text before the table is
 * shown and a row selected, because the selection rewrites the label. Saving builds a new port
 * record from the label and the stored last-successful port, then reports success or failure in an
 * alert.
 */
#include "ui/settings/HVDefaultPortView.h"

#include "app/HVAppManager.h"
#include "common/Log.h"
#include "ui/kit/HVBox.h"
#include "ui/kit/HVFocus.h"
#include "ui/settings/HVSettingsLook.h"
#include "ui/settings/HVSettingsNavigation.h"
#include "ui_HVDefaultPort.h"
#include "vpn/HVTunnelConfiguration.h"

#include <QItemSelectionModel>
#include <QStringListModel>

namespace hv::ui {

namespace {
const QColor kOpenBorder(0x4c, 0x5f, 0xd5);
}

HVDefaultPortView::HVDefaultPortView(HVAppManager& app, HVSettingsNavigation* dashboard, QWidget* parent)
    : QWidget(parent), ui_(std::make_unique<Ui::HVDefaultPort>()), app_(app),
      model_(new QStringListModel(this)) {
    ui_->setupUi(this);
    HVSettingsLook::applyPage(this);
    // Row 0 is the last-successful entry, so a row of the model and an index into ports_ always
    // name the same string; with two fixed ports, ports_ holds three strings.
    ports_ << QString::fromLatin1(HVVpnManagerDefaultPortConfig::lastSuccessful);
    for (int port : HVTunnelConfiguration::defaultPorts())
        ports_ << QString::number(port);
    model_->setStringList(ports_);

    // Without a stored record the label shows the last-successful text; a stored choice that is
    // not in ports_ still shows as it is.
    const auto& stored = app_.vpnTunnelsManager().defaultPortConfig();
    ui_->selectedPortValue->setText(stored
                                        ? QString::fromStdString(stored->userSelectedPort)
                                        : QString::fromLatin1(HVVpnManagerDefaultPortConfig::lastSuccessful));

    auto* table = ui_->portValuesTable;
    table->setModel(model_);
    table->hvDelegate = this;
    table->setOpener(ui_->showPortsButton);
    // The few ports fit: the list is as high as its rows, with nothing to scroll.
    table->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    table->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // ports_ does not change after this point, so a height set once stays right.
    table->setFixedHeight(table->heightForRows(int(ports_.size())));
    table->hide();
    auto* box = ui_->dropdownBoxView;
    box->setFillColor(Qt::white);
    box->setCornerRadius(8);
    box->setBorderWidth(1);
    box->setBorderColor(Qt::transparent);

    connect(ui_->showPortsButton, &QAbstractButton::clicked, this, &HVDefaultPortView::showAvailablePorts);
    connect(ui_->saveButton, &QAbstractButton::clicked, this, &HVDefaultPortView::saveUserSelection);
    connect(table, &QAbstractItemView::clicked, this, &HVDefaultPortView::onItemClicked);
    connect(table->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &HVDefaultPortView::tableViewSelectionDidChange);
    // Escape in the open list: the port shown before it opened stands.
    connect(table, &HVDefaultPortTableView::dismissed, this, [this] {
        ui_->selectedPortValue->setText(portWhenOpened_);
        ui_->dropdownBoxView->setBorderColor(Qt::transparent);
    });
    // The list closed by Tab: the box no longer shows it open.
    connect(table, &HVDefaultPortTableView::closedByTab, this,
            [this] { ui_->dropdownBoxView->setBorderColor(Qt::transparent); });
    if (dashboard)
        connect(ui_->backButton, &QAbstractButton::clicked, this,
                [dashboard] { dashboard->backToSecureUserSettings(); });
    HVFocus::closeOnEscape(this, ui_->backButton);
}

HVDefaultPortView::~HVDefaultPortView() = default;

HVDefaultPortTableView* HVDefaultPortView::portValuesTable() const {
    return ui_->portValuesTable;
}
QLabel* HVDefaultPortView::selectedPortValue() const {
    return ui_->selectedPortValue;
}
HVBox* HVDefaultPortView::dropdownBoxView() const {
    return ui_->dropdownBoxView;
}
bool HVDefaultPortView::isListShown() const {
    return ui_->portValuesTable->isDropDownShown();
}

void HVDefaultPortView::setListShown(bool shown) {
    ui_->portValuesTable->setDropDownShown(shown);
}

// The first selected row, or -1 when nothing is selected.
int HVDefaultPortView::selectedRow() const {
    const auto rows = ui_->portValuesTable->selectionModel()->selectedRows();
    return rows.isEmpty() ? -1 : rows.first().row();
}

void HVDefaultPortView::showAvailablePorts() {
    // A label text not found in ports_ selects row 0; a stored "1234" that is not listed opens the
    // list at "Last successful".
    const int found = ports_.indexOf(ui_->selectedPortValue->text());
    const int row = found < 0 ? 0 : found;
    const bool opening = !isListShown();
    auto* table = ui_->portValuesTable;
    ui_->dropdownBoxView->setBorderColor(opening ? kOpenBorder : QColor(Qt::transparent));
    // Taken before the row is selected below, since that selection can already change the label.
    if (opening)
        portWhenOpened_ = ui_->selectedPortValue->text();
    setListShown(opening);
    if (opening)
        table->setFocus(Qt::OtherFocusReason);
    // This runs when closing as well; when the row differs from the current selection,
    // selectionChanged rewrites the label through tableViewSelectionDidChange.
    table->selectRow(row);
    table->scrollTo(model_->index(row));
}

void HVDefaultPortView::tableViewSelectionDidChange() {
    const int row = selectedRow();
    // With the selection cleared the label keeps its last text.
    if (row < 0) {
        logDebug("Selected row index " + std::to_string(row));
        return;
    }
    ui_->selectedPortValue->setText(ports_.at(row));
}

void HVDefaultPortView::onItemClicked() {
    const int row = selectedRow();
    if (row < 0)
        logDebug("Selected row index " + std::to_string(row));
    else
        ui_->selectedPortValue->setText(ports_.at(row));
    // A click on a row toggles the list, so a click in the open list closes it.
    setListShown(!isListShown());
    ui_->dropdownBoxView->setBorderColor(Qt::transparent);
}

// Return only clears the open border here; by then the label already holds the row the selection
// moved to.
void HVDefaultPortView::defaultPortTableViewDidPressReturn() {
    ui_->dropdownBoxView->setBorderColor(Qt::transparent);
}

void HVDefaultPortView::saveUserSelection() {
    auto& tunnels = app_.vpnTunnelsManager();
    const auto& stored = tunnels.defaultPortConfig();
    // A new record: the user's port is the label text, and the last successful port comes from the
    // stored record, or 0 when there is none.
    HVVpnManagerDefaultPortConfig config;
    config.userSelectedPort = ui_->selectedPortValue->text().toStdString();
    config.lastSuccessfulPort = stored ? stored->lastSuccessfulPort : 0;
    // When the write fails, only the error alert is shown and the success message is skipped.
    if (!tunnels.setDefaultPortConfig(config)) {
        // Used until the app quits, but gone at the next start: not what "saved" means.
        app_.alert().showAlertController("VPN Settings", kNotSavedText, {}, "OK", {}, std::nullopt,
                                         AlertDisplay::Rank::error);
        return;
    }
    app_.alert().showAlertController(
        "VPN Settings", "The default port configuration has been updated successfully", {}, "OK");
}

} // namespace hv::ui
