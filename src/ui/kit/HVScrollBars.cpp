/*
 * Restyles a scroll area's vertical bar into a narrow, arrowless bar with a rounded handle; the
 * horizontal bar is left as the platform draws it.
 */
#include "ui/kit/HVScrollBars.h"

#include <QAbstractScrollArea>
#include <QScrollBar>

namespace hv::ui {

void HVScrollBars::makeSlim(QAbstractScrollArea* area) {
    // A null area is ignored.
    if (!area)
        return;
    // Zero-height add and sub lines remove the arrows, and transparent pages leave only the handle
    // visible.
    area->verticalScrollBar()->setStyleSheet(QStringLiteral(
        "QScrollBar:vertical { background: transparent; width: 10px; margin: 2px 2px 2px 0; }"
        "QScrollBar::handle:vertical { background: #c5cad6; border-radius: 4px; min-height: 32px; }"
        "QScrollBar::handle:vertical:hover { background: #a9b0bf; }"
        "QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical { height: 0; border: none; }"
        "QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical { background: transparent; }"));
}

} // namespace hv::ui
