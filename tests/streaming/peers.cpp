#include "peers.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTcpServer>
#include <QUdpSocket>
#include <QtTest>

namespace zj8::test {

quint16 freePort(bool udp) {
    if (udp) {
        QUdpSocket socket;
        socket.bind(QHostAddress::LocalHost, 0);
        return socket.localPort();
    }
    QTcpServer server;
    server.listen(QHostAddress::LocalHost, 0);
    return server.serverPort();
}

QJsonObject ffprobe(const QString& input, const QStringList& options, int timeoutMs) {
    QProcess p;
    p.start(QStringLiteral(ZJ8_FFPROBE),
            QStringList{QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-of"),
                        QStringLiteral("json"), QStringLiteral("-show_streams"),
                        QStringLiteral("-show_format")}
                << options << input);
    if (!p.waitForFinished(timeoutMs)) {
        p.kill();
        p.waitForFinished();
        qWarning("ffprobe %s: no answer in %d ms", qPrintable(input), timeoutMs);
        return {};
    }
    if (p.exitCode() != 0)
        qWarning("ffprobe %s: %s", qPrintable(input), p.readAllStandardError().constData());
    return QJsonDocument::fromJson(p.readAllStandardOutput()).object();
}

QJsonObject probeStream(const QJsonObject& probe, const QString& type) {
    for (const auto& s : probe.value(QStringLiteral("streams")).toArray())
        if (s.toObject().value(QStringLiteral("codec_type")).toString() == type)
            return s.toObject();
    return {};
}

int threadCount() {
    return QDir(QStringLiteral("/proc/self/task"))
        .entryList(QDir::Dirs | QDir::NoDotAndDotDot)
        .size();
}

RtmpServer::RtmpServer() {
    port_ = freePort();
    statPort_ = freePort();
    QDir(dir_.path()).mkpath(QStringLiteral("logs"));
    QDir(dir_.path()).mkpath(QStringLiteral("www"));
    QFile conf(dir_.filePath(QStringLiteral("nginx.conf")));
    conf.open(QIODevice::WriteOnly);
    conf.write(
        QStringLiteral("load_module /usr/lib/nginx/modules/ngx_rtmp_module.so;\n"
                       "daemon off;\nmaster_process off;\n"
                       "pid %1/nginx.pid;\nerror_log %1/logs/error.log info;\n"
                       "events { worker_connections 64; }\n"
                       "rtmp { server { listen 127.0.0.1:%2; chunk_size 4096;\n"
                       "  application live { live on; record off; } } }\n"
                       "http { access_log off;\n"
                       "  client_body_temp_path %1/body; proxy_temp_path %1/proxy;\n"
                       "  fastcgi_temp_path %1/fastcgi; uwsgi_temp_path %1/uwsgi;\n"
                       "  scgi_temp_path %1/scgi;\n"
                       "  server { listen 127.0.0.1:%3; location /stat { rtmp_stat all; }\n"
                       "    location /up/ { root %1/www; dav_methods PUT DELETE;\n"
                       "      create_full_put_path on; auth_basic up;\n"
                       "      auth_basic_user_file %1/users; } } }\n")
            .arg(dir_.path())
            .arg(port_)
            .arg(statPort_)
            .toUtf8());
}

void RtmpServer::setLogin(const QString& user, const QString& password) {
    QFile users(dir_.filePath(QStringLiteral("users")));
    users.open(QIODevice::WriteOnly);
    users.write((user + QStringLiteral(":{PLAIN}") + password + QLatin1Char('\n')).toUtf8());
}

QString RtmpServer::httpUrl(const QString& path) const {
    return QStringLiteral("127.0.0.1:%1/up/%2").arg(statPort_).arg(path);
}

QStringList RtmpServer::uploaded(const QString& folder) const {
    return QDir(dir_.filePath(QStringLiteral("www/up/") + folder)).entryList(QDir::Files);
}

RtmpServer::~RtmpServer() {
    kill();
}

bool RtmpServer::start() {
    process_.setProcessChannelMode(QProcess::MergedChannels);
    process_.start(QStringLiteral(ZJ8_NGINX),
                   {QStringLiteral("-p"), dir_.path(), QStringLiteral("-e"),
                    dir_.filePath(QStringLiteral("logs/error.log")), QStringLiteral("-c"),
                    dir_.filePath(QStringLiteral("nginx.conf"))});
    if (!process_.waitForStarted(5000))
        return false;
    // Ready once it answers on its statistics page.
    return QTest::qWaitFor(
        [this] {
            QProcess curl;
            curl.start(QStringLiteral("curl"),
                       {QStringLiteral("-sf"), QStringLiteral("-o"), QStringLiteral("/dev/null"),
                        QStringLiteral("http://127.0.0.1:%1/stat").arg(statPort_)});
            curl.waitForFinished(3000);
            return curl.exitStatus() == QProcess::NormalExit && curl.exitCode() == 0;
        },
        10000);
}

void RtmpServer::kill() {
    if (process_.state() == QProcess::NotRunning)
        return;
    process_.kill();
    process_.waitForFinished(5000);
}

QString RtmpServer::url(const QString& stream) const {
    return QStringLiteral("rtmp://127.0.0.1:%1/live/%2").arg(port_).arg(stream);
}

// The statistics page's part on one stream; empty when it has none, null when the
// server does not answer.
static QString streamStats(quint16 statPort, const QString& stream) {
    QProcess curl;
    curl.start(QStringLiteral("curl"),
               {QStringLiteral("-sf"), QStringLiteral("http://127.0.0.1:%1/stat").arg(statPort)});
    if (!curl.waitForFinished(3000) || curl.exitCode() != 0)
        return QString();
    const QString xml = QString::fromUtf8(curl.readAllStandardOutput());
    const qsizetype at = xml.indexOf(QStringLiteral("<name>%1</name>").arg(stream));
    if (at < 0)
        return QStringLiteral("");
    const qsizetype end = xml.indexOf(QStringLiteral("</stream>"), at);
    return xml.mid(at, end - at);
}

bool RtmpServer::publishing(const QString& stream) const {
    return streamStats(statPort_, stream).contains(QStringLiteral("<publishing/>"));
}

int RtmpServer::clients(const QString& stream) const {
    const QString stats = streamStats(statPort_, stream);
    if (stats.isNull())
        return -1;
    const qsizetype at = stats.indexOf(QStringLiteral("<nclients>"));
    if (at < 0)
        return 0;
    const qsizetype from = at + qsizetype(qstrlen("<nclients>"));
    return stats.mid(from, stats.indexOf(QLatin1Char('<'), from) - from).toInt();
}

QString RtmpServer::log() const {
    QFile f(dir_.filePath(QStringLiteral("logs/error.log")));
    f.open(QIODevice::ReadOnly);
    return QString::fromUtf8(f.readAll().right(4000));
}

} // namespace zj8::test
