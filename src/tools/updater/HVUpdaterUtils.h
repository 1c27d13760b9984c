#pragma once

#include <QString>
#include <filesystem>
#include <optional>
#include <string>

namespace hv {

class HVUpdaterUtils {
public:
    // A path as messages and the log show it, and as a file:// address.
    static QString pathText(const std::filesystem::path& path);
    static QString fileUrlText(const std::filesystem::path& path);

    // Paths::downloadedPackage(): <download folder>/Halvern-<version>.deb, the same name for the download and
    // for the installation.
    static std::filesystem::path packageFileUrl(const QString& version);

    // A version names a file, and it comes from whoever connects: only [0-9A-Za-z._-]{1,64}, never "..".
    static bool isAcceptableVersion(const QString& version);

    // The checksum a package was verified against when it was stored. The installer checks the file
    // against it again before opening it, so a package changed after its download is never opened.
    static void rememberVerified(const QString& version, const std::string& checksum);
    static std::optional<std::string> verifiedChecksum(const QString& version);
    static void forgetVerified();
};

} // namespace hv
