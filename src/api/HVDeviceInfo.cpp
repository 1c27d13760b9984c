/*
 * Gathers facts about the program, the system and the current account from AppIdentity,
 * BundleInfo, the passwd entry of the current uid, QUuid and the system clock, and combines them.
 * userAgent joins a system token with appVersion; uniqueIdentifier joins eleven facts with "|" on
 * first use and keeps the result in the settings, so later calls return the stored text.
 */
#include "api/HVDeviceInfo.h"

#include "common/HVAppIdentity.h"
#include "common/SystemInfo.h"

#include <QUuid>
#include <cctype>
#include <charconv>
#include <chrono>
#include <cmath>
#include <pwd.h>
#include <random>
#include <unistd.h>

namespace hv::HVDeviceInfo {
namespace {

const passwd* currentUser() {
    return ::getpwuid(::getuid());
}

} // namespace

std::string os() {
    return AppIdentity::osName();
}
std::string bundleId() {
    return AppIdentity::bundleIdentifier();
}
std::string appVersion() {
    // The service reads this in the User-Agent: a version number, never the app's "Unknown".
    const std::string& version = BundleInfo::main().version;
    return version.empty() ? "1.0.0" : version;
}
std::string appBuild() {
    // A function-local static: the build is read on the first call only, and C++ makes that first
    // initialisation thread-safe.
    static const std::string build = AppIdentity::appBuild();
    return build;
}

std::string osVersion() {
    return AppIdentity::osVersion();
}
std::string userAgent() {
    return systemToken() + "/" + appVersion();
}
std::string hardware() {
    return AppIdentity::hardware();
}

std::string globallyUniqueString() {
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper().toStdString();
}

std::string userName() {
    auto pw = currentUser();
    // getpwuid can return null when the uid has no entry; both that and a null name give an empty
    // text.
    return pw && pw->pw_name ? pw->pw_name : "";
}

std::string fullUserName() {
    auto pw = currentUser();
    if (!pw || !pw->pw_gecos)
        return "";
    std::string gecos = pw->pw_gecos;
    // The full name is the GECOS text up to the first comma; with no comma find gives npos and the
    // whole text is kept, so "A B,Room 4" becomes "A B".
    return gecos.substr(0, gecos.find(','));
}

std::string formatMilliseconds(double milliseconds) {
    // Fixed notation while every whole number is exact (below 2^53), as the platform writes doubles.
    char buffer[400];
    auto format =
        std::abs(milliseconds) < 9007199254740992.0 ? std::chars_format::fixed : std::chars_format::general;
    auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, milliseconds, format);
    std::string text(buffer, ec == std::errc() ? end : buffer);
    // 'n' catches "nan" and "inf" and 'e' the exponent of general form; anything else gets ".0",
    // so 1234.0 prints "1234" and becomes "1234.0" while 1234.5 stays "1234.5".
    if (text.find_first_of(".eEn") == std::string::npos)
        text += ".0";
    return text;
}

std::string timeStamp() {
    using namespace std::chrono;
    auto micros = duration_cast<microseconds>(system_clock::now().time_since_epoch()).count();
    // Dividing microseconds by 1000 keeps the sub-millisecond part: 1234567 microseconds give
    // 1234.567.
    return formatMilliseconds(static_cast<double>(micros) / 1000.0);
}

std::string uniqueIdentifier(SettingsStore& settings) {
    if (auto stored = settings.text(kUniqueIdentifierKey))
        return *stored;
    std::random_device random;
    // The nonce and the UUID make two first-time identifiers differ even when every other fact
    // matches.
    std::uint32_t nonce = random();
    const std::string parts[] = {os(),           bundleId(),  appVersion(),           appBuild(),
                                 osVersion(),    hardware(),  globallyUniqueString(), userName(),
                                 fullUserName(), timeStamp(), std::to_string(nonce)};
    std::string joined;
    for (std::size_t i = 0; i < std::size(parts); ++i) {
        if (i > 0)
            joined += "|";
        joined += parts[i];
    }
    settings.set(kUniqueIdentifierKey, joined);
    return joined;
}

} // namespace hv::HVDeviceInfo
