#pragma once
// What assistive technology meets of the kit's widgets beyond Qt's own interfaces: boxes and plain
// frames are groupings (Qt calls a frame a border, which the desktop's bus reports as a window);
// decoration is left out; the rounded button reports its own enabled state, which is not QWidget's.

#include <QAccessible>

class QWidget;

namespace hv::ui::HVAccessibility {

// Makes Qt's accessibility ask these interfaces first. Done once; every kit widget that needs it
// calls it, so no program or test has to remember.
void install();

// Marks a picture, an animation or a glyph as decoration (or, with false, no longer): it is hidden
// from assistive technology, with no name and no role of its own, because the text beside it already
// says what it shows.
void setDecorative(QWidget* widget, bool decorative = true);
bool isDecorative(const QWidget* widget);

// Makes Qt's accessibility answer for every `Widget` (that class itself, not those derived from it)
// with a new `Interface` made from it. Once per pair, however often it is called.
template <typename Widget, typename Interface> void installInterface() {
    static const bool installed = [] {
        QAccessible::installFactory([](const QString& key, QObject* object) -> QAccessibleInterface* {
            auto* widget = qobject_cast<Widget*>(object);
            if (!widget || key != QLatin1String(Widget::staticMetaObject.className()))
                return nullptr;
            return new Interface(widget);
        });
        return true;
    }();
    (void)installed;
}

} // namespace hv::ui::HVAccessibility
