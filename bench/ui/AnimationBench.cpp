// The animation player at 196 x 196 points and device pixel ratio 2 (392 x 392 pixels), offscreen:
//  1. CPU per frame the player shows (timer, rendering, painting) against rlottie rendering the same
//     frames into an image by itself. Goal: ratio at most 1.2.
//  2. CPU the process uses while the player's window is hidden and the animation loops on. Goal: about
//     nothing (well under 1 ms per second).
#include "ui/kit/HVAnimationPlayer.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QEventLoop>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QTimer>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <functional>
#include <rlottie.h>
#include <thread>

using hv::ui::HVAnimationPlayer;

namespace {

double cpuMs() {
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return now.tv_sec * 1e3 + now.tv_nsec / 1e6;
}

// Calls `paint` whenever the watched widget is about to paint.
struct PaintWatch : QObject {
    std::function<void()> paint;
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint && paint)
            paint();
        return QObject::eventFilter(watched, event);
    }
};

// Runs the event loop, sleeping between events, for `ms` or until `done()` holds, checked as `watched`
// paints. A timer of the bench's own would wake the thread between the player's frames, and a wake-up
// costs a good part of what a frame does (about 0.15 ms of CPU on a virtual machine): that cost would be
// charged to the player, and while it is hidden it would be all that is measured.
template <typename Done> void runLoop(int ms, QWidget* watched, Done done) {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    PaintWatch watch;
    watch.paint = [&] {
        if (done())
            loop.quit();
    };
    watched->installEventFilter(&watch);
    loop.exec();
    watched->removeEventFilter(&watch);
}

constexpr int kFrames = 180;
constexpr int kPixels = 392;

// `paint`: also draw each frame onto a window-sized surface, the least any widget must do to show it.
// `paced`: one frame per frame interval of the file, as a player shows them, instead of back to back.
// A frame drawn after a pause finds the caches cold (and on a busy machine, filled by others), so it
// costs more CPU than one of a tight loop, whoever draws it.
double bareMsPerFrame(const QString& name, bool paint, bool paced = false) {
    QFile file(QStringLiteral(":/animations/%1.json").arg(name));
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    auto animation = rlottie::Animation::loadFromData(file.readAll().toStdString(), "", "", false);
    QImage image(kPixels, kPixels, QImage::Format_ARGB32_Premultiplied);
    QImage window(kPixels, kPixels, QImage::Format_ARGB32_Premultiplied);
    size_t total = animation->totalFrame();
    const auto interval = std::chrono::microseconds(std::lround(1e6 / animation->frameRate()));
    double start = cpuMs();
    for (int i = 0; i < kFrames; ++i) {
        if (paced)
            std::this_thread::sleep_for(interval);
        image.fill(Qt::transparent);
        rlottie::Surface surface(reinterpret_cast<uint32_t*>(image.bits()), kPixels, kPixels,
                                 image.bytesPerLine());
        animation->renderSync(size_t(i) % total, surface);
        if (paint) {
            window.fill(Qt::white);
            QPainter painter(&window);
            painter.drawImage(0, 0, image);
        }
    }
    return (cpuMs() - start) / kFrames;
}

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("QT_SCALE_FACTOR", "2");
    QApplication app(argc, argv);
    const QString name = QStringLiteral("LOADER_NEW");

    QWidget window;
    window.resize(196, 196);
    auto* player = new HVAnimationPlayer(&window);
    player->setGeometry(0, 0, 196, 196);
    if (!player->load(name)) {
        std::fprintf(stderr, "cannot load %s\n", qPrintable(name));
        return 1;
    }
    player->setLooping(true);
    window.show();
    std::printf("device pixel ratio %.1f, %d x %d pixels, %s\n", player->devicePixelRatioF(), kPixels,
                kPixels, qPrintable(name));

    player->play();
    runLoop(300, player, [] { return false; }); // first paint, caches warm
    player->play();
    double start = cpuMs();
    QElapsedTimer wall;
    wall.start();
    runLoop(60000, player, [&] { return player->renderedFrames() >= kFrames; });
    double playerMs = (cpuMs() - start) / player->renderedFrames();
    double seconds = wall.elapsed() / 1000.0;
    double bareMs = bareMsPerFrame(name, false);
    double paintedMs = bareMsPerFrame(name, true);
    double pacedMs = bareMsPerFrame(name, true, true);

    std::printf("player: %.3f ms CPU per frame shown (%d frames in %.1f s)\n", playerMs,
                player->renderedFrames(), seconds);
    std::printf("rlottie alone: %.3f ms CPU per frame\n", bareMs);
    std::printf("rlottie + drawing the frame on a window-sized surface: %.3f ms CPU per frame\n", paintedMs);
    std::printf("ratio player / rlottie: %.2f (goal <= 1.2)\n", playerMs / bareMs);
    std::printf("ratio player / (rlottie + drawing): %.2f\n", playerMs / paintedMs);
    std::printf("rlottie + drawing, one frame per frame interval: %.3f ms CPU per frame\n", pacedMs);
    std::printf("ratio player / (rlottie + drawing, paced): %.2f\n", playerMs / pacedMs);

    window.hide();
    int framesBefore = player->renderedFrames();
    double hiddenStart = cpuMs();
    runLoop(3000, player, [] { return false; });
    double hiddenMsPerSecond = (cpuMs() - hiddenStart) / 3.0;
    std::printf("hidden, looping: %.3f ms CPU per second, %d frames rendered (goal: ~0)\n", hiddenMsPerSecond,
                player->renderedFrames() - framesBefore);
    std::printf("hidden / visible CPU: %.3f\n",
                hiddenMsPerSecond / (playerMs * player->renderedFrames() / seconds));
    return 0;
}
