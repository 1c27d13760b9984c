/*
 * Helpers shared by the download and the installation. They give the package path for a version
 * and check that a client-given version can safely name a file. They also keep a process-wide map
 * from version to verified checksum, guarded by one mutex so any thread may record or query it.
 */
#include "tools/updater/HVUpdaterUtils.h"

#include "common/Paths.h"

#include <QUrl>
#include <map>
#include <mutex>

namespace hv {

namespace {

std::mutex verifiedMutex;
// A function-local static, built on first use and kept until the process ends.
std::map<QString, std::string>& verifiedPackages() {
    static std::map<QString, std::string> packages;
    return packages;
}

} // namespace

std::filesystem::path HVUpdaterUtils::packageFileUrl(const QString& version) {
    return Paths::downloadedPackage(version.toStdString());
}

bool HVUpdaterUtils::isAcceptableVersion(const QString& version) {
    // Size counts UTF-16 units. "1.2.3-rc_1" passes; "1..2" and "../x" fail on "..", and "a/b"
    // fails on '/'.
    if (version.isEmpty() || version.size() > 64 || version.contains(QStringLiteral(".."))) {
        return false;
    }
    for (QChar c : version) {
        const char16_t u = c.unicode();
        const bool allowed = (u >= u'0' && u <= u'9') || (u >= u'A' && u <= u'Z') ||
                             (u >= u'a' && u <= u'z') || u == u'.' || u == u'_' || u == u'-';
        if (!allowed) {
            return false;
        }
    }
    return true;
}

void HVUpdaterUtils::rememberVerified(const QString& version, const std::string& checksum) {
    std::lock_guard lock(verifiedMutex);
    // operator[] replaces an earlier checksum for the same version, so the latest verification
    // counts.
    verifiedPackages()[version] = checksum;
}

std::optional<std::string> HVUpdaterUtils::verifiedChecksum(const QString& version) {
    std::lock_guard lock(verifiedMutex);
    auto it = verifiedPackages().find(version);
    if (it == verifiedPackages().end()) {
        return std::nullopt;
    }
    // Returned by value while the lock is held, so the caller keeps a copy that later updates do
    // not change.
    return it->second;
}

void HVUpdaterUtils::forgetVerified() {
    std::lock_guard lock(verifiedMutex);
    verifiedPackages().clear();
}

QString HVUpdaterUtils::pathText(const std::filesystem::path& path) {
    return QString::fromStdString(path.string());
}

QString HVUpdaterUtils::fileUrlText(const std::filesystem::path& path) {
    return QUrl::fromLocalFile(pathText(path)).toString();
}

} // namespace hv
