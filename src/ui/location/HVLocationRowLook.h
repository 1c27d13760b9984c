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
// The rows' margin on either side, lined up with the page's search field; how far a country's own
// rows (its states and its automatic row) are set in under it, their text, and the spread of the
// shadows.
inline constexpr int sideMargin = 20;
inline constexpr int subitemIndent = 48;
inline constexpr const char* subitemTextStyle = "color: #1f2430; font-size: 13px;";
inline constexpr int itemShadowRadius = 20;
inline constexpr int subitemShadowRadius = 12;
} // namespace HVLocationRowLook

} // namespace hv::ui
