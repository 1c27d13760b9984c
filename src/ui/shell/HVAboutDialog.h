#pragma once

#include <QDialog>
#include <QString>

namespace hv::ui {

// The About dialog: the application's icon and name over the two lines of version and environment.
class HVAboutDialog final : public QDialog {
    Q_OBJECT
public:
    explicit HVAboutDialog(const QString& text, QWidget* parent = nullptr);
};

} // namespace hv::ui
