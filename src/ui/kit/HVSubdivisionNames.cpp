/*
 * Looks up subdivision names in the iso-codes JSON file, which is read once into a map keyed by
 * the upper-cased "country-subdivision" code. Any failed lookup falls back to the bare state code.
 */
#include "ui/kit/HVSubdivisionNames.h"

#include <QFile>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace hv::ui {

namespace {

// Read once, on the first name asked for: the list does not change while the program runs.
const QHash<QString, QString>& names() {
    // A function-local static set by a lambda: C++ runs the lambda once, on the first call, even
    // when several threads call at the same time.
    static const QHash<QString, QString> byCode = [] {
        QHash<QString, QString> read;
        QFile file(QStringLiteral("/usr/share/iso-codes/json/iso_3166-2.json"));
        // A missing or unreadable file leaves the map empty, so every name() returns its code.
        if (!file.open(QIODevice::ReadOnly))
            return read;
        const QJsonArray entries = QJsonDocument::fromJson(file.readAll()).object().value("3166-2").toArray();
        for (const auto& entry : entries) {
            const QJsonObject object = entry.toObject();
            const QString code = object.value("code").toString();
            const QString name = object.value("name").toString();
            if (!code.isEmpty() && !name.isEmpty())
                read.insert(code.toUpper(), name);
        }
        return read;
    }();
    return byCode;
}

} // namespace

QString HVSubdivisionNames::name(const std::string& countryCode, const std::string& stateCode) {
    const QString code = QString::fromStdString(stateCode);
    if (countryCode.empty() || stateCode.empty())
        return code;
    // Both the stored keys and this key are upper-cased, so "us" and "ca" find the "US-CA" entry.
    const QString key = (QString::fromStdString(countryCode) + u'-' + code).toUpper();
    return names().value(key, code);
}

} // namespace hv::ui
