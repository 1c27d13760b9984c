#pragma once
// The slim, arrowless scroll bar of the app's lists, in place of the platform's bar with its arrows.

class QAbstractScrollArea;

namespace hv::ui {

class HVScrollBars {
public:
    static void makeSlim(QAbstractScrollArea* area);
};

} // namespace hv::ui
