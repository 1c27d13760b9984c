#include "ui/shell/HVViewController.h"

#include "ui/shell/ViewController.h"

#include <QPainter>
#include <QProgressBar>
#include <QVBoxLayout>

namespace hv::ui {

ViewController* HVViewController::superViewController() const {
    return static_cast<ViewController*>(superViewController_.data());
}

void HVViewController::setSuperViewController(ViewController* controller) {
    superViewController_ = controller;
}

HVProgressViewController::HVProgressViewController(QWidget* parent) : HVViewController(parent) {
    setObjectName(QStringLiteral("HVLoginProgressView"));
    setAttribute(Qt::WA_StyledBackground, false);
    auto* layout = new QVBoxLayout(this);
    auto* progress = new QProgressBar(this);
    progress->setObjectName(QStringLiteral("progress"));
    progress->setAccessibleName(tr("Working"));
    progress->setRange(0, 0); // busy: runs until the overlay goes
    progress->setTextVisible(false);
    progress->setFixedWidth(160);
    layout->addStretch();
    layout->addWidget(progress, 0, Qt::AlignHCenter);
    layout->addStretch();
}

void HVProgressViewController::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), QColor(255, 255, 255, 200));
}

} // namespace hv::ui
