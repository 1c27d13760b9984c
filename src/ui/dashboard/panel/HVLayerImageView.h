#pragma once
// A view whose whole background is one named image, stretched over it (gradients behind the connect
// button and the panels).

#include <QString>
#include <QWidget>

namespace hv::ui {

class HVLayerImageView : public QWidget {
    Q_OBJECT
public:
    explicit HVLayerImageView(QWidget* parent = nullptr);

    void setImageName(const QString& name);
    QString imageName() const { return imageName_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString imageName_;
};

} // namespace hv::ui
