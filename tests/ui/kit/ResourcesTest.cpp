// Every image, colour and animation the code asks for by name ships and loads. The names come from
// two places: the fixed list the application's screens are known to use, and a scan of src/ for the
// names passed as literals to HVImages, HVColors and HVAnimationPlayer::load, so names that other
// screens add are checked as they land.
#include "LogCapture.h"
#include "ScopedEnv.h"
#include "TempDir.h"
#include "ui/dashboard/panel/HVLayerImageView.h"
#include "ui/kit/HVAnimationPlayer.h"
#include "ui/kit/HVColors.h"
#include "ui/kit/HVFlags.h"
#include "ui/kit/HVFonts.h"
#include "ui/kit/HVImages.h"

#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QIcon>
#include <QImage>
#include <QPainter>
#include <QRegularExpression>
#include <QSet>
#include <QSvgRenderer>
#include <gtest/gtest.h>
#include <rlottie.h>

using namespace hv::ui;

namespace {

struct UsedNames {
    QSet<QString> images;
    QSet<QString> colours;
    QSet<QString> animations;
};

const UsedNames& usedNames() {
    static const UsedNames names = [] {
        UsedNames used;
        used.images = {"StatusBarIconDisconnected",
                       "StatusBarIconConnecting",
                       "StatusBarIconConnected",
                       "img_3D_test_mesher_3_1",
                       "lineargradiant",
                       "Gradient_orange",
                       "Gradient_green",
                       "showpassword",
                       "hidepassword",
                       "ico_ios_toggle_on",
                       "ico_ios_toggle_off",
                       "selected_automatic",
                       "ios_favourites",
                       "ios_favourites_off",
                       "check",
                       "flag_unknown",
                       "AppIcon"};
        used.colours = {"ExposedColorBox", "ExposedTextColor", "ProtectedColorBox", "ProtectedTextColor",
                        "LocationSelected"};
        used.animations = {"INTRO_NEW",
                           "CLICK_NEW",
                           "LOADER_NEW",
                           "GREEN_NEW",
                           "GREEN_OUT",
                           "CANCEL",
                           "Notification Bell - Intro",
                           "Notification Bell - Loop"};

        const QString literal =
            QStringLiteral(R"re(\(\s*(?:QStringLiteral\(\s*|QLatin1String\(\s*|u)?"([^"]+)")re");
        const QRegularExpression image(QStringLiteral(R"(HVImages::(?:icon|pixmap|exists|resourcePath))") +
                                       literal);
        const QRegularExpression colour(QStringLiteral(R"(HVColors::(?:named|find))") + literal);
        const QRegularExpression animation(QStringLiteral(R"((?:->|\.)load)") + literal);
        QDirIterator it(QStringLiteral(HALVERN_SOURCE_DIR "/src"), {"*.cpp", "*.h"}, QDir::Files,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            QFile file(it.next());
            if (!file.open(QIODevice::ReadOnly))
                continue;
            const QString text = QString::fromUtf8(file.readAll());
            for (auto m = image.globalMatch(text); m.hasNext();)
                used.images.insert(m.next().captured(1));
            for (auto m = colour.globalMatch(text); m.hasNext();)
                used.colours.insert(m.next().captured(1));
            if (text.contains(QStringLiteral("HVAnimationPlayer"))) {
                for (auto m = animation.globalMatch(text); m.hasNext();)
                    used.animations.insert(m.next().captured(1));
            }
        }
        return used;
    }();
    return names;
}

QStringList shipped(const QString& folder) {
    QStringList names;
    for (QDirIterator it(folder); it.hasNext();)
        names << QFileInfo(it.next()).completeBaseName();
    names.sort();
    return names;
}

// The share of pixels that are not fully transparent.
double coverage(const QImage& image) {
    int drawn = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            drawn += qAlpha(image.pixel(x, y)) > 0;
    return double(drawn) / (image.width() * image.height());
}

TEST(Resources, EveryImageTheCodeUsesShips) {
    for (const QString& name : usedNames().images)
        EXPECT_TRUE(HVImages::exists(name)) << "missing image " << name.toStdString();
}

TEST(Resources, EveryShippedImageRendersSomething) {
    const QStringList names = shipped(":/images");
    ASSERT_FALSE(names.isEmpty());
    for (const QString& name : names) {
        QSvgRenderer renderer(HVImages::resourcePath(name));
        ASSERT_TRUE(renderer.isValid()) << name.toStdString();
        QPixmap pixmap = HVImages::pixmap(name, {48, 48});
        ASSERT_FALSE(pixmap.isNull()) << name.toStdString();
        EXPECT_GT(coverage(pixmap.toImage()), 0.05) << name.toStdString() << " renders (almost) nothing";
    }
}

// Without the SVG module (an incomplete installation) no image is drawn and the window goes on: every
// image comes back null, a view made of one paints without it, the log says why once, and nothing
// of that is cached: found again, the module draws them.
TEST(Resources, WithoutTheSvgModuleImagesAreLeftOutNotFatal) {
    const QSize size(21, 13); // drawn at no other size here: the pixmap cache holds none of it
    {
        TempDir noModules;
        ScopedEnv modules("HALVERN_MODULES_DIR", noModules.path.string());
        LogCapture log;
        EXPECT_TRUE(HVImages::pixmap("check", size).isNull());
        EXPECT_TRUE(
            HVImages::renderSvg(HVImages::resourcePath("AppIcon"), size, 2.0, Qt::KeepAspectRatio).isNull());
        HVLayerImageView view;
        view.setImageName("Gradient_orange");
        view.resize(size);
        EXPECT_FALSE(view.grab().isNull());

        int told = 0;
        for (const auto& line : log.lines())
            told += line.level == spdlog::level::err &&
                    line.text.starts_with("[HVImages] -> No image can be drawn: ") &&
                    line.text.find("halvern-svg.so") != std::string::npos;
        EXPECT_EQ(told, 1);
    }
    const QPixmap drawn = HVImages::pixmap("check", size);
    ASSERT_FALSE(drawn.isNull());
    EXPECT_GT(coverage(drawn.toImage()), 0.05);
}

// An icon asked for again is the same icon, so its rendered pixmaps are cached once: a new icon for
// every status change filled the pixmap cache with copies.
TEST(Resources, AnIconAskedForAgainIsTheSameIcon) {
    const QIcon first = HVImages::icon(QStringLiteral("showpassword"));
    ASSERT_FALSE(first.isNull());
    EXPECT_EQ(HVImages::icon(QStringLiteral("showpassword")).cacheKey(), first.cacheKey());
    EXPECT_TRUE(HVImages::icon(QStringLiteral("no-such-image")).isNull());
}

TEST(Resources, EveryColourTheCodeUsesIsInThePalette) {
    for (const QString& name : usedNames().colours)
        EXPECT_TRUE(HVColors::find(name).has_value()) << "missing colour " << name.toStdString();
    EXPECT_FALSE(HVColors::find("NoSuchColour").has_value());
    EXPECT_EQ(HVColors::named("NoSuchColour", Qt::lightGray), QColor(Qt::lightGray));
}

TEST(Resources, EveryAnimationTheCodeUsesShipsAndPlays) {
    for (const QString& name : usedNames().animations) {
        HVAnimationPlayer player;
        EXPECT_TRUE(player.load(name)) << "missing animation " << name.toStdString();
    }
}

TEST(Resources, EveryShippedAnimationParsesAndDraws) {
    const QStringList names = shipped(":/animations");
    ASSERT_FALSE(names.isEmpty());
    for (const QString& name : names) {
        QFile file(QStringLiteral(":/animations/%1.json").arg(name));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        auto animation = rlottie::Animation::loadFromData(file.readAll().toStdString(), "", "", false);
        ASSERT_TRUE(animation) << name.toStdString() << " does not parse";
        EXPECT_GT(animation->totalFrame(), 1u) << name.toStdString();
        EXPECT_GT(animation->frameRate(), 0) << name.toStdString();
        // The last frame is what stays on screen after a play-once: it must show something.
        QImage image(98, 98, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        rlottie::Surface surface(reinterpret_cast<uint32_t*>(image.bits()), 98, 98, image.bytesPerLine());
        animation->renderSync(animation->totalFrame() - 1, surface);
        EXPECT_GT(coverage(image), 0.1) << name.toStdString() << " ends on an empty frame";
    }
}

TEST(Resources, LoaderLoopsWithoutASeam) {
    QFile file(":/animations/LOADER_NEW.json");
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    auto animation = rlottie::Animation::loadFromData(file.readAll().toStdString(), "", "", false);
    ASSERT_TRUE(animation);
    auto render = [&](size_t frame) {
        QImage image(98, 98, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        rlottie::Surface surface(reinterpret_cast<uint32_t*>(image.bits()), 98, 98, image.bytesPerLine());
        animation->renderSync(frame, surface);
        return image;
    };
    // The step from the last frame back to the first is no bigger than a step inside the loop.
    auto difference = [](const QImage& a, const QImage& b) {
        qint64 sum = 0;
        for (int y = 0; y < a.height(); ++y)
            for (int x = 0; x < a.width(); ++x)
                sum += std::abs(qGray(a.pixel(x, y)) - qGray(b.pixel(x, y))) +
                       std::abs(qAlpha(a.pixel(x, y)) - qAlpha(b.pixel(x, y)));
        return sum;
    };
    size_t last = animation->totalFrame() - 1;
    qint64 wrap = difference(render(last), render(0));
    qint64 inside = difference(render(1), render(0));
    EXPECT_LE(wrap, inside * 3 / 2 + 1000);
}

TEST(Resources, FlagsByCountryCodeWithANeutralMarkOtherwise) {
    EXPECT_FALSE(HVFlags::flagPath("US").isEmpty());
    EXPECT_EQ(HVFlags::flagPath("us"), HVFlags::flagPath("US"));
    QImage neutral = HVImages::pixmap("flag_unknown", {32, 24}).toImage();
    for (const char* code : {"", "XX", "U", "USA", "../us", "u/", "1a"}) {
        EXPECT_TRUE(HVFlags::flagPath(code).isEmpty()) << code;
        EXPECT_EQ(HVFlags::flag(code, {32, 24}).toImage(), neutral) << code;
    }
    QImage us = HVFlags::flag("US", {32, 24}).toImage();
    EXPECT_NE(us, neutral);
    EXPECT_GT(coverage(us), 0.5);
}

// Japan's flag is white up to its edge: on a white row it would read as a bare red dot unless its
// edge is drawn. Every pixel of the border differs from the white row; the middle stays red.
TEST(Resources, AFlagWithAWhiteEdgeKeepsItsOutlineOnAWhiteRow) {
    for (qreal ratio : {1.0, 2.0}) {
        QImage japan = HVFlags::flag("JP", {32, 24}, ratio).toImage();
        japan.setDevicePixelRatio(1.0); // compared pixel for pixel
        QImage onRow(japan.size(), QImage::Format_RGB32);
        onRow.fill(Qt::white);
        QPainter(&onRow).drawImage(0, 0, japan);
        const int w = onRow.width(), h = onRow.height();
        for (int x = 0; x < w; ++x)
            for (int y : {0, h - 1})
                ASSERT_NE(onRow.pixel(x, y), qRgb(255, 255, 255)) << ratio << " at " << x << "," << y;
        for (int y = 0; y < h; ++y)
            for (int x : {0, w - 1})
                ASSERT_NE(onRow.pixel(x, y), qRgb(255, 255, 255)) << ratio << " at " << x << "," << y;
        const QColor middle = onRow.pixelColor(w / 2, h / 2);
        EXPECT_GT(middle.red(), 150) << ratio;
        EXPECT_LT(middle.green(), 100) << ratio;
    }
}

TEST(Resources, InterWhenInstalledElseTheSystemSans) {
    QFont font = HVFonts::inter(13, QFont::Medium);
    EXPECT_EQ(font.pointSizeF(), 13);
    EXPECT_EQ(font.weight(), QFont::Medium);
    if (HVFonts::hasInter())
        EXPECT_EQ(font.family(), "Inter");
    else
        EXPECT_FALSE(font.family().isEmpty());
}

} // namespace
