#pragma once

// Real peers of the streaming tests, started and stopped by the tests on 127.0.0.1.

#include <QJsonObject>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

namespace zj8::test {

// A port of 127.0.0.1 that nobody listens on at this moment (TCP or UDP).
quint16 freePort(bool udp = false);

// ffprobe's -show_streams -show_format of a file or URL, as JSON; empty when it fails.
QJsonObject ffprobe(const QString& input, const QStringList& options = {}, int timeoutMs = 30000);
// The first stream of a type ("video", "audio") of an ffprobe answer.
QJsonObject probeStream(const QJsonObject& probe, const QString& type);

// Threads of this process now.
int threadCount();

// nginx with its RTMP module, on a free port, with its own configuration and prefix
// folder, and its statistics page on a second free port; uploads (PUT) under /up/ of that
// port need the login set with setLogin.
class RtmpServer {
  public:
    RtmpServer();
    ~RtmpServer();
    RtmpServer(const RtmpServer&) = delete;
    RtmpServer& operator=(const RtmpServer&) = delete;

    bool start();
    // Ends the server at once, as a crash would.
    void kill();
    quint16 port() const { return port_; }
    QString url(const QString& stream) const;
    void setLogin(const QString& user, const QString& password);
    // "127.0.0.1:PORT/up/PATH": the upload address without its scheme and login.
    QString httpUrl(const QString& path) const;
    // Files uploaded into a folder under /up/.
    QStringList uploaded(const QString& folder) const;
    // Whether a stream of that name is being published, as the server reports.
    bool publishing(const QString& stream) const;
    // Connections to a stream (its publisher and its players), as the server reports;
    // -1 when the server does not answer.
    int clients(const QString& stream) const;
    QString log() const;

  private:
    QTemporaryDir dir_;
    quint16 port_ = 0;
    quint16 statPort_ = 0;
    QProcess process_;
};

} // namespace zj8::test
