// VPN requests of HVDatalayer: server list, public address, tunnel grant.
#include "api/HVDatalayer.h"

namespace hv {

// Each of the three requests wraps whatever the answer holds as a success, so a missing data
// record arrives as success(std::nullopt) and callers must check the optional as well as
// isSuccess().
void HVDatalayer::servers(Completion<std::optional<ServersQuery::Data>> completion) {
    using R = HVDatalayerResult<std::optional<ServersQuery::Data>>;
    apiController_->query(
        std::make_shared<const ServersQuery>(), 2, HVCachePolicy::fetchIgnoringCacheCompletely,
        failureTo(completion),
        [completion](std::optional<ServersQuery::Data> data) { completion(R::success(std::move(data))); });
}

void HVDatalayer::currentIp(Completion<std::optional<CurrentIpQuery::Data>> completion) {
    using R = HVDatalayerResult<std::optional<CurrentIpQuery::Data>>;
    // Passes 0 where the other two requests here pass 2; the rest of the call matches servers().
    apiController_->query(
        std::make_shared<const CurrentIpQuery>(), 0, HVCachePolicy::fetchIgnoringCacheCompletely,
        failureTo(completion),
        [completion](std::optional<CurrentIpQuery::Data> data) { completion(R::success(std::move(data))); });
}

void HVDatalayer::serverDetails(const std::string& serverId, const std::string& publicKey,
                                Completion<std::optional<RequestDetailsMutation::Data>> completion) {
    using R = HVDatalayerResult<std::optional<RequestDetailsMutation::Data>>;
    // serverId and publicKey go into the mutation as given; nothing is checked here, so empty
    // texts are sent unchanged.
    apiController_->mutate(std::make_shared<const RequestDetailsMutation>(serverId, publicKey), 2,
                           failureTo(completion),
                           [completion](std::optional<RequestDetailsMutation::Data> data) {
                               completion(R::success(std::move(data)));
                           });
}

} // namespace hv
