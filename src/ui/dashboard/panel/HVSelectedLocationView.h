#pragma once
// The selected-location button of the control panel: the chosen location's name ("Fastest" for the
// automatic choice before it is known), its flag and a badge for an automatic choice. It follows the
// chosen location, the automatic choice and the tunnel status; the location cannot be changed while
// a connection is being made or taken down. A press is the dashboard's: connect to locationButton().

#include "common/Observable.h"
#include "ui/dashboard/panel/HVSelectedLocationLabel.h"
#include "ui/kit/HVKeepButtonOnTopView.h"

#include <QColor>
#include <memory>
#include <vector>

class QPushButton;

namespace Ui {
class HVSelectedLocationView;
}

namespace hv {
class HVAppManager;
}

namespace hv::ui {

class HVSelectedLocationView : public HVKeepButtonOnTopView {
    Q_OBJECT
public:
    explicit HVSelectedLocationView(HVAppManager& app, QWidget* parent = nullptr);
    ~HVSelectedLocationView() override;

    QPushButton* locationButton() const;
    // The tint over the button: white at 10 % while it is disabled, clear otherwise.
    QColor locationButtonTint() const { return tint_; }
    // What the picture beside the name shows: a named image, the flag code, or neither.
    QString shownImageName() const { return shownImageName_; }
    QString shownFlagCode() const { return shownFlagCode_; }

public slots:
    // Refreshes the label from the values of the moment, as a queued task (the dashboard calls this
    // when it comes back to its main page).
    void updateSelectedCountryLabel();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void applyLabel();
    void applyAutomaticServer(const HVAutomaticSelectedServer& server);
    void applyStatus(TunnelStatus status);
    void display(const HVSelectedLocationContent& content);
    void setLocationButtonEnabled(bool enabled);

    HVAppManager& app_;
    std::unique_ptr<Ui::HVSelectedLocationView> ui_;
    bool isAutomatedServerSelected_ = false;
    QColor tint_ = Qt::transparent;
    QString shownImageName_;
    QString shownFlagCode_;
    std::vector<Subscription> viewStateCancellable_;
};

} // namespace hv::ui
