#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace hv {

// Decides whether a tunnel configuration may be handed to wg-quick, which runs as root and would
// otherwise execute hook lines (PostUp and friends) or honour keys we never send. Only what the
// application writes is accepted:
//   [Interface]  PrivateKey (required), Address (required)
//   [Peer]       PublicKey (required), AllowedIPs, Endpoint, PersistentKeepalive
// one [Interface] first, then one or more [Peer]; every value as WireguardValues reads it (the
// interface's addresses usable single hosts), and no control character anywhere but the line feeds
// between lines.
class WireguardConfigChecker {
public:
    static constexpr std::size_t kMaxConfigurationBytes = 64 * 1024;

    struct Verdict {
        bool accepted = false;
        std::string reason; // why it was refused (for the log; never contains a key)
        explicit operator bool() const { return accepted; }
    };

    static Verdict check(std::string_view configuration);

    // The same readings for the dnssetup argument and the keys genkey makes.
    static bool isIpLiteral(std::string_view text);
    static bool isWireguardKey(std::string_view text);
};

} // namespace hv
