#pragma once

#include <QByteArray>
#include <QString>
#include <optional>
#include <string_view>

namespace hv {

// The commands of the local update link. The raw value of each is its case name, spelled exactly so.
enum class HVUpdaterCommandType {
    welcome,
    download,
    updateCanBeInstalled,
    installUpdate,
    installLaunched,
    error,
    unknown,
};

std::string_view rawValue(HVUpdaterCommandType command);
QString commandName(HVUpdaterCommandType command);

// Whole-text, case-sensitive match against the raw values; nothing for any other text.
std::optional<HVUpdaterCommandType> commandFromRawValue(std::string_view text);

// One message on the wire: the raw value, "|" and the payload (empty when absent). The bar is always
// written; there is no framing beyond one write per message.
QByteArray encodeUpdaterMessage(HVUpdaterCommandType command, const std::optional<QString>& payload);

// The separator of the download payload's three fields: U+00A4 CURRENCY SIGN.
inline constexpr char16_t kUpdaterFieldSeparator = u'\u00A4';

// The most one receive hands to the reader; each receive is one message.
inline constexpr qint64 kUpdaterMaxChunk = 65536;

} // namespace hv
