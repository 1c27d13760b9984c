/*
 * Passes the server catalogue's two API calls straight to the application's data-layer facade,
 * handing each completion over unchanged so answers arrive as the facade delivers them.
 */
#include "vpn/HVServerDatalayer.h"

#include "api/HVDatalayer.h"

namespace hv {

void HVDatalayerServerSource::servers(Completion<std::optional<ServersQuery::Data>> completion) {
    datalayer_.servers(std::move(completion));
}

void HVDatalayerServerSource::serverDetails(
    const std::string& serverId, const std::string& publicKey,
    Completion<std::optional<RequestDetailsMutation::Data>> completion) {
    datalayer_.serverDetails(serverId, publicKey, std::move(completion));
}

} // namespace hv
