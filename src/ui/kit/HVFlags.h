#pragma once
// Country flags by the country code the service gives ("US", "de"), from Debian's iso-flags-svg. A code
// without a flag (unknown, empty, or not two letters) gets the neutral mark "flag_unknown" instead,
// so a row never shows an empty square.

#include <QIcon>
#include <QPixmap>
#include <QString>

namespace hv::ui {

class HVFlags {
public:
    // Where the flag of `code` is read from; empty when there is none. Only two ASCII letters make a
    // code: anything else from the service never becomes part of a file path.
    static QString flagPath(const QString& code);
    static bool hasFlag(const QString& code);
    static QPixmap flag(const QString& code, const QSize& size, qreal devicePixelRatio = 1.0);
    static QIcon flagIcon(const QString& code);
    // `flag` with a hairline drawn along the edge of its painted area.
    static QPixmap outlined(const QPixmap& flag);
    // Folder of the flag files (HALVERN_FLAGS_DIR overrides the system's, for tests).
    static QString flagsDirectory();
};

} // namespace hv::ui
