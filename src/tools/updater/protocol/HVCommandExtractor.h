#pragma once

#include "tools/updater/protocol/HVUpdaterCommandType.h"

#include <QByteArray>
#include <QString>
#include <optional>

namespace hv {

// Parses one received chunk into command and payload at construction. A chunk that is empty, not
// UTF-8 or starts with no known command leaves `command` at unknown and `payload` empty; the parser
// never fails. The payload is the text after the LAST bar, so "error|a|b" gives the payload "b" and a
// chunk without a bar gives its whole text.
class HVCommandExtractor {
public:
    explicit HVCommandExtractor(std::optional<QByteArray> data);

    const std::optional<QByteArray>& data() const { return data_; }
    HVUpdaterCommandType command() const { return command_; }
    const QString& payload() const { return payload_; }

private:
    void extractData();

    std::optional<QByteArray> data_;
    HVUpdaterCommandType command_ = HVUpdaterCommandType::unknown;
    QString payload_;
};

// Strict UTF-8 decoding: nothing when the bytes are not well-formed.
std::optional<QString> decodeUtf8(const QByteArray& bytes);

} // namespace hv
