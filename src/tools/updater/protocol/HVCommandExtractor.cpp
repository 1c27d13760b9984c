/*
 * Turns one raw chunk into a command and a payload. It decodes the bytes as strict UTF-8, splits
 * the text at '|', looks up the first piece with commandFromRawValue and keeps the last piece as
 * the payload. Any step that fails returns early and leaves the defaults of unknown and an empty
 * payload. Only a chunk with a recognized command sets both fields.
 */
#include "tools/updater/protocol/HVCommandExtractor.h"

#include "tools/updater/protocol/HVUpdaterLog.h"

#include <QStringDecoder>
#include <QStringList>

namespace hv {

std::optional<QString> decodeUtf8(const QByteArray& bytes) {
    // Stateless: each chunk is decoded on its own, so a multi-byte character cut between two reads
    // makes that chunk fail.
    QStringDecoder decoder(QStringDecoder::Utf8,
                           QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
    QString text = decoder.decode(bytes);
    if (decoder.hasError()) {
        return std::nullopt;
    }
    return text;
}

HVCommandExtractor::HVCommandExtractor(std::optional<QByteArray> data) : data_(std::move(data)) {
    extractData();
}

void HVCommandExtractor::extractData() {
    if (!data_ || data_->isEmpty()) {
        return;
    }
    const std::optional<QString> text = decodeUtf8(*data_);
    if (!text) {
        return;
    }
    updaterlog::debug(QStringLiteral("[HVCommandExtractor] connection did receive, data: ") +
                      updaterlog::describeBytes(*data_) + QStringLiteral(" string: ") + *text);

    // split() never returns an empty list, so front() and back() always exist.
    const QStringList pieces = text->split(u'|');
    const QByteArray first = pieces.front().toUtf8();
    const auto command = commandFromRawValue(std::string_view(first.constData(), first.size()));
    // "Download|x" matches no command exactly; the lowered lookup logs "download" to show the case
    // was wrong, or "nil" if even that fails.
    if (!command) {
        // What the first piece would have been in lower case: shows a command sent in the wrong case.
        const QByteArray lower = pieces.front().toLower().toUtf8();
        const auto lowered = commandFromRawValue(std::string_view(lower.constData(), lower.size()));
        const QString shown = lowered ? commandName(*lowered) : QStringLiteral("nil");
        updaterlog::debug(QStringLiteral("A problem with command = ") + shown);
        return;
    }
    const QString& payload = pieces.back();
    updaterlog::debug(QStringLiteral("[HVCommandExtractor] Received command: ") + commandName(*command));
    updaterlog::debug(QStringLiteral("[HVCommandExtractor] Payload: ") + payload);
    command_ = *command;
    payload_ = payload;
}

} // namespace hv
