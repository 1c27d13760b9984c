#pragma once

#include "tools/updater/HVUpdaterDelegates.h"

#include <QObject>
#include <QString>
#include <chrono>
#include <memory>

namespace hv {

// One `installUpdate` request: checks that the package of the version is there and still has the
// checksum it was verified against, then hands it to the desktop's opener ("xdg-open", found on the
// updater's PATH) through a login shell that receives the opener and the path as positional
// arguments, never as command text. The installation counts as launched only when the opener ended
// with status 0 or still runs after kOpenerStillRunning; otherwise the delegate hears of a failure
// that says where the package is and how to install it. Reports once to its delegate, on the thread
// that started it. Deletes itself when done.
class HVPackageInstaller : public QObject {
public:
    explicit HVPackageInstaller(QString versionName);

    const QString& versionName() const { return versionName_; }
    void setDelegate(std::shared_ptr<HVPackageInstallerDelegate> delegate) {
        delegate_ = std::move(delegate);
    }

    void install();

    static constexpr const char* kOpener = "xdg-open";
    static constexpr std::chrono::seconds kOpenerStillRunning{10};

private:
    void open(const std::filesystem::path& package);
    void launched(const QByteArray& output);
    void fail(const HVError& error);

    QString versionName_;
    std::shared_ptr<HVPackageInstallerDelegate> delegate_;
    bool reported_ = false;
};

} // namespace hv
