#pragma once

#include "common/HVError.h"

#include <QString>
#include <filesystem>

namespace hv {

// How the download and the installation report back to the connection that asked. Every answer is
// delivered on the thread of the server (the main thread), once per request.
class HVDownloadControllerDelegate {
public:
    virtual ~HVDownloadControllerDelegate() = default;
    virtual void downlaodSucceeded(const QString& versionName, const std::filesystem::path& downloadPath) = 0;
    virtual void downloadFailed(const HVError& error) = 0;
};

class HVPackageInstallerDelegate {
public:
    virtual ~HVPackageInstallerDelegate() = default;
    virtual void installationLaunched() = 0;
    virtual void installationFailed(const HVError& error) = 0;
};

} // namespace hv
