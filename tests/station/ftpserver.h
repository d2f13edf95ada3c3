#pragma once

#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

// Debian's Python, where its FTP server module lives (not the first python3 on PATH).
inline const QString kSystemPython = QStringLiteral("/usr/bin/python3");

// A Python script run as a server on 127.0.0.1 that prints its port on its first line.
class ScriptServer {
  public:
    ~ScriptServer() { stop(); }

    void start(const QString& script, const QStringList& args) {
        process_.setProcessChannelMode(QProcess::SeparateChannels);
        process_.start(kSystemPython, QStringList{QStringLiteral("-c"), script} + args);
        QVERIFY2(process_.waitForStarted(10000), qPrintable(process_.errorString()));
        QTRY_VERIFY_WITH_TIMEOUT(process_.canReadLine() || process_.state() == QProcess::NotRunning,
                                 20000);
        port_ = process_.readLine().trimmed().toInt();
        QVERIFY2(port_ > 0, process_.readAllStandardError().constData());
    }
    // Ends the server at once, as a crash would: its connections drop.
    void kill() {
        if (process_.state() != QProcess::NotRunning) {
            process_.kill();
            process_.waitForFinished(10000);
        }
    }
    void stop() { kill(); }

    int port() const { return port_; }
    QString address() const { return QStringLiteral("127.0.0.1:%1").arg(port_); }

  private:
    QProcess process_;
    int port_ = 0;
};

// A real FTP server with one user, password and home folder of the test's own.
class FtpServer : public ScriptServer {
  public:
    static constexpr const char* kUser = "operador";
    static constexpr const char* kPassword = "s3nha-de-teste";

    // `bytesPerSecond` above 0 slows every data transfer down to it, so that a test can act
    // in the middle of one.
    void start(int bytesPerSecond = 0) {
        QVERIFY(home_.isValid());
        ScriptServer::start(QStringLiteral(R"(
import sys, logging
from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.handlers import FTPHandler, ThrottledDTPHandler
from pyftpdlib.servers import FTPServer
logging.basicConfig(level=logging.ERROR)
users = DummyAuthorizer()
users.add_user(sys.argv[1], sys.argv[2], sys.argv[3], perm="elradfmwMT")
FTPHandler.authorizer = users
if int(sys.argv[4]) > 0:
    ThrottledDTPHandler.read_limit = ThrottledDTPHandler.write_limit = int(sys.argv[4])
    FTPHandler.dtp_handler = ThrottledDTPHandler
server = FTPServer(("127.0.0.1", 0), FTPHandler)
print(server.address[1], flush=True)
server.serve_forever()
)"),
                            {QString::fromLatin1(kUser), QString::fromLatin1(kPassword),
                             home_.path(), QString::number(bytesPerSecond)});
    }

    QString home() const { return home_.path(); }
    QString path(const QString& relative) const { return home_.filePath(relative); }

  private:
    QTemporaryDir home_;
};
