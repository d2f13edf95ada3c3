#pragma once

#include <QDir>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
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

// The end of a scripted server: on a free port of 127.0.0.1, printed first, `serve(ctl)`
// runs for each control connection on a thread of its own.
inline const QString kServeEachConnection = QStringLiteral(R"py(
server = socket.socket()
server.bind(("127.0.0.1", 0)); server.listen(5)
print(server.getsockname()[1], flush=True)
while True:
    ctl, _ = server.accept()
    threading.Thread(target=serve, args=(ctl,), daemon=True).start()
)py");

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
)py") + kServeEachConnection,
                            {file.fileName()});
    }

private:
    QTemporaryDir dir_;
};

// An FTP server of the test's own over a folder, in plain sockets, that keeps names as the
// bytes they are (any 8-bit name, TABs included) and can misbehave as a hostile or broken
// server does:
//   Honest          serves the folder;
//   Short           refuses SIZE and ends every RETR after half the file, with "226" all
//                   the same;
//   Silent          logs in, then leaves every later command unanswered;
//   Flood           answers LIST with data that never ends, in lines of 440 bytes;
//   FloodShort      the same in lines of 50 bytes;
//   NoSize          refuses SIZE;
//   IgnoresRest     answers REST with "350" and still sends from the first byte;
//   RenamesOntoFree refuses RNTO onto a name that exists;
//   NoRename        refuses every RNFR;
//   KeepsUploads    refuses to rename a file uploaded in the session;
//   NoDotFiles      refuses and hides names that start with a dot, as hardened servers do;
//   Idle            serves the folder, and closes a session idle for `kIdle_s` with "421".
// Links are listed as links, with their own length as size. Every line the server receives
// is kept, in order, for `received`.
class ScriptedFtpServer : public ScriptServer {
public:
    enum class Mode {
        Honest,
        Short,
        Silent,
        Flood,
        FloodShort,
        NoSize,
        IgnoresRest,
        RenamesOntoFree,
        NoRename,
        KeepsUploads,
        NoDotFiles,
        Idle
    };
    static constexpr int kIdle_s = 2;

