#pragma once
// The update sheet: which version is installed and which one is now available, with the buttons to
// start the update ("updateButton") or close the sheet ("closeButton").

#include <QDialog>
#include <QPointer>

class QLabel;

namespace hv::ui {

class HVUpdateAlertWindow final : public QDialog {
    Q_OBJECT
public:
    explicit HVUpdateAlertWindow(QWidget* parent = nullptr);
    ~HVUpdateAlertWindow() override;

    QLabel* currentVersionLabel() const { return currentVersionLabel_; }
    QLabel* newVersionLabel() const { return newVersionLabel_; }

private:
    QPointer<QLabel> currentVersionLabel_;
    QPointer<QLabel> newVersionLabel_;
};

} // namespace hv::ui
