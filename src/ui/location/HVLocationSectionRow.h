#pragma once

#include <QWidget>
#include <memory>

class QLabel;
namespace Ui {
class HVLocationHeaderView;
}

namespace hv::ui {

// A section title of the location list.
class HVLocationSectionRow : public QWidget {
    Q_OBJECT
public:
    explicit HVLocationSectionRow(QWidget* parent = nullptr);
    ~HVLocationSectionRow() override;

    QLabel* sectionHeaderLabel; // outlet

private:
    std::unique_ptr<::Ui::HVLocationHeaderView> ui_;
};

} // namespace hv::ui
