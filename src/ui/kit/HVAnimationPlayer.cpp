#include "ui/kit/HVAnimationPlayer.h"

#include "common/Log.h"
#include "ui/kit/HVAccessibility.h"
#include "ui/kit/HVFrameClock.h"
#include "ui/kit/LibRlottie.h"

#include <QElapsedTimer>
#include <QEvent>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QTimer>
#include <QWindow>
#include <algorithm>
#include <cmath>

namespace hv::ui {

// Outside the unnamed namespace: the player's state, a class with linkage, holds one.
struct HVAnimationPlayerLottieDeleter {
    void operator()(Lottie_Animation* animation) const { LibRlottie::system().destroy(animation); }
};

namespace {

// rlottie, or nothing (told once in the log) when the library cannot be used: every player then
// shows nothing and ends at once, and the window around it goes on.
const LibRlottie* rlottie() {
    static const LibRlottie* usable = [] {
        const LibRlottie& library = LibRlottie::system();
        if (library.usable())
            return &library;
        logError("[HVAnimationPlayer] -> no animations: " + library.failure());
        return static_cast<const LibRlottie*>(nullptr);
    }();
    return usable;
}

} // namespace

// Time, not timer ticks, decides which frame shows: a busy main thread drops frames instead of slowing
// the animation down, and an animation that was hidden for a while resumes where it would be now.
// The frame timer is a single shot set for the millisecond the next frame is due, so that each tick
// shows a new frame (a fixed interval, rounded to whole milliseconds, runs ahead of the frames and
// now and then wakes the thread for nothing).
//
// A frame is drawn as soon as it is rendered (repaint, not update): waiting for the event loop to come
// round again would cost a posted event and a wake-up of the loop per frame, and the frame would be
// no sooner on the screen.
//
// While the widget is hidden or its window minimised the frame timer is off and nothing renders. A
// play-once animation still ends on time then (one single-shot timer for its remaining duration), so
// whatever waits on its completion is not held up by a window nobody looks at.
struct HVAnimationPlayer::State : QObject {
    explicit State(HVAnimationPlayer* player) : self(player) {}

    HVAnimationPlayer* self;
    std::unique_ptr<Lottie_Animation, HVAnimationPlayerLottieDeleter> animation;
    QString name;
    int totalFrames = 0;
    HVFrameClock timing;

    bool looping = false;
    bool playing = false;
    Completion completion;
    QElapsedTimer clock;
    int frame = 0;

    QTimer frameTimer;
    QTimer finishTimer;
    QPointer<QWidget> watchedWindow;

    // The frame in device pixels; its ratio is kept beside it rather than in the image (see paintEvent).
    QImage image;
    qreal imageRatio = 1;
    int imageFrame = -1;
    int rendered = 0;

