#pragma once

#include <QByteArray>
#include <QString>

namespace hv::updaterlog {

// The update link's lines go through the process-wide log front end (common/Log.h), whose sinks each
// program installs itself: the app's logger, or the tools' kit in HalvernUpdater.
void debug(const QString& message);
void info(const QString& message);
void warning(const QString& message);
void error(const QString& message); // written before the call returns

// "<n> bytes": how the link describes a received or sent buffer in its log lines.
QString describeBytes(const QByteArray& bytes);

} // namespace hv::updaterlog
