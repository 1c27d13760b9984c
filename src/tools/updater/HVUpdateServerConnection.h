#pragma once

#include "tools/updater/HVUpdaterDelegates.h"
#include "tools/updater/protocol/HVUpdaterCommandType.h"

#include <QMetaObject>
#include <QObject>
#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QTcpSocket;

namespace hv {

// One accepted client. Every message it receives (one receive of up to 65536 bytes each) is parsed
// and dispatched; answers of a download or an installation come back through the delegates, also
// after the client has gone (they then reach nobody).
class HVUpdateServerConnection : public QObject,
                                 public HVDownloadControllerDelegate,
                                 public HVPackageInstallerDelegate,
                                 public std::enable_shared_from_this<HVUpdateServerConnection> {
public:
    // Takes the socket over. Ids count up from 0 and are never reused within a process.
    explicit HVUpdateServerConnection(QTcpSocket* socket);
    ~HVUpdateServerConnection() override;

    int id() const { return id_; }
    std::function<void(const std::optional<HVError>&)> didStopCallback;

    void start();
    void stop();
    void send(HVUpdaterCommandType command, const std::optional<QString>& payload);

    void downlaodSucceeded(const QString& versionName, const std::filesystem::path& downloadPath) override;
    void downloadFailed(const HVError& error) override;
    void installationLaunched() override;
    void installationFailed(const HVError& error) override;

private:
    void receive();
    void socketError();
    void answerCommand(const QByteArray& chunk);
    void connectionDidFail(const QString& error);
    void connectionDidEnd();
    QString prefix() const;

    const int id_;
    QTcpSocket* socket_;
    std::vector<QMetaObject::Connection> handlers_;
    bool stopped_ = false;
};

} // namespace hv
