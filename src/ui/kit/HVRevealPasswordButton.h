#pragma once
// The eye button beside a password field. Each activation first sends clicked() (the login screen
// swaps its secure and plain password fields there), then flips `revealPassword` and shows
// "hidepassword" while the password is revealed and "showpassword" while it is hidden. To assistive
// technology it is the toggle "Show password", checked while the password is shown.

#include <QToolButton>

namespace hv::ui {

class HVRevealPasswordButton : public QToolButton {
    Q_OBJECT
public:
    static constexpr const char* HVImageNamedEyeOpenImage = "showpassword";
    static constexpr const char* HVImageNamedEyeCloseImage = "hidepassword";

    explicit HVRevealPasswordButton(QWidget* parent = nullptr);

    bool revealPassword() const { return revealPassword_; }
    // Shows the picture and name for a password shown (true) or hidden, whichever road changed it.
    void setRevealPassword(bool reveal);
    // The image shown now: "showpassword" or "hidepassword".
    QString imageName() const;

protected:
    void nextCheckState() override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;

private:
    void activate();
    void flip();
    void showImage();

    bool revealPassword_ = false;
    bool activating_ = false;
};

} // namespace hv::ui
