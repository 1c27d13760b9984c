#pragma once
// The location picker over the real catalogue and connection controller, on the VPN core's fakes: a service
// that lists the test's servers and grants no tunnel (unless told to), the manual scheduler, a recording
// alert presenter and a recording page host.

#include "../../app/location/LocationCatalogue.h"
#include "../../vpn/TunnelWorld.h"
#include "QtTestSupport.h"
#include "WidgetInput.h"
#include "ui/location/HVCountryItemTableRow.h"
#include "ui/location/HVLocationView.h"
#include "ui/location/HVStateItemTableRow.h"
#include "vpn/HVServerDatalayer.h"
#include "vpn/HVServerManager.h"
#include "vpn/HVTunnelCandidates.h"
#include "vpn/HVVPNManager.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <memory>
#include <string>
#include <vector>

namespace hv::test {

struct ListingService final : HVServerDatalayer {
    std::vector<Server> list;
    // While set, the list is answered only by answerHeld(), as a slow network would.
    bool holdAnswers = false;
    std::vector<Completion<std::optional<ServersQuery::Data>>> held;
    void servers(Completion<std::optional<ServersQuery::Data>> completion) override {
        if (holdAnswers) {
            held.push_back(std::move(completion));
            return;
        }
        completion(HVDatalayerResult<std::optional<ServersQuery::Data>>::success(ServersQuery::Data(list)));
    }
    void answerHeld() {
        for (auto& completion : std::exchange(held, {}))
            completion(
                HVDatalayerResult<std::optional<ServersQuery::Data>>::success(ServersQuery::Data(list)));
    }
    void failHeld(const ApiErrors& errors) {
        for (auto& completion : std::exchange(held, {}))
            completion(HVDatalayerResult<std::optional<ServersQuery::Data>>::error(errors));
    }
    // Set: every server grants a tunnel, so a connect goes on to HalvernHelper.
    bool grantTunnels = false;
    void serverDetails(const std::string& serverId, const std::string&,
                       Completion<std::optional<RequestDetailsMutation::Data>> completion) override {
        using Details = RequestDetailsMutation::Data;
        if (grantTunnels) {
            completion(HVDatalayerResult<std::optional<Details>>::success(Details(Details::RequestDetail(
                "10.100.1.2/32",
                Details::RequestDetail::Server("198.18.1.1", serverPublicKey,
                                               Json::fromText(R"({"default":"10.53.1.1"})"))))));
            return;
        }
        completion(HVDatalayerResult<std::optional<Details>>::error(textErrors(serverId + " is full")));
    }
};

struct RecordingPageHost final : ui::HVLocationNavigation {
    int closes = 0;
    void closeRegionView() override { ++closes; }
};

class LocationWorld {
public:
    explicit LocationWorld(std::vector<Server> servers = {}) { service.list = std::move(servers); }

    // A picker as the dashboard makes it, shown offscreen, after its set-up has settled.
    std::unique_ptr<ui::HVLocationView> open() {
        catalogue.setServers(service.list);
        auto view = std::make_unique<ui::HVLocationView>(
            ui::HVLocationView::Services{catalogue, vpn, *core.connection, core.settings,
                                         [this](const std::string& title, const ApiErrors& errors) {
                                             alerts.emplace_back(title, errors);
                                         }},
            host);
        view->resize(380, 2000);
        view->show();
        QCoreApplication::processEvents();
        return view;
    }
    void setStatus(TunnelStatus status) { core.connection->setStatusForTesting(status); }

    ListingService service;
    TunnelWorld core{false, std::nullopt, &service};
    HVServerManager& catalogue = core.catalogue;
    HVTunnelCandidates& candidates = core.candidates;
    HVVPNManager& vpn = core.choice;
    RecordingPageHost host;
    std::vector<std::pair<std::string, ApiErrors>> alerts;
};

// The rows of the picker's list in the words of describe(), so a row is found by what it shows.

inline std::vector<std::string> shown(const ui::HVLocationView& view) {
    return describe(view.model().locationsToShow());
}

inline int rowOf(const ui::HVLocationView& view, const std::string& word) {
    const auto words = shown(view);
    const auto it = std::find(words.begin(), words.end(), word);
    return it == words.end() ? -1 : static_cast<int>(it - words.begin());
}

inline ui::HVCountryItemTableRow* countryRow(const ui::HVLocationView& view, const std::string& word) {
    return qobject_cast<ui::HVCountryItemTableRow*>(view.rowView(rowOf(view, word)));
}

inline ui::HVStateItemTableRow* stateRow(const ui::HVLocationView& view, const std::string& word) {
    return qobject_cast<ui::HVStateItemTableRow*>(view.rowView(rowOf(view, word)));
}

} // namespace hv::test
