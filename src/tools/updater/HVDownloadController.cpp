/*
 * Handles one download request from start to finish. handleDownload checks the payload and creates
 * a controller on the heap. downloadAndVerify opens an AtomicFile and starts a GET, appending each
 * chunk as it arrives. downloadFinished sorts out network, status and body errors, then hashes the
 * temporary file on the thread pool. verified commits the file and records its checksum by
 * version. Every outcome ends in succeed or fail, which notify the delegate and schedule deletion.
 */
#include "tools/updater/HVDownloadController.h"

#include "common/AtomicFile.h"
#include "tools/updater/HVChecksumValidator.h"
#include "tools/updater/HVUpdaterErrors.h"
#include "tools/updater/HVUpdaterUtils.h"
#include "tools/updater/protocol/HVUpdaterCommandType.h"
#include "tools/updater/protocol/HVUpdaterLog.h"

#include <QDir>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QThreadPool>

namespace hv {

namespace {

// Used as the transfer timeout: the request is aborted after 60 s in which no data moves, not
// after 60 s in total.
constexpr int kTimeoutMs = 60'000;

// Formats the fields for the log: {a, b} becomes ["a", "b"]. Quotes inside a field are not
// escaped.
QString listForm(const QStringList& pieces) {
    QStringList quoted;
    for (const QString& piece : pieces) {
        quoted << u'"' + piece + u'"';
    }
    return u'[' + quoted.join(QStringLiteral(", ")) + u']';
}

} // namespace

void HVDownloadController::handleDownload(const QString& payload,
                                          std::shared_ptr<HVDownloadControllerDelegate> delegate) {
    // A version, URL and checksum give three pieces. One extra separator inside any field gives
    // four, and the request is dropped without an answer.
    const QStringList pieces = payload.split(QChar(kUpdaterFieldSeparator));
    updaterlog::debug(QStringLiteral("[HVDownloadController] Components given: ") + listForm(pieces));
    if (pieces.size() != 3) {
        updaterlog::error(QStringLiteral(
            "[HVDownloadController] Either too many or too few components for the download task"));
        return;
    }
    const QString& version = pieces[0];
    const QString& urlText = pieces[1];
    const QString& checksum = pieces[2];
    // StrictMode reports malformed text as invalid instead of repairing it. A relative URL has no
    // scheme or host to fetch from.
    const QUrl url(urlText, QUrl::StrictMode);
    if (!url.isValid() || url.isRelative()) {
        updaterlog::error(QStringLiteral("[HVDownloadController] Unable to parse download url: ") + urlText);
        return;
    }
    // From here on a refusal is reported to the delegate as well as logged.
    if (!HVUpdaterUtils::isAcceptableVersion(version)) {
        updaterlog::error(QStringLiteral("[HVDownloadController] Refusing version name: ") + version);
        delegate->downloadFailed(updatererrors::invalidVersion());
        return;
    }
    if (url.scheme() != QStringLiteral("https")) {
        updaterlog::error(QStringLiteral("[HVDownloadController] Refusing a download that is not https: ") +
                          urlText);
        delegate->downloadFailed(updatererrors::insecureUrl(url.toString()));
        return;
    }
    // The controller has no parent and is owned by nobody. Every later path must end in succeed or
    // fail, whose deleteLater frees it.
    auto* controller = new HVDownloadController(version, url, checksum);
    controller->setDelegate(std::move(delegate));
    controller->downloadAndVerify();
}

HVDownloadController::HVDownloadController(QString versionName, QUrl downloadUrl, QString checksum)
    : versionName_(std::move(versionName)), downloadUrl_(std::move(downloadUrl)),
      checksum_(std::move(checksum)) {}

HVDownloadController::~HVDownloadController() = default;

void HVDownloadController::downloadAndVerify() {
    destination_ = HVUpdaterUtils::packageFileUrl(versionName_);
    updaterlog::debug(QStringLiteral("[HVDownloadController] Downloading version ") + versionName_ +
                      QStringLiteral(", from ") + downloadUrl_.toString() + QStringLiteral(", to ") +
                      HVUpdaterUtils::fileUrlText(destination_));

    // The temporary file sits beside the destination so the final rename is atomic; it is private to
    // the user until it has been verified.
    const QString folder = HVUpdaterUtils::pathText(destination_.parent_path());
    QDir().mkpath(folder);
    temporary_ = std::make_unique<AtomicFile>(destination_, 0644, Durability::Volatile);
    if (!temporary_->ok()) {
        failWritingFile();
        return;
    }

    // The manager is a child of the controller, so it goes away when the controller is deleted.
    network_ = new QNetworkAccessManager(this);
    QNetworkRequest request(downloadUrl_);
    request.setTransferTimeout(kTimeoutMs);
    // Redirects are followed, except one from https to plain http.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    reply_ = network_->get(request);
    connect(reply_, &QNetworkReply::readyRead, this, [this] {
        // A failed write is remembered by the file and reported once the reply ends.
        const QByteArray bytes = reply_->readAll();
        temporary_->write(std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())));
    });
    connect(reply_, &QNetworkReply::finished, this, [this] { downloadFinished(); });
}

