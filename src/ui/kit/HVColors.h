#pragma once
// The application's named colours, from one palette in the resources (":/colors.json", written from
// assets/colors.json): { "<name>": "#RRGGBB" or "#AARRGGBB", ... }.
//
//   box->setColor(HVColors::named("ProtectedColorBox", Qt::lightGray));
//
// Pass the name as a literal at the call: the resource test finds the names the code uses that way.

#include <QColor>
#include <QString>
#include <QStringList>
#include <optional>

namespace hv::ui {

class HVColors {
public:
    // The colour of this name; none when the palette has no such colour (or an unreadable value).
    static std::optional<QColor> find(const QString& name);
    // The colour of this name, or `fallback` when the palette lacks it.
    static QColor named(const QString& name, const QColor& fallback = QColor());
    static QStringList names();
};

} // namespace hv::ui
