#pragma once
// The screenshot registry: every area registers the shots of its screens in a file of its own
// (KitShots.cpp, LoginShots.cpp, ...), and the screenshots program renders them all offscreen to
// <dir>/<name>.png. Name shots "<screen>-<state>", e.g. "login-signed-out", "dashboard-connected".
//
//   HV_SCREENSHOT("kit-buttons", QSize(360, 200)) {
//       auto page = std::make_unique<QWidget>();
//       ...                                  // build the widget in the state to show
//       return page;
//   }
//
// The program shows the widget at the given size (its size hint when the size is empty), runs the
// event loop for `settleMs` (animations and queued calls reach their state) and grabs it.

#include <QSize>
#include <QString>
#include <QWidget>
#include <functional>
#include <memory>
#include <vector>

namespace hv::screenshots {

struct Shot {
    QString name;
    QSize size;
    std::function<std::unique_ptr<QWidget>()> make;
    int settleMs = 0;
    // Runs after the widget is shown and before the event loop settles (clicks, hovering, ...).
    std::function<void(QWidget*)> afterShow;
};

std::vector<Shot>& registry();

struct Registration {
    explicit Registration(Shot shot) { registry().push_back(std::move(shot)); }
};

} // namespace hv::screenshots

#define HV_SCREENSHOT_CAT2(a, b) a##b
#define HV_SCREENSHOT_CAT(a, b) HV_SCREENSHOT_CAT2(a, b)
// Defines a shot whose body builds and returns the widget (std::unique_ptr<QWidget>), taken once the
// event loop has run for SETTLE_MS (animations reach their resting frame). Its two names take a
// counter, not the line: files built together share one translation unit.
#define HV_SCREENSHOT_SETTLED(NAME, SIZE, SETTLE_MS)                                                         \
    HV_SCREENSHOT_NUMBERED(NAME, SIZE, SETTLE_MS, __COUNTER__)
#define HV_SCREENSHOT_NUMBERED(NAME, SIZE, SETTLE_MS, ID)                                                    \
    static std::unique_ptr<QWidget> HV_SCREENSHOT_CAT(hvShotMake, ID)();                                     \
    static const ::hv::screenshots::Registration HV_SCREENSHOT_CAT(hvShotRegistration,                       \
                                                                   ID)(::hv::screenshots::Shot{              \
        QStringLiteral(NAME), SIZE, &HV_SCREENSHOT_CAT(hvShotMake, ID), SETTLE_MS, {}});                     \
    static std::unique_ptr<QWidget> HV_SCREENSHOT_CAT(hvShotMake, ID)()
// The same, taken at once.
#define HV_SCREENSHOT(NAME, SIZE) HV_SCREENSHOT_SETTLED(NAME, SIZE, 0)
