#pragma once
// One vector animation (Lottie JSON from the resources, rendered with rlottie) in a widget.
//
//   auto* player = new HVAnimationPlayer(container);
//   player->load("LOADER_NEW");                 // ":/animations/LOADER_NEW.json"
//   player->setLooping(true);
//   player->play([](bool finished) { ... });    // a looping animation reports only when stopped
//
// Frames are rendered on a timer at the file's frame rate and the screen's device pixel ratio; the
// timer stops while the widget is hidden or its window minimised, and nothing renders then.
// Everything runs on the main thread; the completion runs there too.

#include <QPointer>
#include <QWidget>
#include <functional>
#include <memory>

namespace hv::ui {

class HVAnimationPlayer : public QWidget {
    Q_OBJECT
public:
    using Completion = std::function<void(bool finished)>;

    explicit HVAnimationPlayer(QWidget* parent = nullptr);
    ~HVAnimationPlayer() override;

    // Loads the animation of this name from the resources; false when it is missing or unreadable.
    bool load(const QString& name);
    QString animationName() const;

    void setLooping(bool looping);
    bool isLooping() const;

    // Plays from the first frame. A play-once animation calls `completion(true)` when its last frame
    // has shown; a looping one calls nothing until stopped. A completion still pending when play() or
    // stop() is called is called with false.
    void play(Completion completion = {});
    // Stops at the current frame and calls the pending completion with false.
    void stop();
    bool isPlaying() const;

    // Frames shown since the last play(): for tests and benchmarks.
    int renderedFrames() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    bool event(QEvent* event) override;

private:
    struct State;
    std::unique_ptr<State> d_;
};

} // namespace hv::ui
