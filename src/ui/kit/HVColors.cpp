#include "ui/kit/HVColors.h"

#include <QFile>
#include <QHash>
#include <QJsonDocument>
#include <QJsonObject>

namespace hv::ui {

namespace {

const QHash<QString, QColor>& palette() {
    // Read once: the palette is part of the program and never changes while it runs. A read before
    // the resources are registered (a static initialiser) is not kept, so a later call still finds it.
    static QHash<QString, QColor> colours;
    static bool loaded = false;
    if (loaded)
        return colours;
    QFile file(QStringLiteral(":/colors.json"));
    if (!file.open(QIODevice::ReadOnly))
        return colours;
    loaded = true;
    const QJsonObject object = QJsonDocument::fromJson(file.readAll()).object();
    for (auto it = object.begin(); it != object.end(); ++it) {
        QColor colour = QColor::fromString(it.value().toString());
        if (colour.isValid())
            colours.insert(it.key(), colour);
    }
    return colours;
}

} // namespace

std::optional<QColor> HVColors::find(const QString& name) {
    auto it = palette().find(name);
    if (it == palette().end())
        return std::nullopt;
    return *it;
}

QColor HVColors::named(const QString& name, const QColor& fallback) {
    return find(name).value_or(fallback);
}

QStringList HVColors::names() {
    return palette().keys();
}

} // namespace hv::ui
