#pragma once

#include <string>

// A tunnel configuration as the application writes it, for the tests of what HalvernHelper and its
// parts accept and hand on.

namespace hv::testing {

// Well-formed keys: this side's private key and the server's public key.
inline const std::string kPrivate = "YK6sw9goRGl9kJEX46ttPireWV+WvAohQ4juu2XfjWY=";
inline const std::string kPublic = "1v4hQd8swDfQVh6rt2HkiMnI4kBWQaAerzRpFHWOCTA=";

// The configuration the application hands to `HalvernHelper up`; `interfaceExtra` and `peerExtra`
// end its two sections.
inline std::string appConfig(const std::string& interfaceExtra = "", const std::string& peerExtra = "",
                             const std::string& endpoint = "198.51.100.7:51820") {
    return "[Interface]\nPrivateKey = " + kPrivate + "\nAddress = 10.0.15.110/32\n" + interfaceExtra +
           "\n[Peer]\nPublicKey = " + kPublic + "\nAllowedIPs = 0.0.0.0/0\nEndpoint = " + endpoint + "\n" +
           peerExtra;
}

} // namespace hv::testing
