#pragma once
// Work the first window does not need, run once that window has been painted.
//
//   afterFirstPaint(window, [&] { reachability.start(); });
//
// The window's first paint happens when the window system first exposes it, which comes after
// whatever the program queued before entering its event loop. The work runs after that paint and
// after everything the paint queued in turn (it is posted at low priority), so it delays neither
// the first picture nor its follow-ups. A window that is not shown runs the work from the event
// loop at once.

#include <functional>

class QWidget;

namespace hv::ui {

void afterFirstPaint(QWidget* window, std::function<void()> work);

} // namespace hv::ui
