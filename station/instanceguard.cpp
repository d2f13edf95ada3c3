/*
 * Keeps one station per user on a named local socket: a run asks otherInstanceRunning or
 * requestActivation whether an earlier run answers, and calls listen only when none does. The
 * client socket is made once and kept, so the connection found first serves requestActivation. The
 * server signals activationRequested for each activate line a connection sends.
 */
#include "instanceguard.h"

#include <QLocalServer>
#include <QLocalSocket>
#include <QStandardPaths>

namespace zj8 {

namespace {

constexpr int kWait_ms = 2000;
const QByteArray kActivate = QByteArrayLiteral("activate\n");

} // namespace

QString InstanceGuard::defaultName()
{
    // The runtime folder belongs to the user alone, so each user has a station of their own.
    const QString runtime = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    return runtime.isEmpty() ? QStringLiteral("TFrmPrincipal")
                             : runtime + QStringLiteral("/TFrmPrincipal");
}

InstanceGuard::InstanceGuard(const QString& name, QObject* parent) : QObject(parent), name_(name)
{
}

InstanceGuard::~InstanceGuard() = default;

bool InstanceGuard::otherInstanceRunning()
{
    if (!peer_)
        peer_ = new QLocalSocket(this);
    if (peer_->state() == QLocalSocket::ConnectedState)
        return true;
    peer_->connectToServer(name_);
    // Blocks for up to kWait_ms; with no listener under the name the result is false.
    return peer_->waitForConnected(kWait_ms);
}

bool InstanceGuard::requestActivation()
{
    if (!otherInstanceRunning())
        return false;
    peer_->write(kActivate);
    const bool sent = peer_->waitForBytesWritten(kWait_ms);
    peer_->disconnectFromServer();
    return sent;
}

bool InstanceGuard::listen()
{
    server_ = new QLocalServer(this);
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    if (!server_->listen(name_)) {
        // A name left behind by a crashed run makes the first listen fail; after removing it, a
        // second failure is final.
        QLocalServer::removeServer(name_);
        if (!server_->listen(name_))
            return false;
    }
    connect(server_, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket* socket = server_->nextPendingConnection()) {
            connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
                while (socket->canReadLine())
                    if (socket->readLine() == kActivate)
                        emit activationRequested();
            });
            connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
            // Bytes that arrived before readyRead was connected raise no new signal, so the
            // handler is run once by hand.
            if (socket->bytesAvailable() > 0)
                emit socket->readyRead();
        }
    });
    return true;
}

} // namespace zj8
