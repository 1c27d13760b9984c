#include "platform/LoginItemXdg.h"

#include "common/Log.h"
#include "common/Paths.h"

#include <QByteArray>
#include <QSaveFile>
#include <QString>
#include <system_error>

namespace fs = std::filesystem;

namespace hv {

namespace {

// A value of the string type: only the backslash needs its escape (line breaks are refused before).
std::string escapedString(const std::string& text) {
    std::string escaped;
    for (char c : text) {
        if (c == '\\')
            escaped += '\\';
        escaped += c;
    }
    return escaped;
}

// Exec quoting of the desktop-entry format: the whole path in double quotes, with `"`, `` ` ``, `$`
// and `\` escaped by a backslash; then every backslash doubled again because the value itself is a
// string with escapes. A "%" would be a field code, so it is written as "%%".
std::string quotedExec(const std::string& path) {
    std::string quoted = "\"";
    for (char c : path) {
        if (c == '"' || c == '`' || c == '$' || c == '\\')
            quoted += '\\';
        if (c == '%')
            quoted += '%';
        quoted += c;
    }
    quoted += '"';
    return escapedString(quoted);
}

} // namespace

LoginItemXdg::LoginItemXdg(fs::path program, fs::path autostartDir)
    : program_(program.empty() ? Paths::executablePath() : std::move(program)),
      dir_(autostartDir.empty() ? Paths::autostartDir() : std::move(autostartDir)) {}

fs::path LoginItemXdg::entryFile(const std::string& identifier) const {
    // The identifier comes from the build; still, it must stay one plain file name in the folder.
    if (identifier.empty() || identifier.front() == '.' || identifier.find('/') != std::string::npos ||
        identifier.find('\0') != std::string::npos)
        return {};
    return dir_ / (identifier + ".desktop");
}

std::string LoginItemXdg::entryText(const fs::path& program) {
    for (char c : program.string())
        if (c == '\n' || c == '\r')
            return {};
    return "[Desktop Entry]\n"
           "Type=Application\n"
           "Name=Halvern\n"
           // The entry lives in the user's home and outlives the program when the package is removed:
           // the session then skips it instead of failing to start a missing program at every login.
           "TryExec=" +
           escapedString(program.string()) +
           "\n"
           "Exec=" +
           quotedExec(program.string()) +
           "\n"
           "Terminal=false\n"
           "X-GNOME-Autostart-enabled=true\n";
}

bool LoginItemXdg::setEnabled(const std::string& identifier, bool enabled) {
    const fs::path file = entryFile(identifier);
    if (file.empty())
        return false;
    std::error_code ec;
    if (!enabled) {
        fs::remove(file, ec);
        if (ec)
            logWarning("[LoginItem] -> cannot remove " + file.string() + ": " + ec.message());
        return !ec;
    }
    const std::string text = entryText(program_);
    if (text.empty())
        return false;
    fs::create_directories(dir_, ec);
    QSaveFile out(QString::fromStdString(file.string()));
    if (!out.open(QIODevice::WriteOnly)) {
        logWarning("[LoginItem] -> cannot write " + file.string());
        return false;
    }
    out.write(QByteArray::fromStdString(text));
    return out.commit();
}

bool LoginItemXdg::isEnabled(const std::string& identifier) const {
    const fs::path file = entryFile(identifier);
    std::error_code ec;
    return !file.empty() && fs::is_regular_file(file, ec);
}

} // namespace hv
