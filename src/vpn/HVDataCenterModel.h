#pragma once

#include "api/ServersQuery.h"

#include <string>
#include <vector>

namespace hv {

// One data centre of the catalogue with its servers in catalogue order.
struct HVDataCenterModel {
    std::string name; // empty for servers without a data centre
    std::vector<ServersQuery::Data::Server> servers;
};

} // namespace hv