void HVDownloadController::downloadFinished() {
    const QVariant status = reply_->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    // No HTTP status means no response ever came. A 404 has both an error and a status, so it goes
    // to the status branch and reports 404. Only a 200 that still carries an error reaches the
    // truncated-body branch.
    if (reply_->error() != QNetworkReply::NoError && !status.isValid()) {
        fail(updatererrors::downloadFailed(
            downloadUrl_.toString(), QStringLiteral("The download server could not be reached: ") +
                                         reply_->errorString().remove(QLatin1Char('|')) + QLatin1Char('.')));
        return;
    }
    if (!status.isValid() || status.toInt() != 200) {
        fail(updatererrors::downloadFailed(
            downloadUrl_.toString(),
            QStringLiteral("The download server answered with HTTP status %1.").arg(status.toInt())));
        return;
    }
    if (reply_->error() != QNetworkReply::NoError) {
        // Status 200 but the body did not arrive whole.
        fail(updatererrors::fileError(reply_->error(), reply_->errorString()));
        return;
    }
    // Bytes still buffered when finished fires are appended here, and this final write's result is
    // the one checked.
    const QByteArray rest = reply_->readAll();
    if (!temporary_->write(std::string_view(rest.constData(), static_cast<std::size_t>(rest.size())))) {
        failWritingFile();
        return;
    }
    updaterlog::debug(QStringLiteral("[HVDownloadController] Status code : 200 into ") +
                      HVUpdaterUtils::fileUrlText(temporary_->temporaryPath()));

    // Hashing a large package takes a while: off the event loop, so other clients are served meanwhile.
    const std::filesystem::path file = temporary_->temporaryPath();
    const std::string expected = checksum_.toStdString();
    // The pool task captures copies of the path and checksum, not members, because the controller
    // may be deleted while hashing runs. The queued call runs on the controller's thread and does
    // nothing if the QPointer has gone null.
    QPointer<HVDownloadController> self(this);
    QThreadPool::globalInstance()->start([self, file, expected] {
        HVChecksumValidator validator(file, expected);
        const bool valid = validator.isValid();
        QMetaObject::invokeMethod(
            self.data(),
            [self, valid] {
                if (self) {
                    self->verified(valid);
                }
            },
            Qt::QueuedConnection);
    });
}

void HVDownloadController::verified(bool valid) {
    if (!valid) {
        // The error names the destination even though the rejected bytes never reached it.
        fail(updatererrors::verificationFailed(HVUpdaterUtils::pathText(destination_), checksum_));
        return;
    }
    if (!temporary_->commit()) {
        failWritingFile();
        return;
    }
    // Runs only after a successful commit, so a checksum is recorded only for a package that is
    // actually in place.
    HVUpdaterUtils::rememberVerified(versionName_, checksum_.toStdString());
    succeed();
}

// The package file could not be made, written or put in place: the log says where, the client why.
void HVDownloadController::failWritingFile() {
    updaterlog::error(QStringLiteral("[HVDownloadController] Error creating a file: ") +
                      HVUpdaterUtils::fileUrlText(destination_));
    fail(updatererrors::fileError(-1, QString::fromStdString(temporary_->failure()->code.message())));
}

// deleteLater instead of delete, because the caller is a queued lambda that is still on the stack.
void HVDownloadController::succeed() {
    if (delegate_) {
        delegate_->downlaodSucceeded(versionName_, destination_);
    }
    deleteLater();
}

void HVDownloadController::fail(const HVError& error) {
    temporary_.reset(); // the partial or rejected file is gone before the client hears of it
    if (delegate_) {
        delegate_->downloadFailed(error);
    }
    deleteLater();
}

} // namespace hv
