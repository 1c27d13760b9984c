#pragma once

#include <QPointer>
#include <QTimer>
#include <QWidget>

namespace hv::ui {

class ViewController;

// Base of every screen of the main window. The root controller sets superViewController when it
// shows the screen; screens reach the progress overlay and the switching through it.
class HVViewController : public QWidget {
    Q_OBJECT
public:
    explicit HVViewController(QWidget* parent = nullptr) : QWidget(parent) {}

    ViewController* superViewController() const;
    void setSuperViewController(ViewController* controller);

private:
    QPointer<QWidget> superViewController_;
};

// The progress screen laid over the window's content while something runs.
class HVProgressViewController final : public HVViewController {
    Q_OBJECT
public:
    explicit HVProgressViewController(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    QTimer spin_;
    int angle_ = 0;
};

} // namespace hv::ui
