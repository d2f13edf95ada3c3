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

    void start(const QString& script, const QStringList& args)
    {
        process_.setProcessChannelMode(QProcess::SeparateChannels);
        process_.start(kSystemPython, QStringList{QStringLiteral("-c"), script} + args);
        QVERIFY2(process_.waitForStarted(10000), qPrintable(process_.errorString()));
        QTRY_VERIFY_WITH_TIMEOUT(process_.canReadLine() || process_.state() == QProcess::NotRunning,
                                 20000);
        port_ = process_.readLine().trimmed().toInt();
        QVERIFY2(port_ > 0, process_.readAllStandardError().constData());
    }
    // Ends the server at once, as a crash would: its connections drop.
    void kill()
    {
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

// A real FTP server with users, passwords and home folders of the test's own.
class FtpServer : public ScriptServer {
public:
    static constexpr const char* kUser = "operador";
    static constexpr const char* kPassword = "s3nha-de-teste";

    // `bytesPerSecond` above 0 slows every data transfer down to it, so that a test can act
    // in the middle of one. Users "operador2" and "operador3" (same password) have the home
    // folder's subfolders "p2" and "p3" as their homes.
    void start(int bytesPerSecond = 0)
    {
        QVERIFY(home_.isValid());
        QDir(home_.path()).mkpath(QStringLiteral("p2"));
        QDir(home_.path()).mkpath(QStringLiteral("p3"));
        ScriptServer::start(QStringLiteral(R"py(
import sys, logging
from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.handlers import FTPHandler, ThrottledDTPHandler
from pyftpdlib.servers import FTPServer
logging.basicConfig(level=logging.ERROR)
user, password, home, rate = sys.argv[1], sys.argv[2], sys.argv[3], int(sys.argv[4])
users = DummyAuthorizer()
users.add_user(user, password, home, perm="elradfmwMT")
users.add_user(user + "2", password, home + "/p2", perm="elradfmwMT")
users.add_user(user + "3", password, home + "/p3", perm="elradfmwMT")
FTPHandler.authorizer = users
if rate > 0:
    ThrottledDTPHandler.read_limit = ThrottledDTPHandler.write_limit = rate
    FTPHandler.dtp_handler = ThrottledDTPHandler
server = FTPServer(("127.0.0.1", 0), FTPHandler)
print(server.address[1], flush=True)
server.serve_forever()
)py"),
                            {QString::fromLatin1(kUser), QString::fromLatin1(kPassword),
                             home_.path(), QString::number(bytesPerSecond)});
    }

    QString home() const { return home_.path(); }
    QString path(const QString& relative) const { return home_.filePath(relative); }

private:
    QTemporaryDir home_;
};

// A server that speaks just enough FTP to serve a listing of the test's choice, whatever
// it holds, and the same few bytes for any file asked for.
class FakeListingServer : public ScriptServer {
public:
    static constexpr const char* kFileBytes = "12345";

    void start(const QByteArray& listing)
    {
        QVERIFY(dir_.isValid());
        QFile file(dir_.filePath(QStringLiteral("listing")));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(listing);
        file.close();
        ScriptServer::start(QStringLiteral(R"py(
import socket, sys, threading
listing = open(sys.argv[1], "rb").read()
body = b"12345"
def serve(ctl):
    f = ctl.makefile("rb")
    say = lambda line: ctl.sendall(line.encode() + b"\r\n")
    data = None
    say("220 fake")
    for raw in f:
        cmd, _, arg = raw.decode("latin-1").strip().partition(" ")
        cmd = cmd.upper()
        if cmd == "USER": say("331 password")
        elif cmd == "PASS": say("230 in")
        elif cmd == "PWD": say('257 "/" is current')
        elif cmd == "CWD": say("250 ok")
        elif cmd == "TYPE": say("200 ok")
        elif cmd == "SIZE": say("213 %d" % len(body))
        elif cmd in ("EPSV", "PASV"):
            data = socket.socket(); data.bind(("127.0.0.1", 0)); data.listen(1)
            port = data.getsockname()[1]
            if cmd == "EPSV": say("229 ok (|||%d|)" % port)
            else: say("227 ok (127,0,0,1,%d,%d)" % (port >> 8, port & 255))
        elif cmd in ("LIST", "RETR"):
            say("150 here")
            conn, _ = data.accept()
            conn.sendall(listing if cmd == "LIST" else body)
            conn.close(); data.close(); data = None
            say("226 done")
        elif cmd == "QUIT":
            say("221 bye"); break
        else: say("502 no")
    ctl.close()
server = socket.socket()
server.bind(("127.0.0.1", 0)); server.listen(5)
print(server.getsockname()[1], flush=True)
while True:
    ctl, _ = server.accept()
    threading.Thread(target=serve, args=(ctl,), daemon=True).start()
)py"),
                            {file.fileName()});
    }

private:
    QTemporaryDir dir_;
};
