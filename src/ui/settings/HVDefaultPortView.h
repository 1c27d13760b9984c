#pragma once
// The default-port page: the WireGuard port for future connections, "Last successful" or one of the
// fixed ports, chosen from a drop-down list and saved into the tunnel manager's port record.

#include "ui/kit/HVDefaultPortTableView.h"

#include <QStringList>
#include <QWidget>
#include <memory>

namespace Ui {
class HVDefaultPort;
}

class QLabel;
class QStringListModel;

namespace hv {
class HVAppManager;
}

namespace hv::ui {

class HVBox;
class HVSettingsNavigation;

class HVDefaultPortView : public QWidget, public HVDefaultPortTableViewDelegate {
    Q_OBJECT
public:
    HVDefaultPortView(HVAppManager& app, HVSettingsNavigation* dashboard, QWidget* parent = nullptr);
    ~HVDefaultPortView() override;

    // The "VPN Settings" text when the choice could not be written to the settings file.
    static constexpr const char* kNotSavedText =
        "The port could not be saved. It is used until Halvern quits; check that the settings folder "
        "can be written and try again.";

    // "Last successful", then the fixed ports in decimal.
    const QStringList& ports() const { return ports_; }
    HVDefaultPortTableView* portValuesTable() const;
    QLabel* selectedPortValue() const;
    HVBox* dropdownBoxView() const;
    bool isListShown() const;

    void defaultPortTableViewDidPressReturn() override;

public slots:
    void showAvailablePorts();
    void saveUserSelection();
    void onItemClicked();
    void tableViewSelectionDidChange();

private:
    void setListShown(bool shown);
    int selectedRow() const;

    std::unique_ptr<Ui::HVDefaultPort> ui_;
    HVAppManager& app_;
    QStringList ports_;
    QStringListModel* model_;
    // What the page showed when the list last opened: Escape in the list goes back to it.
    QString portWhenOpened_;
};

} // namespace hv::ui
