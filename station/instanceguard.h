#pragma once

#include <QObject>
#include <QString>

class QLocalServer;
class QLocalSocket;

namespace zj8 {

// One station per user: the first run listens on a local socket, a later run finds it
// there and asks it to show its window.
class InstanceGuard : public QObject {
    Q_OBJECT
public:
    // The socket of the station's main window for the current user.
    static QString defaultName();

    explicit InstanceGuard(const QString& name, QObject* parent = nullptr);
    ~InstanceGuard() override;

    // True when another run listens under the name (the connection is kept open for
    // requestActivation).
    bool otherInstanceRunning();
    // Asks the other run to show its window restored and bring it to the front.
    bool requestActivation();
    // Takes the name for this run; a name left behind by a crashed run is taken over.
    bool listen();

signals:
    void activationRequested();

private:
    void readRequest();

    QString name_;
    QLocalServer* server_ = nullptr;
    QLocalSocket* peer_ = nullptr;
};

} // namespace zj8
