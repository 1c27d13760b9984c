#pragma once
// The public-key outlets the VPN app-settings page holds: labels for the key, its date and its
// validity, and a status image. Nothing fills them yet, so the page keeps the view hidden.

#include <QWidget>
#include <memory>

namespace Ui {
class HVPublicKeyView;
}

class QLabel;

namespace hv::ui {

class HVPublicKeyView : public QWidget {
    Q_OBJECT
public:
    explicit HVPublicKeyView(QWidget* parent = nullptr);
    ~HVPublicKeyView() override;

    QLabel* publicKeyLabel() const;
    QLabel* publicKeyGenerateDateLabel() const;
    QLabel* publicKeyIsValidLabel() const;
    QLabel* publicKeyStatusImage() const;

private:
    std::unique_ptr<Ui::HVPublicKeyView> ui_;
};

} // namespace hv::ui
