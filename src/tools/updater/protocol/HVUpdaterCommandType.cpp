/*
 * Maps each update-link command to its wire name by enum index, and builds the bytes of one
 * outgoing message from a name and an optional payload.
 */
#include "tools/updater/protocol/HVUpdaterCommandType.h"

#include <array>

namespace hv {

namespace {

// Indexed by the enum's underlying value, so the order must match HVUpdaterCommandType case by
// case.
constexpr std::array<std::string_view, 7> kRawValues = {
    "welcome", "download", "updateCanBeInstalled", "installUpdate", "installLaunched", "error", "unknown",
};

} // namespace

std::string_view rawValue(HVUpdaterCommandType command) {
    // at() throws std::out_of_range for a value outside the seven names, rather than reading past
    // the array.
    return kRawValues.at(static_cast<std::size_t>(command));
}

QString commandName(HVUpdaterCommandType command) {
    const std::string_view raw = rawValue(command);
    return QString::fromLatin1(raw.data(), static_cast<qsizetype>(raw.size()));
}

std::optional<HVUpdaterCommandType> commandFromRawValue(std::string_view text) {
    for (std::size_t i = 0; i < kRawValues.size(); ++i) {
        if (kRawValues[i] == text) {
            // The match's index is its enum value, e.g. "installLaunched" at index 4.
            return static_cast<HVUpdaterCommandType>(i);
        }
    }
    return std::nullopt;
}

QByteArray encodeUpdaterMessage(HVUpdaterCommandType command, const std::optional<QString>& payload) {
    const std::string_view raw = rawValue(command);
    QByteArray bytes(raw.data(), static_cast<qsizetype>(raw.size()));
    // The bar is written even without a payload: (welcome, none) gives "welcome|", (download, "x")
    // gives "download|x".
    bytes.append('|');
    if (payload) {
        bytes.append(payload->toUtf8());
    }
    return bytes;
}

} // namespace hv