    void start(Mode mode)
    {
        QVERIFY(home_.isValid());
        QVERIFY(log_.isValid());
        const char* modes[] = {"honest",     "short",        "silent", "flood",
                               "floodshort", "nosize",       "norest", "ontofree",
                               "norename",   "keepsuploads", "nodot",  "idle"};
        ScriptServer::start(QStringLiteral(R"py(
import os, socket, sys, threading
root, mode = os.fsencode(sys.argv[1]), sys.argv[2]
log = open(sys.argv[3], "ab", buffering=0)
def lines(ctl, f, say):
    if mode == "idle": ctl.settimeout(int(sys.argv[4]))
    while True:
        try: raw = f.readline()
        except socket.timeout: say(b"421 Timeout."); return
        if not raw: return
        log.write(raw if raw.endswith(b"\n") else raw + b"\n")
        yield raw
def local(cwd, arg):
    path = arg if arg.startswith(b"/") else cwd.rstrip(b"/") + b"/" + arg
    path = os.path.normpath(b"/" + path.lstrip(b"/"))
    return path, root + path
def entry(full, name):
    if os.path.islink(full):
        target = os.readlink(full)
        return b"lrwxrwxrwx 1 o g %d Mar  5  2016 " % len(target) + name + b" -> " + target + b"\r\n"
    st = os.stat(full)
    kind = b"d" if os.path.isdir(full) else b"-"
    return kind + b"rw-r--r-- 1 o g %d Mar  5  2016 " % st.st_size + name + b"\r\n"
dot = lambda path: mode == "nodot" and os.path.basename(path).startswith(b".")
def serve(ctl):
    f = ctl.makefile("rb")
    say = lambda line: ctl.sendall(line + b"\r\n")
    cwd, data, moving, rest, uploaded = b"/", None, None, 0, set()
    say(b"220 scripted")
    for raw in lines(ctl, f, say):
        cmd, _, arg = raw.rstrip(b"\r\n").partition(b" ")
        cmd = cmd.upper()
        if mode == "silent" and cmd not in (b"USER", b"PASS", b"PWD"):
            continue
        path, full = local(cwd, arg)
        if cmd in (b"STOR", b"RETR", b"SIZE", b"DELE", b"RNFR", b"RNTO") and dot(path):
            say(b"553 Prohibited file name"); continue
        if cmd == b"USER": say(b"331 password")
        elif cmd == b"PASS": say(b"230 in")
        elif cmd == b"PWD": say(b"257 \x22" + cwd.replace(b"\x22", b"\x22\x22") + b"\x22 is current")
        elif cmd == b"CWD":
            if os.path.isdir(full): cwd = path; say(b"250 ok")
            else: say(b"550 no such folder")
        elif cmd == b"TYPE": say(b"200 ok")
        elif cmd == b"REST": rest = int(arg); say(b"350 ok")
        elif cmd == b"SIZE":
            if mode in ("short", "nosize"): say(b"502 SIZE not implemented")
            elif not os.path.isfile(full): say(b"550 no such file")
            else: say(b"213 %d" % os.path.getsize(full))
        elif cmd in (b"EPSV", b"PASV"):
            data = socket.socket(); data.bind(("127.0.0.1", 0)); data.listen(1)
            port = data.getsockname()[1]
            if cmd == b"EPSV": say(b"229 ok (|||%d|)" % port)
            else: say(b"227 ok (127,0,0,1,%d,%d)" % (port >> 8, port & 255))
        elif cmd in (b"LIST", b"RETR", b"STOR"):
            if cmd == b"LIST": full = root + cwd
            if cmd == b"RETR" and not os.path.isfile(full):
                say(b"550 no such file"); continue
            if cmd == b"STOR":
                try: out = open(full, "wb")
                except OSError as e:
                    say(b"553 " + e.strerror.encode()); data.close(); data = None; continue
                uploaded.add(full)
            say(b"150 here")
            conn, _ = data.accept()
            try:
                if cmd == b"LIST" and mode.startswith("flood"):
                    name = b"x" * (400 if mode == "flood" else 10)
                    line = b"-rw-r--r-- 1 o g 1 Mar  5  2016 " + name + b"\r\n"
                    while True: conn.sendall(line * 1000)
                elif cmd == b"LIST":
                    names = [n for n in sorted(os.listdir(full)) if not dot(n)]
                    conn.sendall(b"".join(entry(full + b"/" + n, n) for n in names))
                elif cmd == b"RETR":
                    body = open(full, "rb").read()
                    # the count asked for, from the wrong place
                    body = body[: len(body) - rest] if mode == "norest" else body[rest:]
                    conn.sendall(body[: len(body) // 2] if mode == "short" else body)
                else:
                    with out:
                        while True:
                            chunk = conn.recv(65536)
                            if not chunk: break
                            out.write(chunk)
            except OSError:
                pass
            conn.close(); data.close(); data, rest = None, 0
            say(b"226 done")
        elif cmd == b"DELE":
            if os.path.isfile(full): os.remove(full); say(b"250 deleted")
            else: say(b"550 no such file")
        elif cmd == b"RNFR":
            if mode == "norename": say(b"550 Rename not allowed")
            elif not os.path.lexists(full): say(b"550 no such file")
            else: moving = full; say(b"350 ready")
        elif cmd == b"RNTO":
            if mode == "ontofree" and os.path.lexists(full): say(b"553 File exists")
            elif mode == "keepsuploads" and moving in uploaded: say(b"553 File busy")
            else: os.replace(moving, full); say(b"250 renamed")
        elif cmd == b"QUIT": say(b"221 bye"); break
        else: say(b"502 no")
    ctl.close()
)py") + kServeEachConnection,
                            {home_.path(), QString::fromLatin1(modes[int(mode)]),
                             log_.filePath(QStringLiteral("received")),
                             QString::number(kIdle_s)});
    }

    // Every line the server received so far, as it came.
    QByteArray received() const
    {
        QFile file(log_.filePath(QStringLiteral("received")));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    // The server's folder, and a path in it from the server's raw bytes.
    QString home() const { return home_.path(); }
    QByteArray path(const QByteArray& relative) const
    {
        return QFile::encodeName(home_.path()) + '/' + relative;
    }

private:
    QTemporaryDir home_;
    QTemporaryDir log_;
};

// vsftpd on 127.0.0.1 with a config of the test's own, run as the launching user: anonymous
// logins (user kUser, any password) into a read-only folder whose folder "pub" is writable
// (`folder()`, on disk `path()`). As the launching user it has no chroot: the server's
// folders are this machine's paths. `extra` lines are added to the config.
class VsftpdServer {
public:
    static constexpr const char* kUser = "anonymous";

    ~VsftpdServer()
    {
        if (process_.state() != QProcess::NotRunning) {
            process_.kill();
            process_.waitForFinished(10000);
        }
        // Writable again, so that the folder can go.
        QFile::setPermissions(dir_.filePath(QStringLiteral("root")),
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }

    void start(const QStringList& extra = {})
    {
        QVERIFY(dir_.isValid());
        const QString root = dir_.filePath(QStringLiteral("root"));
        QVERIFY(QDir().mkpath(root + QStringLiteral("/pub")));
        QVERIFY(QFile::setPermissions(root + QStringLiteral("/pub"), QFile::Permissions(0x7777)));
        // vsftpd refuses a writable root for anonymous logins.
        QVERIFY(QFile::setPermissions(root, QFile::ReadOwner | QFile::ExeOwner | QFile::ReadGroup |
                                                QFile::ExeGroup | QFile::ReadOther |
                                                QFile::ExeOther));
        {
            QTcpServer probe; // a free port, given back for the server
            QVERIFY(probe.listen(QHostAddress::LocalHost, 0));
            port_ = probe.serverPort();
        }
        QStringList config = {"listen=YES",
                              "listen_address=127.0.0.1",
                              QStringLiteral("listen_port=%1").arg(port_),
                              "background=NO",
                              "run_as_launching_user=YES",
                              "seccomp_sandbox=NO",
                              "anonymous_enable=YES",
                              "local_enable=NO",
                              "no_anon_password=YES",
                              "write_enable=YES",
                              "anon_upload_enable=YES",
                              "anon_mkdir_write_enable=YES",
                              "anon_other_write_enable=YES",
                              "anon_umask=022",
                              "anon_root=" + root,
                              "pasv_enable=YES",
                              "pasv_address=127.0.0.1",
                              "xferlog_enable=NO",
                              "vsftpd_log_file=" + dir_.filePath(QStringLiteral("log")),
                              "ftp_username=" +
                                  qEnvironmentVariable("USER", QStringLiteral("root"))};
        config += extra;
        QFile file(dir_.filePath(QStringLiteral("vsftpd.conf")));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(config.join(QLatin1Char('\n')).toUtf8() + '\n');
        file.close();
        process_.setProcessChannelMode(QProcess::MergedChannels);
        process_.start(QStringLiteral("/usr/sbin/vsftpd"), {file.fileName()});
        QVERIFY2(process_.waitForStarted(10000), qPrintable(process_.errorString()));
        QTRY_VERIFY2_WITH_TIMEOUT(answers() || process_.state() == QProcess::NotRunning,
                                  process_.readAll().constData(), 10000);
        QVERIFY2(process_.state() == QProcess::Running, process_.readAll().constData());
    }

    QString address() const { return QStringLiteral("127.0.0.1:%1").arg(port_); }
    // The writable folder as the server names it, and a file in it on disk.
    QByteArray folder() const { return QFile::encodeName(path()); }
    QString path(const QString& name = {}) const
    {
        const QString pub = dir_.filePath(QStringLiteral("root/pub"));
        return name.isEmpty() ? pub : pub + QLatin1Char('/') + name;
    }

private:
    bool answers() const
    {
        QTcpSocket socket;
        socket.connectToHost(QHostAddress::LocalHost, quint16(port_));
        return socket.waitForConnected(200);
    }

    QTemporaryDir dir_;
    QProcess process_;
    int port_ = 0;
};
