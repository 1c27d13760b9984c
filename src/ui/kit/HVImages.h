#pragma once
// The application's images by name: ":/images/<name>.svg" from the resources.
//
//   button->setIcon(HVImages::icon("showpassword"));
//   label->setPixmap(HVImages::pixmap("check", {16, 16}, label->devicePixelRatioF()));
//
// Pass the name as a literal at the call: the resource test finds the names the code uses that way.

#include <QIcon>
#include <QPixmap>
#include <QString>

namespace hv::ui {

class HVImages {
public:
    static QString resourcePath(const QString& name);
    static bool exists(const QString& name);
    // A null icon when the image does not ship.
    static QIcon icon(const QString& name);
    // The image drawn at `size` logical pixels (device pixels = size × ratio); `mode` decides whether
    // it is stretched to the size or kept in proportion, centred. Null when the image does not ship.
    static QPixmap pixmap(const QString& name, const QSize& size, qreal devicePixelRatio = 1.0,
                          Qt::AspectRatioMode mode = Qt::KeepAspectRatio);
    // Any SVG file drawn the same way (flags come from outside the resources).
    static QPixmap renderSvg(const QString& path, const QSize& size, qreal devicePixelRatio,
                             Qt::AspectRatioMode mode);
};

} // namespace hv::ui
