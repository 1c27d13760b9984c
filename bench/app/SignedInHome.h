#pragma once
// What a signed-in user's earlier run of Halvern leaves in a home folder: the service it signs in to
// (halvern-service on loopback, trusted through the test CA), the token and WireGuard keys, the
// notification answer and the version that last ran. A start in that home goes straight to the
// dashboard, as a returning user's does.

#include <filesystem>

namespace hv::testing {
class ServiceFixture;
}

namespace hv::bench {

// Points HOME of this process at `home` (the paths are worked out from it) and writes there.
void prepareSignedInHome(const std::filesystem::path& home, const hv::testing::ServiceFixture& service);

} // namespace hv::bench
