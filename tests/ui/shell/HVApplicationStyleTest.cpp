#include "ui/shell/HVApplicationStyle.h"

#include <QApplication>
#include <QImage>
#include <gtest/gtest.h>

namespace hv::ui {
namespace {

// The icons made when first drawn are the ones the style itself would have made at once.
TEST(HVApplicationStyle, DeferredIconsDrawAsTheStylesOwn) {
    HVApplicationStyle style;
    for (const QStyle::StandardPixmap which :
         {QStyle::SP_ToolBarHorizontalExtensionButton, QStyle::SP_ToolBarVerticalExtensionButton,
          QStyle::SP_DialogOkButton}) {
        const QIcon own = style.baseStyle()->standardIcon(which);
        const QIcon icon = style.standardIcon(which);
        ASSERT_FALSE(own.isNull()) << which;
        for (const int side : {16, 32}) {
            EXPECT_EQ(icon.actualSize(QSize(side, side)), own.actualSize(QSize(side, side))) << which;
            EXPECT_EQ(icon.pixmap(side).toImage(), own.pixmap(side).toImage()) << which << " at " << side;
        }
    }
}

} // namespace
} // namespace hv::ui
