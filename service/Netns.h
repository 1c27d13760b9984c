#pragma once

#include <string>
#include <vector>

namespace hv::service {

// `halvern-service netns up|down ...`: the WireGuard set-up in network namespaces. `self` is the path
// of the running program, started again inside the set-up as the service.
int netnsCommand(const std::vector<std::string>& args, const std::string& self);

} // namespace hv::service
