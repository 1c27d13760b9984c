/*
 * Handles one installUpdate request. install checks the version name, that the package file exists
 * and that a checksum is recorded for it, then rehashes the file on the thread pool. Back on the
 * object's thread it either opens the package or fails. open runs the opener under a shell, and
 * three callbacks may each end the request: finished, errorOccurred and a timer. reported_ lets
 * only the first call to launched or fail reach the delegate.
 */
#include "tools/updater/HVPackageInstaller.h"

#include "tools/kit/HVShellExecuter.h"
#include "tools/updater/HVChecksumValidator.h"
#include "tools/updater/HVUpdaterErrors.h"
#include "tools/updater/HVUpdaterUtils.h"
#include "tools/updater/protocol/HVCommandExtractor.h"
#include "tools/updater/protocol/HVUpdaterLog.h"

#include <QPointer>
#include <QProcess>
#include <QThreadPool>
#include <QTimer>
#include <cstdlib>

namespace hv {

HVPackageInstaller::HVPackageInstaller(QString versionName) : versionName_(std::move(versionName)) {}

void HVPackageInstaller::install() {
    // A refused name fails before any path is built from it.
    if (!HVUpdaterUtils::isAcceptableVersion(versionName_)) {
        updaterlog::error(QStringLiteral("[HVPackageInstaller] Refusing version name: ") + versionName_);
        fail(updatererrors::invalidVersion());
        return;
    }
    const std::filesystem::path package = HVUpdaterUtils::packageFileUrl(versionName_);
    updaterlog::debug(QStringLiteral("[HVPackageInstaller] Starting installation of ") + versionName_ +
                      QStringLiteral(" from path ") + HVUpdaterUtils::pathText(package));
    std::error_code ec;
    // The error_code overload does not throw. A missing file, a directory or a stat error all
    // count as package not found.
    if (!std::filesystem::is_regular_file(package, ec)) {
        updaterlog::error(QStringLiteral("[HVPackageInstaller] Package not found: ") +
                          HVUpdaterUtils::pathText(package));
        fail(updatererrors::packageMissing(HVUpdaterUtils::pathText(package)));
        return;
    }
    const std::optional<std::string> expected = HVUpdaterUtils::verifiedChecksum(versionName_);
    if (!expected) {
        updaterlog::error(QStringLiteral("[HVPackageInstaller] No verified download of version ") +
                          versionName_);
        // The error carries an empty checksum because none was recorded.
        fail(updatererrors::verificationFailed(HVUpdaterUtils::pathText(package), QString()));
        return;
    }
    QPointer<HVPackageInstaller> self(this);
    // The package path and the expected checksum are copied into the task, so it reads nothing
    // from the installer while running off its thread.
    QThreadPool::globalInstance()->start([self, package, expected = *expected] {
        HVChecksumValidator validator(package, expected);
        const bool valid = validator.isValid();
        QMetaObject::invokeMethod(
            self.data(),
            [self, package, expected, valid] {
                // The installer was deleted while the file was being hashed, so the result is
                // dropped.
                if (!self) {
                    return;
                }
                if (valid) {
                    self->open(package);
                } else {
                    updaterlog::error(
                        QStringLiteral("[HVPackageInstaller] Package changed since its download: ") +
                        HVUpdaterUtils::pathText(package));
                    self->fail(updatererrors::verificationFailed(HVUpdaterUtils::pathText(package),
                                                                 QString::fromStdString(expected)));
                }
            },
            Qt::QueuedConnection);
    });
}

void HVPackageInstaller::open(const std::filesystem::path& package) {
    // When PATH is unset the opener is looked up in "/usr/bin:/bin". An empty result means it was
    // found in neither.
    const char* searchPath = std::getenv("PATH");
    const std::string opener =
        HVShellExecuter::resolveProgram(kOpener, searchPath ? searchPath : "/usr/bin:/bin");
    if (opener.empty()) {
        updaterlog::error(QStringLiteral("[HVPackageInstaller] No ") + QString::fromLatin1(kOpener) +
                          QStringLiteral(" on the search path"));
        updaterlog::error(QStringLiteral("[HVPackageInstaller] Installation failed"));
        fail(updatererrors::openerFailed(package));
        return;
    }
    // A login shell gives the opener the user's session environment. The opener and the package reach
    // it as "$1" and "$2", so no character of either is ever read as shell syntax.
    // The process has no parent: an opener that stays with the installer it started outlives this
    // object and goes when it ends.
    auto* process = new QProcess();
    process->setProgram(QStringLiteral("/bin/sh"));
    // "sh" fills $0. For example, opener /usr/bin/xdg-open and package /tmp/a b.pkg run exec "$1"
    // "$2" with the space kept inside one argument.
    process->setArguments({QStringLiteral("-l"), QStringLiteral("-c"), QStringLiteral("exec \"$1\" \"$2\""),
                           QStringLiteral("sh"), QString::fromStdString(opener),
                           HVUpdaterUtils::pathText(package)});
    // Error output goes straight to the updater's stderr, while standard output is kept for
    // launched to log.
    process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // The opener reads end-of-file instead of inheriting the updater's input.
    process->setStandardInputFile(QProcess::nullDevice());
    // This deleteLater is connected first but takes effect only later, so the next handler can
    // still read the process output.
    connect(process, &QProcess::finished, process, &QObject::deleteLater);
    // The hand-over happened when the opener ended well, or still runs (it waits for what it opened).
    connect(process, &QProcess::finished, this,
            [this, process, package](int code, QProcess::ExitStatus status) {
                if (status == QProcess::NormalExit && code == 0) {
                    launched(process->readAllStandardOutput());
                    return;
                }
                updaterlog::error(QStringLiteral("[HVPackageInstaller] ") + QString::fromLatin1(kOpener) +
                                  QStringLiteral(" ended with status ") + QString::number(code));
                updaterlog::error(QStringLiteral("[HVPackageInstaller] Installation failed"));
                fail(updatererrors::openerFailed(package));
            });
    connect(process, &QProcess::errorOccurred, this, [this, process, package](QProcess::ProcessError error) {
        // Only FailedToStart is handled here. It is not followed by finished, so the process is
        // deleted here. Crashes and non-zero exits reach the finished handler instead.
        if (error == QProcess::FailedToStart) {
            process->deleteLater();
            updaterlog::error(QStringLiteral("[HVPackageInstaller] Installation failed"));
            fail(updatererrors::openerFailed(package));
        }
    });
    // The timer is bound to the installer, so it never fires once the installer is gone. reported_
    // is checked first: every path that deletes the process also sets reported_, so process is
    // touched only while it exists.
    QTimer::singleShot(kOpenerStillRunning, this, [this, process] {
        if (!reported_ && process->state() == QProcess::Running) {
            updaterlog::debug(QStringLiteral("[HVPackageInstaller] ") + QString::fromLatin1(kOpener) +
                              QStringLiteral(" is still running with the package"));
            // A still-running opener counts as a launch. The installer then deletes itself, and
            // its finished handler, bound to it, no longer runs.
            launched(QByteArray());
        }
    });
    process->start();
}

void HVPackageInstaller::launched(const QByteArray& output) {
    // Output that does not decode as UTF-8 fails the request with commandFailed, even when the
    // opener exited with status 0.
    const std::optional<QString> text = decodeUtf8(output);
    if (!text) {
        updaterlog::error(QStringLiteral("[HVPackageInstaller] Installation failed"));
        fail(updatererrors::commandFailed());
        return;
    }
    updaterlog::debug(QStringLiteral("[HVPackageInstaller] Installation result: ") + *text);
    // The check stops a second report. For example, the timer may report first and the opener exit
    // 0 before the deletion takes effect.
    if (!reported_) {
        reported_ = true;
        if (delegate_) {
            delegate_->installationLaunched();
        }
        deleteLater();
    }
}

void HVPackageInstaller::fail(const HVError& error) {
    // The first outcome wins; any later launch or failure is ignored.
    if (reported_) {
        return;
    }
    reported_ = true;
    if (delegate_) {
        delegate_->installationFailed(error);
    }
    deleteLater();
}

} // namespace hv
