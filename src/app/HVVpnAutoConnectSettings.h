#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace hv {

class SettingsStore;

// When the application connects by itself. Stored as its raw text under "HVVPNAutoConnect".
enum class HVVpnAutoConnectSettings { off, always, wireless, untrusted };

inline constexpr const char* kAutoConnectKey = "HVVPNAutoConnect";
inline constexpr const char* kAutoConnectWifiListKey = "HVVPNAutoConnectWifiList";

std::string_view rawValue(HVVpnAutoConnectSettings mode);
// The case whose raw text is exactly `text`; nothing for any other text.
std::optional<HVVpnAutoConnectSettings> autoConnectSettings(std::string_view text);
// The stored choice; missing or unknown reads as off.
HVVpnAutoConnectSettings storedAutoConnect(const SettingsStore& settings);
void storeAutoConnect(SettingsStore& settings, HVVpnAutoConnectSettings mode);
// The ignored Wi-Fi networks, in the order added; missing or of another type reads as empty.
std::vector<std::string> storedIgnoredWifiList(const SettingsStore& settings);

} // namespace hv
