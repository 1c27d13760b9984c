#pragma once

#include <iosfwd>
#include <string>
#include <vector>

namespace hv {

class NetworkServices;

// The networksetup verbs the IPv6 restore script uses, each with the service name as one argument:
//   -setv6automatic <name>
//   -setv6LinkLocal <name>
//   -setv6manual <name> <address> <prefix length> [<router>]
// Returns the exit status: 0 done, 1 refused or failed (the reason on `errors`), 2 usage.
int runNetworkSetupCommand(const std::vector<std::string>& arguments, NetworkServices& services,
                           std::ostream& errors);

} // namespace hv
