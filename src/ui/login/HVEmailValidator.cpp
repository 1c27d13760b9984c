#include "ui/login/HVEmailValidator.h"

#include <QRegularExpression>

namespace hv::ui {

bool HVEmailValidator::isValid(const QString& text) {
    static const QRegularExpression pattern(QString::fromLatin1(kPattern));
    // A pattern that does not compile lets nothing through.
    if (!pattern.isValid())
        return false;
    return pattern.match(text).hasMatch();
}

} // namespace hv::ui
