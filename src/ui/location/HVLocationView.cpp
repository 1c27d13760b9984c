#include "ui/location/HVLocationView.h"

#include "app/HVAlert.h"
#include "common/Log.h"
#include "ui/kit/HVFocus.h"
#include "ui/kit/HVFonts.h"
#include "ui/kit/HVScrollBars.h"
#include "ui/kit/HVSubdivisionNames.h"
#include "ui/location/HVCountryItemTableRow.h"
#include "ui/location/HVLocationList.h"
#include "ui/location/HVLocationSectionRow.h"
#include "ui/location/HVStateItemTableRow.h"
#include "ui_HVLocationView.h"
#include "vpn/ConnectionController.h"
#include "vpn/HVServerManager.h"
#include "vpn/HVServerManagerError.h"
#include "vpn/HVVPNManager.h"
#include "vpn/HVVpnManagerError.h"

#include <QApplication>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolButton>
#include <QVBoxLayout>

namespace hv::ui {

namespace {
constexpr int emptyRowHeight = 60;
constexpr int sectionHeight = 30;
constexpr int stateHeight = 42;
constexpr int compactHeight = 42;
constexpr int itemHeight = 60;
constexpr int intercellSpacing = 4;
} // namespace

HVLocationView::HVLocationView(Services services, HVLocationNavigation& navigation, QWidget* parent)
    : QWidget(parent), services_(std::move(services)), navigation_(navigation),
      ui_(std::make_unique<::Ui::HVLocationView>()),
      favoritesStore_(std::make_unique<HVFavoritesStore>(services_.settings)) {
    ui_->setupUi(this);
    // The page's own background comes from its style sheet.
    setAttribute(Qt::WA_StyledBackground);
    HVFonts::useInter(this);
    table = ui_->table;
    locationSearchTextField = ui_->locationSearchTextField;
    continueButton = ui_->continueButton;
    closeRegionViewButton = ui_->closeRegionViewButton;
    clearSearchTextFieldButton = ui_->clearSearchTextFieldButton;
    model_ = std::make_unique<HVLocationListModel>(
        [&catalogue = services_.serverManager]() -> const std::vector<HVServer>& {
            return catalogue.servers();
        },
        *favoritesStore_);
    setupView();
}

HVLocationView::~HVLocationView() = default;

void HVLocationView::setupView() {
    setupTableView();
    setupData();
    setupListeners();
    refreshServers();
}

void HVLocationView::refreshServers() {
    fetch_ = Fetch::loading;
    showWhyEmpty();
    QPointer<HVLocationView> self(this);
    services_.serverManager.refreshServers(
        [self](const std::optional<ApiErrors>& errors) {
            // The list shows whatever the catalogue holds, refreshed or not.
            QMetaObject::invokeMethod(
                QCoreApplication::instance(),
                [self, errors] {
                    if (!self)
                        return;
                    // The catalogue's own "no servers" is an answer, not a failure to get one.
                    const bool failed = errors && !errors->empty() &&
                                        !isError(errors->front(), HVServerManagerError::missingServers);
                    self->fetch_ = failed ? Fetch::failed : Fetch::done;
                    self->fetchFailure_ =
                        failed ? QString::fromStdString(HVAlert::messageForErrors(errors)) : QString();
                    self->setupData();
                },
                Qt::QueuedConnection);
        },
        false);
}

void HVLocationView::showWhyEmpty() {
    // Without a single server the list would offer "Fastest" over nothing: it says why instead, and
    // offers to ask again once the request under way has ended.
    const bool noServers = services_.serverManager.servers().empty();
    ui_->noServersView->setVisible(noServers);
    table->setVisible(!noServers);
    ui_->searchBox->setEnabled(!noServers);
    const bool loading = fetch_ == Fetch::loading;
    QString text = tr("Loading the locations\u2026");
    if (fetch_ == Fetch::done) {
        text = tr("The service lists no locations right now. Try again in a moment.");
    } else if (fetch_ == Fetch::failed) {
        text = tr("The locations could not be loaded.");
        if (!fetchFailure_.isEmpty())
            text += QLatin1Char('\n') + fetchFailure_;
        if (!text.endsWith(QLatin1String("try again.")))
            text += QLatin1Char('\n') + tr("Check your internet connection and try again.");
    }
    ui_->noServersLabel->setText(text);
    auto* retry = ui_->retryButton;
    // A control that goes away takes the focus along with it: it stays on the page instead.
    if (loading && retry->hasFocus())
        closeRegionViewButton->setFocus(Qt::OtherFocusReason);
    retry->setEnabled(!loading);
    retry->setVisible(!loading);
}

void HVLocationView::setupTableView() {
    auto* content = new HVLocationList(table);
    content->setObjectName("tableContent");
    // The rows take the focus themselves (the application scrolls to the one that has it).
    table->setFocusPolicy(Qt::NoFocus);
    rowsLayout_ = new QVBoxLayout(content);
    rowsLayout_->setContentsMargins(0, 0, 0, 0);
    rowsLayout_->setSpacing(intercellSpacing);
    rowsLayout_->addStretch(1);
    table->setWidget(content);
    table->setWidgetResizable(true);
    table->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    HVScrollBars::makeSlim(table);

    locationSearchTextField->setPlaceholderText("Search locations...");
    // The picker opens ready for typing: the search filters as the user types, and Return goes on to
    // the first location listed.
    HVFocus::setFirstControl(this, locationSearchTextField);
    connect(locationSearchTextField, &QLineEdit::returnPressed, this, &HVLocationView::focusFirstLocation);
    // The box draws the field's border, so it shows the field's focus too.
    HVFocus::markFocusWithin(ui_->searchBox);
    connect(locationSearchTextField, &QLineEdit::textEdited, this, &HVLocationView::controlTextDidChange);
    connect(clearSearchTextFieldButton, &QToolButton::clicked, this, &HVLocationView::didClearSearchField);
    connect(continueButton, &QPushButton::clicked, this, &HVLocationView::userDidConfirmNewLocation);
    connect(closeRegionViewButton, &QToolButton::clicked, this, [this] { navigation_.closeRegionView(); });
    HVFocus::closeOnEscape(this, closeRegionViewButton);
    connect(ui_->retryButton, &QPushButton::clicked, this, &HVLocationView::refreshServers);
    clearSearchTextFieldButton->hide();
    // Nothing to confirm until the user picks a row.
    continueButton->hide();

    connect(model_.get(), &QAbstractItemModel::modelReset, this, &HVLocationView::reloadTable);
    connect(model_.get(), &QAbstractItemModel::dataChanged, this, &HVLocationView::reloadTable);
}

void HVLocationView::setupData() {
    model_->setCountries(services_.serverManager.serversGroupedByCountry());
    // The server list may arrive after the user has clicked a row: the click stands, or confirm
    // would apply the stored location instead of the one on screen.
    if (!userHasChosen_)
        model_->setChoice(HVLocationChoice::fromConfig(services_.vpnManager.config.get()));
    reloadAllServerDataInTable();
}

void HVLocationView::setupListeners() {
    QPointer<HVLocationView> self(this);
    bindings_.push_back(services_.serverManager.isStateSelectionPublisher.subscribe(this, [self](bool value) {
        if (self) {
            self->reloadAllServerDataInTable(value);
        }
    }));
}

void HVLocationView::reloadAllServerDataInTable(std::optional<bool> isStateSelection) {
    isStateSelection_ = isStateSelection.value_or(services_.serverManager.isStateSelection());
    model_->reloadAllServerData(isStateSelection_);
}

void HVLocationView::reloadTable() {
    const int scrolled = table->verticalScrollBar()->value();
    // A row pressed from the keyboard is made anew: the focus goes to its successor at that place.
    Place focused;
    if (QWidget* focus = window()->focusWidget()) {
        for (std::size_t i = 0; i < rows_.size(); ++i) {
            if (rows_[i] == focus || rows_[i]->isAncestorOf(focus)) {
                auto* row = qobject_cast<HVLocationRowBase*>(rows_[i]);
                focused = {int(i), rows_[i]->accessibleName(), rows_[i]->accessibleDescription(),
                           row && focus == row->favouriteButton};
            }
        }
    }
    // Held by the page while the rows are made anew: a focused row that is hidden hands the focus on
    // down the window's chain, and every scroll area on the way scrolls to where it lands.
    if (focused.row >= 0)
        setFocus(Qt::OtherFocusReason);
    for (QWidget* row : rows_) {
        // A row may be the one whose click led here: it goes once its own event is over.
        row->hide();
        rowsLayout_->removeWidget(row);
        row->deleteLater();
    }
    rows_.clear();
    starred_ = HVStarredLocations(
        *favoritesStore_, [this](const std::string& id) { return services_.serverManager.findServer(id); });
    const int count = model_->rowCount();
    rows_.reserve(static_cast<std::size_t>(count));
    QString section;
    for (int row = 0; row < count; ++row) {
        QWidget* view = rowViewForRow(row);
        // The list's items are its location rows alone: each tells which section it belongs to.
        if (auto* title = qobject_cast<HVLocationSectionRow*>(view))
            section = title->sectionHeaderLabel->text();
        else
            view->setAccessibleDescription(section);
        view->setFixedHeight(heightOfRow(row));
        // Only a row that does something when pressed takes the focus: a section title does not.
        const bool pressable = shouldSelectRow(row) && qobject_cast<HVLocationRowBase*>(view);
        view->setFocusPolicy(pressable ? Qt::StrongFocus : Qt::NoFocus);
        rowsLayout_->insertWidget(row, view);
        view->show();
        rows_.push_back(view);
    }
    rowsLayout_->activate();
    table->widget()->adjustSize();
    table->verticalScrollBar()->setValue(scrolled);
    if (focused.row >= 0 && !rows_.empty())
        refocus(focused);
    else if (focused.row >= 0)
        locationSearchTextField->setFocus(Qt::OtherFocusReason);
    // A search that finds nothing says so instead of leaving the page blank.
    const QString search = locationSearchTextField->text();
    const bool nothingFound = !search.isEmpty() && !model_->item(0);
    ui_->noMatchLabel->setText(nothingFound ? tr("No location matches \u201c%1\u201d.").arg(search)
                                            : QString());
    ui_->noMatchLabel->setVisible(nothingFound);
    // Connect goes to the chosen location: while a search hides it, there is nothing on screen that
    // Connect would go to.
    bool chosenListed = false;
    for (int row = 0; const HVLocationTableItem* item = model_->item(row); ++row)
        chosenListed = chosenListed || isChosen(*item, model_->choice());
    continueButton->setEnabled(chosenListed);
    showWhyEmpty();
}

void HVLocationView::refocus(const Place& place) {
    // The same location in the same section where it is still listed, else whatever is at that place.
    int row = std::min(place.row, int(rows_.size()) - 1);
    for (std::size_t i = 0; i < rows_.size(); ++i)
        if (rows_[i]->accessibleName() == place.name && rows_[i]->accessibleDescription() == place.section)
            row = int(i);
    auto* view = qobject_cast<HVLocationRowBase*>(rowView(row));
    if (place.onStar && view && (view->favouriteButton->focusPolicy() & Qt::TabFocus))
        view->favouriteButton->setFocus(Qt::OtherFocusReason);
    else if (view && (view->focusPolicy() & Qt::TabFocus))
        view->setFocus(Qt::OtherFocusReason);
    else
        HVFocus::moveInto(table->widget());
}

QWidget* HVLocationView::rowView(int row) const {
    return row >= 0 && row < static_cast<int>(rows_.size()) ? rows_[static_cast<std::size_t>(row)] : nullptr;
}

int HVLocationView::numberOfRows() const {
    return model_->rowCount();
}

QWidget* HVLocationView::rowViewForRow(int row) {
    QWidget* view = nullptr;
    if (const auto* item = model_->item(row)) {
        view = rowViewForItem(*item);
    } else {
        view = new QWidget;
        view->setObjectName("emptyRow");
    }
    if (auto* clickable = qobject_cast<HVLocationRowBase*>(view)) {
        connect(clickable, &HVLocationRowBase::clicked, this, [this, row] { userDidClickInTable(row); });
        connect(clickable, &HVLocationRowBase::activated, this, [this, row] { goOnToConfirm(row); });
    }
    return view;
}

QWidget* HVLocationView::rowViewForItem(const HVLocationTableItem& item) {
    const bool chosen = isChosen(item, model_->choice());
    if (const auto* section = std::get_if<HVLocationTableItemSection>(&item)) {
        auto* view = new HVLocationSectionRow;
        view->setObjectName(HVLocationRowIdentifier::HVTableSectionHeaderView);
        view->sectionHeaderLabel->setText(QString::fromStdString(section->label));
        return view;
    }
    if (const auto* automatic = std::get_if<HVLocationTableItemAutomatic>(&item)) {
        return rowViewForAutomaticLocation(automatic->country, chosen);
    }
    if (const auto* country = std::get_if<HVLocationTableItemCountry>(&item)) {
        return rowViewForCountry(country->country, chosen);
    }
    if (const auto* state = std::get_if<HVLocationTableItemState>(&item)) {
        return rowViewForState(*state, chosen);
    }
    return rowViewForServer(std::get<HVLocationTableItemFavorite>(item).server, chosen);
}

HVCountryItemTableRow*
HVLocationView::rowViewForAutomaticLocation(const std::optional<HVLocationCountryModel>& country,
                                            bool chosen) {
    auto* row = new HVCountryItemTableRow;
    row->setObjectName(country ? HVLocationRowIdentifier::HVTableSectionAutomaticItemViewCompact
                               : HVLocationRowIdentifier::HVTableSectionAutomaticItemView);
    if (country) {
        row->setCompact();
    }
    row->country = country;
    row->setIsItemFavorite(false);
    // Automatic rows carry no star, so the look is applied once that is known.
    row->setCanItemBeFavorited(false);
    row->setIsItemSelected(chosen);
    row->setIsAutomaticLocation(true);
    row->setFlagImage("selected_automatic");
    row->serverNameLabel->setText("Fastest");
    row->setAccessibleName(country
                               ? QStringLiteral("Fastest in %1").arg(QString::fromStdString(country->name))
                               : QStringLiteral("Fastest"));
    return row;
}

bool HVLocationView::isExpandable(const HVLocationCountryModel& country) const {
    return country.states.size() >= 2 && isStateSelection_;
}

HVCountryItemTableRow* HVLocationView::rowViewForCountry(const HVLocationCountryModel& country, bool chosen) {
    auto* row = new HVCountryItemTableRow;
    row->setObjectName(HVLocationRowIdentifier::HVTableSectionServerItemView);
    const bool expandable = isExpandable(country);
    row->country = country;
    row->setIsItemFavorite(starred_.country(country.code));
    row->setCanItemExpand(expandable);
    row->setIsItemExpanded(model_->currentlyExpandedCountry() == country);
    row->setIsItemSelected(chosen);
    row->setFlag(QString::fromStdString(country.code));
    row->serverNameLabel->setText(QString::fromStdString(country.name));
    row->setAccessibleName(QString::fromStdString(country.name));
    row->delegate = this;
    row->setIsAutomaticLocation(false);
    row->favouriteButton->setVisible(!expandable);
    return row;
}

HVStateItemTableRow* HVLocationView::rowViewForState(const HVLocationTableItemState& item, bool chosen) {
    auto* row = new HVStateItemTableRow;
    row->setObjectName(HVLocationRowIdentifier::HVTableSectionServerSubitemView);
    row->state = item.state;
    row->countryCode = item.countryCode;
    row->setIsItemFavorite(starred_.state(item.countryCode, item.state.code));
    row->setIsItemSelected(chosen);
    // The name, not the bare code: "CA" under a country reads as Canada.
    const QString name = HVSubdivisionNames::name(item.countryCode, item.state.code);
    row->stateNameLabel->setText(name);
    row->setAccessibleName(name);
    row->delegate = this;
    row->favouriteButton->show();
    return row;
}

HVCountryItemTableRow* HVLocationView::rowViewForServer(const HVServer& server, bool chosen) {
    auto* row = new HVCountryItemTableRow;
    row->setObjectName(HVLocationRowIdentifier::HVTableSectionServerItemView);
    const auto datacenter = server.datacenter();
    const auto* country = countryOfFavorite(model_->countries(), server);
    row->country = country ? std::optional(*country) : std::nullopt;
    row->setIsItemFavorite(true);
    row->setCanItemExpand(false);
    row->setIsItemExpanded(false);
    row->setIsItemSelected(chosen);
    if (datacenter) {
        row->setFlag(QString::fromStdString(datacenter->country()));
    }
    row->delegate = this;
    row->setIsAutomaticLocation(false);
    // Its star is on: a click takes the location off the favourites.
    row->favouriteButton->show();
    QString text = QStringLiteral("-");
    if (datacenter) {
        if (country && isExpandable(*country)) {
            row->favoriteState = datacenter->state();
            text = QString::fromStdString(datacenter->state().value_or("-")) + ", " +
                   QString::fromStdString(datacenter->country());
        } else {
            text = QString::fromStdString(datacenter->countryName());
        }
    }
    row->serverNameLabel->setText(text);
    row->setAccessibleName(text);
    return row;
}

int HVLocationView::heightOfRow(int row) const {
    const auto* item = model_->item(row);
    if (!item) {
        return emptyRowHeight;
    }
    if (std::holds_alternative<HVLocationTableItemSection>(*item)) {
        return sectionHeight;
    }
    if (std::holds_alternative<HVLocationTableItemState>(*item)) {
        return stateHeight;
    }
    if (const auto* automatic = std::get_if<HVLocationTableItemAutomatic>(item);
        automatic && automatic->country) {
        return compactHeight;
    }
    return itemHeight;
}

bool HVLocationView::shouldSelectRow(int row) const {
    const auto* item = model_->item(row);
    if (!item) {
        return false;
    }
    if (!isStateSelection_) {
        return true;
    }
    const auto* country = std::get_if<HVLocationTableItemCountry>(item);
    return !country || country->country.states.size() < 2;
}

void HVLocationView::controlTextDidChange(const QString& text) {
    clearSearchTextFieldButton->setVisible(!text.isEmpty());
    if (text.isEmpty()) {
        reloadAllServerDataInTable();
        return;
    }
    isStateSelection_ = services_.serverManager.isStateSelection();
    model_->showSearchResult(text);
}

void HVLocationView::didClearSearchField() {
    locationSearchTextField->clear();
    clearSearchTextFieldButton->hide();
    reloadAllServerDataInTable();
}

void HVLocationView::userDidClickInTable(int row) {
    QWidget* view = rowView(row);
    auto* countryRow = qobject_cast<HVCountryItemTableRow*>(view);
    if (countryRow && countryRow->canItemExpand()) {
        countryRow->toggleExpand();
        return;
    }
    const auto* item = model_->item(row);
    const auto choice = model_->choiceForRow(row);
    if (!item || !choice) {
        return;
    }
    const bool rowIsAutomatic = std::holds_alternative<HVLocationTableItemAutomatic>(*item);
    const bool inUse = services_.connection.tunnelStatus.get() == TunnelStatus::active &&
                       standsForChosenLocation(*choice, rowIsAutomatic, services_.vpnManager.config.get());
    continueButton->setVisible(!inUse);
    model_->setChoice(*choice);
    userHasChosen_ = true;
}

void HVLocationView::goOnToConfirm(int row) {
    // A country that opens or closes is not a choice; nor is the location in use, which has nothing
    // to confirm.
    const auto* country = qobject_cast<HVCountryItemTableRow*>(rowView(row));
    const HVLocationTableItem* item = model_->item(row);
    if ((country && country->canItemExpand()) || !item || !isChosen(*item, model_->choice()) ||
        !continueButton->isVisible() || !continueButton->isEnabled())
        return;
    continueButton->setFocus(Qt::OtherFocusReason);
}

void HVLocationView::focusFirstLocation() {
    for (QWidget* row : rows_)
        if (qobject_cast<HVLocationRowBase*>(row) && (row->focusPolicy() & Qt::TabFocus)) {
            row->setFocus(Qt::TabFocusReason);
            return;
        }
}

QList<QWidget*> HVLocationView::controls() const {
    QList<QWidget*> order{closeRegionViewButton, locationSearchTextField, clearSearchTextFieldButton,
                          ui_->retryButton};
    for (QWidget* view : rows_) {
        order << view;
        if (auto* row = qobject_cast<HVLocationRowBase*>(view))
            order << row->favouriteButton;
    }
    order << continueButton;
    QList<QWidget*> reachable;
    for (QWidget* control : order)
        if (control && control->isVisibleTo(this) && control->isEnabled() &&
            (control->focusPolicy() & Qt::TabFocus))
            reachable << control;
    return reachable;
}

bool HVLocationView::focusNextPrevChild(bool next) {
    // Tab goes round the picker's own controls, in the order they are seen, and stays in the picker
    // while it is open: the rows are made anew as the list changes, so Qt's chain would put them after
    // the rest of the window and lead from the last row out to the big connect button.
    const QList<QWidget*> order = controls();
    if (order.isEmpty())
        return QWidget::focusNextPrevChild(next);
    QWidget* focus = QApplication::focusWidget();
    qsizetype at = -1;
    for (qsizetype i = 0; i < order.size(); ++i)
        if (order[i] == focus || (focus && order[i]->isAncestorOf(focus) && at < 0))
            at = i;
    const qsizetype size = order.size();
    const qsizetype to = at < 0 ? (next ? 0 : size - 1) : (at + (next ? 1 : size - 1)) % size;
    order[to]->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
    return true;
}

void HVLocationView::userDidConfirmNewLocation() {
    const TunnelStatus status = services_.connection.tunnelStatus.get();
    if (status != TunnelStatus::inactive && status != TunnelStatus::active) {
        logDebug("Failure to select a country while a intermediate operation is going on.");
        return;
    }
    const HVVPNManagerConfig config = configForChoice(model_->choice(), services_.serverManager.servers());
    // Closing may take the page away, so only what outlives it is used afterwards. The button keeps
    // the focus until the page has gone: hidden before, it would hand the focus down the page's
    // controls, each announced on the way.
    ConnectionController& connection = services_.connection;
    auto showAlertForError = services_.showAlertForError;
    QPointer<HVLocationView> self(this);
    navigation_.closeRegionViewToConnect();
    if (self)
        continueButton->hide();
    connection.connectTo(config, [showAlertForError, config](const std::optional<ApiErrors>& errors) {
        if (errors) {
            // The user cancelled this connect: nothing went wrong that needs telling.
            const bool cancelled = !errors->empty() && isError(errors->front(), HVVpnManagerError::cancelled);
            if (showAlertForError && !cancelled) {
                showAlertForError("VPN Connect Error", *errors);
            }
            return;
        }
        logInfo("Did select config " + config.description());
    });
}

void HVLocationView::toggleFavorite(const std::string& countryCode, const std::optional<std::string>& state) {
    if (const auto server =
            favoriteToToggle(services_.serverManager.servers(), *favoritesStore_, countryCode, state)) {
        favoritesStore_->toggleFavoriteServer(*server);
    } else {
        logWarning("No server added to favorites!");
    }
    // While a search is shown the result stays as it is; the clicked star has already changed.
    if (locationSearchTextField->text().isEmpty()) {
        reloadAllServerDataInTable();
    }
}

void HVLocationView::didToggleFavoriteCountry(const HVLocationCountryModel& country) {
    toggleFavorite(country.code, std::nullopt);
}

void HVLocationView::didToggleFavoriteState(const HVLocationStateModel& state,
                                            const std::string& countryCode) {
    toggleFavorite(countryCode, state.code);
}

void HVLocationView::didToggleExpandCountry(const HVLocationCountryModel& country, bool isExpanded) {
    model_->setCurrentlyExpandedCountry(isExpanded ? std::optional(country) : std::nullopt);
    reloadAllServerDataInTable();
}

} // namespace hv::ui
