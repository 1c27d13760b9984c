/*
 * Wraps the two toolbar extension icons in a lazy icon engine, so the base style builds them only
 * when one is first drawn or measured. Every other standard icon goes straight to QProxyStyle.
 * Each engine method forwards to the icon it builds on first use.
 */
#include "ui/shell/HVApplicationStyle.h"

#include <QIconEngine>
#include <QPainter>
#include <optional>

namespace hv::ui {

namespace {

// Asks the style for its icon the first time the icon is drawn or measured.
class DeferredStandardIcon final : public QIconEngine {
public:
    DeferredStandardIcon(const QStyle* style, QStyle::StandardPixmap which) : style_(style), which_(which) {}

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State state) override {
        icon().paint(painter, rect, Qt::AlignCenter, mode, state);
    }
    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
        return icon().pixmap(size, mode, state);
    }
    QSize actualSize(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
        return icon().actualSize(size, mode, state);
    }
    QList<QSize> availableSizes(QIcon::Mode mode, QIcon::State state) override {
        return icon().availableSizes(mode, state);
    }
    // A clone starts with an empty cache and asks the style again on its own first use.
    QIconEngine* clone() const override { return new DeferredStandardIcon(style_, which_); }
    QString key() const override { return QStringLiteral("HVDeferredStandardIcon"); }

private:
    // The first call of any engine method asks the style and caches the result, and later calls
    // reuse it.
    const QIcon& icon() {
        if (!icon_)
            icon_ = style_->standardIcon(which_);
        return *icon_;
    }

    // The engine does not own the style: the style has to outlive every icon made from this
    // engine.
    const QStyle* style_;
    QStyle::StandardPixmap which_;
    std::optional<QIcon> icon_;
};

} // namespace

QIcon HVApplicationStyle::standardIcon(StandardPixmap standardIcon, const QStyleOption* option,
                                       const QWidget* widget) const {
    // Only these two pixmaps are deferred, and the engine asks baseStyle() for them.
    if (standardIcon == SP_ToolBarHorizontalExtensionButton ||
        standardIcon == SP_ToolBarVerticalExtensionButton)
        return QIcon(new DeferredStandardIcon(baseStyle(), standardIcon));
    return QProxyStyle::standardIcon(standardIcon, option, widget);
}

} // namespace hv::ui
