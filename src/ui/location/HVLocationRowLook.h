#pragma once

#include <QColor>
#include <QSize>

class QToolButton;
class QString;

namespace hv::ui {

// The look the item rows share.
namespace HVLocationRowLook {
// The chosen row's fill; light grey where the palette lacks it.
QColor selectedFill();
// Puts a named image (or none, for an empty name) on a star button.
void setButtonImage(QToolButton* button, const QString& name);
inline constexpr QSize starSize{18, 18};
inline constexpr QSize flagSize{28, 20};
} // namespace HVLocationRowLook

} // namespace hv::ui