    bool isOnScreen() const;
    void scheduleTimers();
    void advance(bool drawNow = false);
    void showFrame(int index, bool drawNow = false);
    bool renderFrame();
    void watchWindow();
    bool eventFilter(QObject* watched, QEvent* event) override;
};

HVAnimationPlayer::HVAnimationPlayer(QWidget* parent) : QWidget(parent), d_(std::make_unique<State>(this)) {
    setAttribute(Qt::WA_TranslucentBackground);
    // What an animation shows, the text beside it says.
    HVAccessibility::setDecorative(this);
    d_->frameTimer.setTimerType(Qt::PreciseTimer);
    d_->frameTimer.setSingleShot(true);
    d_->finishTimer.setSingleShot(true);
    connect(&d_->frameTimer, &QTimer::timeout, this, [this] { d_->advance(true); });
    connect(&d_->finishTimer, &QTimer::timeout, this, [this] { d_->advance(); });
}

HVAnimationPlayer::~HVAnimationPlayer() = default;

bool HVAnimationPlayer::load(const QString& name) {
    stop();
    d_->animation.reset();
    d_->name.clear();
    d_->totalFrames = 0;
    d_->timing = {};
    d_->image = {};
    d_->imageFrame = -1;
    d_->frame = 0;
    update();

    // A name is a file name in the animations folder, never a path out of it.
    if (name.isEmpty() || name.contains(u'/'))
        return false;
    QFile file(QStringLiteral(":/animations/%1.json").arg(name));
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const LibRlottie* library = rlottie();
    if (!library)
        return false;
    const QByteArray json = file.readAll();
    // The resource name is the cache key: every player of one animation shares its parsed model.
    std::unique_ptr<Lottie_Animation, HVAnimationPlayerLottieDeleter> animation(
        library->fromData(json.constData(), name.toUtf8().constData(), ""));
    if (!animation || library->totalFrame(animation.get()) == 0 || library->frameRate(animation.get()) <= 0)
        return false;
    d_->totalFrames = int(library->totalFrame(animation.get()));
    d_->timing = HVFrameClock(library->frameRate(animation.get()), d_->totalFrames, d_->looping);
    d_->animation = std::move(animation);
    d_->name = name;
    return true;
}

QString HVAnimationPlayer::animationName() const {
    return d_->name;
}

void HVAnimationPlayer::setLooping(bool looping) {
    d_->looping = looping;
    d_->timing.setLooping(looping);
}
bool HVAnimationPlayer::isLooping() const {
    return d_->looping;
}

void HVAnimationPlayer::play(Completion completion) {
    auto previous = std::exchange(d_->completion, {});
    d_->playing = false;
    d_->frameTimer.stop();
    d_->finishTimer.stop();
    if (previous)
        previous(false);

    d_->rendered = 0;
    d_->frame = 0;
    d_->imageFrame = -1;
    if (!d_->animation) {
        // Nothing to play: report at once rather than leave the caller waiting for ever.
        if (completion)
            completion(false);
        return;
    }
    d_->completion = std::move(completion);
    d_->playing = true;
    d_->clock.start();
    d_->showFrame(0);
    d_->scheduleTimers();
}

void HVAnimationPlayer::stop() {
    d_->frameTimer.stop();
    d_->finishTimer.stop();
    d_->playing = false;
    auto completion = std::exchange(d_->completion, {});
    if (completion)
        completion(false);
}

bool HVAnimationPlayer::isPlaying() const {
    return d_->playing;
}

int HVAnimationPlayer::renderedFrames() const {
    return d_->rendered;
}

bool HVAnimationPlayer::State::isOnScreen() const {
    if (!self->isVisible())
        return false;
    const QWidget* top = self->window();
    return !(top->windowState() & Qt::WindowMinimized);
}

void HVAnimationPlayer::State::scheduleTimers() {
    frameTimer.stop();
    finishTimer.stop();
    if (!playing)
        return;
    if (isOnScreen()) {
        frameTimer.start(int(timing.msUntilNextFrame(clock.elapsed())));
    } else if (!looping) {
        finishTimer.start(int(std::max<qint64>(0, timing.durationMs() - clock.elapsed())));
    }
}

void HVAnimationPlayer::State::advance(bool drawNow) {
    if (!playing)
        return;
    qint64 elapsed = clock.elapsed();
    int index = timing.frameAt(elapsed);
    bool ended = !looping && (index >= totalFrames - 1 || elapsed >= timing.durationMs());
    if (ended)
        index = totalFrames - 1;
    showFrame(index, drawNow);
    if (!ended) {
        scheduleTimers();
        return;
    }
    frameTimer.stop();
    finishTimer.stop();
    playing = false;
    if (auto done = std::exchange(completion, {}))
        done(true);
}

void HVAnimationPlayer::State::showFrame(int index, bool drawNow) {
    frame = index;
    if (!isOnScreen() || !renderFrame())
        return;
    if (drawNow)
        self->repaint();
    else
        self->update();
}

bool HVAnimationPlayer::State::renderFrame() {
    if (!animation)
        return false;
    qreal ratio = self->devicePixelRatioF();
    // Square animations keep their aspect: rendered into the largest centred square.
    int side = std::min(self->width(), self->height());
    int pixels = int(std::lround(side * ratio));
    if (pixels <= 0)
        return false;
    if (imageFrame == frame && image.width() == pixels && qFuzzyCompare(imageRatio, ratio))
        return false;
    if (image.width() != pixels || image.height() != pixels)
        image = QImage(pixels, pixels, QImage::Format_ARGB32_Premultiplied);
    imageRatio = ratio;
    // No fill first: rlottie clears the whole surface before it draws a frame, and a second pass over
    // the image would cost about a tenth of what drawing the frame does.
    LibRlottie::system().render(animation.get(), size_t(frame), reinterpret_cast<uint32_t*>(image.bits()),
                                size_t(pixels), size_t(pixels), size_t(image.bytesPerLine()));
    imageFrame = frame;
    ++rendered;
    return true;
}

void HVAnimationPlayer::paintEvent(QPaintEvent*) {
    if (!d_->animation)
        return;
    d_->renderFrame();
    if (d_->image.isNull())
        return;
    QPainter painter(this);
    const int side = std::min(width(), height());
    // Pixel for pixel: an image drawn through the painter's own scale for the screen's ratio takes the
    // raster engine's scaling path even at 1:1, which costs several times the straight blend.
    const qreal ratio = d_->imageRatio;
    painter.scale(1 / ratio, 1 / ratio);
    painter.drawImage(QPointF((width() - side) / 2 * ratio, (height() - side) / 2 * ratio), d_->image);
}

void HVAnimationPlayer::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    d_->watchWindow();
    if (d_->playing)
        d_->advance();
    d_->scheduleTimers();
}

void HVAnimationPlayer::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    d_->scheduleTimers();
}

bool HVAnimationPlayer::event(QEvent* event) {
    if (event->type() == QEvent::ParentChange)
        d_->watchWindow();
    bool handled = QWidget::event(event);
    // A player that is its own window sees its minimising here rather than through the filter.
    if (event->type() == QEvent::WindowStateChange) {
        if (d_->playing && d_->isOnScreen())
            d_->advance();
        d_->scheduleTimers();
    }
    return handled;
}

bool HVAnimationPlayer::State::eventFilter(QObject* watched, QEvent* event) {
    if (watched == watchedWindow && event->type() == QEvent::WindowStateChange) {
        if (playing && isOnScreen())
            advance();
        scheduleTimers();
    }
    return QObject::eventFilter(watched, event);
}

void HVAnimationPlayer::State::watchWindow() {
    QWidget* top = self->window();
    if (top == watchedWindow || top == self)
        return;
    if (watchedWindow)
        watchedWindow->removeEventFilter(this);
    watchedWindow = top;
    top->installEventFilter(this);
}

} // namespace hv::ui
