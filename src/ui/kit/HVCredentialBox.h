#pragma once
// The box around a credential field: its border takes the accent colour while the pointer is over
// `subview` (the field), and is clear otherwise.

#include "ui/kit/HVBox.h"

#include <QPointer>

namespace hv::ui {

class HVCredentialBox : public HVBox {
    Q_OBJECT
public:
    explicit HVCredentialBox(QWidget* parent = nullptr);

    QWidget* subview() const { return subview_; }
    void setSubview(QWidget* subview);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QPointer<QWidget> subview_;
};

} // namespace hv::ui
