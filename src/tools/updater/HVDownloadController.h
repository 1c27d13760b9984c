#pragma once

#include "tools/updater/HVUpdaterDelegates.h"

#include <QObject>
#include <QString>
#include <QUrl>
#include <memory>

class QNetworkAccessManager;
class QNetworkReply;

namespace hv {

class AtomicFile;

// One `download` request: fetches the package over https into a private temporary file beside the
// destination, verifies its SHA-256 off the event loop, and only then renames it into place, so a
// failed or mismatching download never removes or replaces the package already there. Reports once
// to its delegate, on the thread that started it. Deletes itself when done.
class HVDownloadController : public QObject {
public:
    // Splits the payload (version, URL, checksum separated by U+00A4) and starts the download. A payload
    // that is not three fields, or whose URL cannot be read, is only logged: the client gets no answer.
    static void handleDownload(const QString& payload,
                               std::shared_ptr<HVDownloadControllerDelegate> delegate);

    HVDownloadController(QString versionName, QUrl downloadUrl, QString checksum);
    ~HVDownloadController() override;

    const QString& versionName() const { return versionName_; }
    const QUrl& downloadUrl() const { return downloadUrl_; }
    const QString& checksum() const { return checksum_; }
    void setDelegate(std::shared_ptr<HVDownloadControllerDelegate> delegate) {
        delegate_ = std::move(delegate);
    }

    void downloadAndVerify();

private:
    void downloadFinished();
    void verified(bool valid);
    void succeed();
    void fail(const HVError& error);
    void failWritingFile();

    QString versionName_;
    QUrl downloadUrl_;
    QString checksum_;
    std::shared_ptr<HVDownloadControllerDelegate> delegate_;
    std::filesystem::path destination_;
    QNetworkAccessManager* network_ = nullptr;
    QNetworkReply* reply_ = nullptr;
    std::unique_ptr<AtomicFile> temporary_;
};

} // namespace hv
