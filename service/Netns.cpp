#include "Netns.h"

#include <iostream>

namespace hv::service {

int netnsCommand(const std::vector<std::string>&, const std::string&) {
    std::cerr << "halvern-service: netns is not available yet\n";
    return 1;
}

} // namespace hv::service
