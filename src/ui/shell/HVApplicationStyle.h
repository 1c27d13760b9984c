#pragma once
// The application's style: the desktop's own, except that the icons Qt's widgets make in their
// constructors but rarely show are made when first drawn.
//
// The window's menu bar makes the icon of its overflow button (shown only when the menus do not fit)
// as it is built; that icon is read from PNG files, and reading one makes Qt load every image format
// plugin it has (and libjpeg under one of them), before the window's first paint.

#include <QProxyStyle>

namespace hv::ui {

class HVApplicationStyle final : public QProxyStyle {
public:
    // Over the style the application would have without it.
    HVApplicationStyle() = default;

    QIcon standardIcon(StandardPixmap standardIcon, const QStyleOption* option = nullptr,
                       const QWidget* widget = nullptr) const override;
};

} // namespace hv::ui
