#pragma once
// A subscription panel: its fields are laid out in its form and filled by nothing yet; it draws the
// "lineargradiant" page background.

#include <QWidget>
#include <memory>

namespace Ui {
class HVUserProfileView;
}

namespace hv::ui {

class HVUserProfileView : public QWidget {
    Q_OBJECT
public:
    explicit HVUserProfileView(QWidget* parent = nullptr);
    ~HVUserProfileView() override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::unique_ptr<Ui::HVUserProfileView> ui_;
};

} // namespace hv::ui
