/*
 * Routes the update link's log lines, level by level, to the shared LogDispatcher as UTF-8, and
 * describes buffers by size alone.
 */
#include "tools/updater/protocol/HVUpdaterLog.h"

#include "common/Log.h"

namespace hv::updaterlog {

namespace {

void write(LogLevel level, const QString& message) {
    // The view points into utf8, so it is valid only during the log call.
    const QByteArray utf8 = message.toUtf8();
    LogDispatcher::shared().log(level,
                                std::string_view(utf8.constData(), static_cast<std::size_t>(utf8.size())));
}

} // namespace

void debug(const QString& message) {
    write(LogLevel::Debug, message);
}
void info(const QString& message) {
    write(LogLevel::Info, message);
}
void warning(const QString& message) {
    write(LogLevel::Warning, message);
}
void error(const QString& message) {
    write(LogLevel::Error, message);
}

QString describeBytes(const QByteArray& bytes) {
    // Only the size is shown, never the contents: three bytes give "3 bytes".
    return QString::number(bytes.size()) + QStringLiteral(" bytes");
}

} // namespace hv::updaterlog
