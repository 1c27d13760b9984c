// Renders every registered shot offscreen to <dir>/<name>.png.
//   halvern-screenshots DIR [SUBSTRING...]   only the shots whose names contain one of the substrings
#include "Screenshots.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QPixmap>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>

namespace hv::screenshots {

std::vector<Shot>& registry() {
    static std::vector<Shot> shots;
    return shots;
}

} // namespace hv::screenshots

namespace {

// Said by the offscreen platform about what it cannot do (pass size hints to a window manager, host a
// tray icon): nothing about the screens themselves. Everything else is passed on.
bool isOffscreenPlatformNotice(const QString& message) {
    return message == QLatin1String("This plugin does not support propagateSizeHints()") ||
           message.contains(QLatin1String("QPlatformNativeInterface::systemTrayWindowChanged"));
}

QtMessageHandler defaultHandler = nullptr;

void filterMessages(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    if (!isOffscreenPlatformNotice(message))
        defaultHandler(type, context, message);
}

void settle(int ms) {
    QElapsedTimer timer;
    timer.start();
    do {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    } while (timer.elapsed() < ms);
}

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // Qt wants a private runtime folder; without a desktop session there is none, so one of our own.
    QTemporaryDir runtime;
    if (qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR") && runtime.isValid()) {
        QFile::setPermissions(runtime.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime.path()));
    }
    defaultHandler = qInstallMessageHandler(filterMessages);
    QApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);
    if (args.isEmpty()) {
        std::fprintf(stderr, "usage: halvern-screenshots DIR [SUBSTRING...]\n");
        return 2;
    }
    QDir dir(args.takeFirst());
    if (!dir.mkpath(QStringLiteral("."))) {
        std::fprintf(stderr, "cannot make %s\n", qPrintable(dir.path()));
        return 1;
    }

    auto& shots = hv::screenshots::registry();
    std::sort(shots.begin(), shots.end(), [](const auto& a, const auto& b) { return a.name < b.name; });
    int failures = 0;
    for (const auto& shot : shots) {
        if (!args.isEmpty() && std::none_of(args.begin(), args.end(),
                                            [&](const QString& part) { return shot.name.contains(part); }))
            continue;
        std::unique_ptr<QWidget> widget = shot.make();
        if (!widget) {
            std::fprintf(stderr, "%s: no widget\n", qPrintable(shot.name));
            ++failures;
            continue;
        }
        widget->resize(shot.size.isEmpty() ? widget->sizeHint().expandedTo(QSize(64, 64)) : shot.size);
        widget->show();
        settle(50);
        if (shot.afterShow)
            shot.afterShow(widget.get());
        settle(std::max(50, shot.settleMs));
        QString file = dir.filePath(shot.name + QStringLiteral(".png"));
        if (!widget->grab().save(file)) {
            std::fprintf(stderr, "%s: cannot write %s\n", qPrintable(shot.name), qPrintable(file));
            ++failures;
            continue;
        }
        std::printf("%s\n", qPrintable(file));
        std::fflush(stdout);
    }
    return failures ? 1 : 0;
}
