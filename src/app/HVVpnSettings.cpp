/*
 * Maps the auto-connect mode and the DNS-filtering tier to and from the text kept in the settings
 * store. Each enum has one table, and two shared lookups search it. Reading never fails: missing
 * text, text of another type and unknown text all give off. Writing stores the case's table text.
 */
#include "app/HVVpnAutoConnectSettings.h"
#include "app/HVVpnPlusSelectionItem.h"
#include "common/SettingsStore.h"

#include <array>
#include <utility>

namespace hv {

namespace {
// Each case appears once with its own text. These strings are what gets written, so renaming one
// makes earlier stored choices read back as off.
constexpr std::array<std::pair<HVVpnAutoConnectSettings, std::string_view>, 4> autoConnectNames{{
    {HVVpnAutoConnectSettings::off, "off"},
    {HVVpnAutoConnectSettings::always, "always"},
    {HVVpnAutoConnectSettings::wireless, "wireless"},
    {HVVpnAutoConnectSettings::untrusted, "untrusted"},
}};
constexpr std::array<std::pair<HVVpnPlusSelectionItem, std::string_view>, 4> vpnPlusNames{{
    {HVVpnPlusSelectionItem::off, "off"},
    {HVVpnPlusSelectionItem::ads, "ads"},
    {HVVpnPlusSelectionItem::both, "both"},
    {HVVpnPlusSelectionItem::malware, "malware"},
}};

// Linear search of the table. A value absent from it gets the first entry's text, so an unlisted
// case would be written as "off".
template <typename E, std::size_t N>
std::string_view nameOf(const std::array<std::pair<E, std::string_view>, N>& names, E value) {
    for (const auto& [e, name] : names)
        if (e == value)
            return name;
    return names.front().second;
}
// Exact, case-sensitive match: "Always" or " always" gives nothing.
template <typename E, std::size_t N>
std::optional<E> valueOf(const std::array<std::pair<E, std::string_view>, N>& names, std::string_view text) {
    for (const auto& [e, name] : names)
        if (name == text)
            return e;
    return std::nullopt;
}
} // namespace

std::string_view rawValue(HVVpnAutoConnectSettings mode) {
    return nameOf(autoConnectNames, mode);
}
std::optional<HVVpnAutoConnectSettings> autoConnectSettings(std::string_view text) {
    return valueOf(autoConnectNames, text);
}
HVVpnAutoConnectSettings storedAutoConnect(const SettingsStore& settings) {
    const auto text = settings.text(kAutoConnectKey);
    // There are two fallbacks, and both give off: no stored text at all, and text no case matches,
    // e.g. "sometimes".
    return text ? autoConnectSettings(*text).value_or(HVVpnAutoConnectSettings::off)
                : HVVpnAutoConnectSettings::off;
}
void storeAutoConnect(SettingsStore& settings, HVVpnAutoConnectSettings mode) {
    settings.set(kAutoConnectKey, std::string(rawValue(mode)));
}
std::vector<std::string> storedIgnoredWifiList(const SettingsStore& settings) {
    return settings.textList(kAutoConnectWifiListKey).value_or(std::vector<std::string>{});
}

std::string_view rawValue(HVVpnPlusSelectionItem item) {
    return nameOf(vpnPlusNames, item);
}
std::optional<HVVpnPlusSelectionItem> vpnPlusSelectionItem(std::string_view text) {
    return valueOf(vpnPlusNames, text);
}
HVVpnPlusSelectionItem storedVpnPlus(const SettingsStore& settings) {
    const auto text = settings.text(kVpnPlusKey);
    return text ? vpnPlusSelectionItem(*text).value_or(HVVpnPlusSelectionItem::off)
                : HVVpnPlusSelectionItem::off;
}
void storeVpnPlus(SettingsStore& settings, HVVpnPlusSelectionItem item) {
    settings.set(kVpnPlusKey, std::string(rawValue(item)));
}

} // namespace hv
