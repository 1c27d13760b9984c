#pragma once

#include <optional>
#include <string_view>

namespace hv {

class SettingsStore;

// The DNS-filtering tier. Stored as its raw text under "HVVPNPlusSettings", which the tunnel
// configuration turns into a DNS server when it connects.
enum class HVVpnPlusSelectionItem { off, ads, both, malware };

inline constexpr const char* kVpnPlusKey = "HVVPNPlusSettings";

std::string_view rawValue(HVVpnPlusSelectionItem item);
std::optional<HVVpnPlusSelectionItem> vpnPlusSelectionItem(std::string_view text);
// Missing or unknown reads as off.
HVVpnPlusSelectionItem storedVpnPlus(const SettingsStore& settings);
void storeVpnPlus(SettingsStore& settings, HVVpnPlusSelectionItem item);

} // namespace hv
