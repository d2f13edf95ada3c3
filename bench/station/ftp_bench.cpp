// FTP download and upload of a 1 GiB file on loopback: the station's client against the
// curl command line with the same server, and how late a 33 ms GUI timer fires meanwhile.
// Usage: bench_ftp [size in MiB, default 1024] [rounds, default 3]

#include "../copyreference.h"
#include "station/ftp/ftpclient.h"

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QTemporaryDir>

#include <cstdio>

using namespace zj8;

namespace {

// The server script, curl and our client all use this one account.
const char* kUser = "bench";
const char* kPassword = "bench-senha";

// pyftpdlib from Debian's Python, on a free port of 127.0.0.1.
bool startServer(QProcess& server, const QString& home, int& port)
{
    // The script serves `home` to one user with full permissions. It binds port 0 so the system
    // picks a free port, then prints that port as its first line, flushed so the parent can read
    // it at once.
    server.start(QStringLiteral("/usr/bin/python3"),
                 {QStringLiteral("-c"), QStringLiteral(R"(
import sys, logging
from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.handlers import FTPHandler
from pyftpdlib.servers import FTPServer
logging.basicConfig(level=logging.ERROR)
users = DummyAuthorizer()
users.add_user(sys.argv[1], sys.argv[2], sys.argv[3], perm="elradfmwMT")
FTPHandler.authorizer = users
server = FTPServer(("127.0.0.1", 0), FTPHandler)
print(server.address[1], flush=True)
server.serve_forever()
)"),
                  QString::fromLatin1(kUser), QString::fromLatin1(kPassword), home});
    // The server gets up to 10 s to start and 20 s to print its port.
    if (!server.waitForStarted(10000) || !server.waitForReadyRead(20000))
        return false;
    // A line that is not a number parses to 0, so the `port > 0` test rejects it.
    port = server.readLine().trimmed().toInt();
    return port > 0;
}

// Runs one command of the client to its end while the GUI thread's loop (and its timer)
// keeps going; seconds taken, or -1 when it failed.
double timed(FtpClient&, const std::function<void(FtpClient::Done)>& command)
{
    // The local loop keeps the thread's events and timers running during the transfer, and it
    // returns only when the completion callback quits it.
    QEventLoop loop;
    bool ok = false;
    QElapsedTimer t;
    t.start();
    command([&](const FtpReply& reply) {
        ok = reply.ok;
        if (!ok)
            std::fprintf(stderr, "%s\n", qPrintable(reply.error));
        loop.quit();
    });
    loop.exec();
    // The result is in seconds, for example 2345 ms gives 2.345.
    return ok ? t.elapsed() / 1000.0 : -1;
}

double curlRun(const QStringList& args)
{
    QElapsedTimer t;
    t.start();
    // `execute` returns curl's exit code, or a negative value when curl crashed or could not
    // start, so anything but 0 gives -1.
    const int code = QProcess::execute(QStringLiteral("curl"), args);
    return code == 0 ? t.elapsed() / 1000.0 : -1;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    // The size is in MiB, so the default is 1024 << 20 = 1073741824 bytes.
    const qint64 size = (argc > 1 ? QByteArray(argv[1]).toLongLong() : 1024) << 20;
    const int rounds = argc > 2 ? std::max(1, atoi(argv[2])) : 3;

    // `home` is the server's root and holds the download source. `local` holds the upload source
    // and the download target.
    QTemporaryDir home, local;
    if (!writeSourceFile(home.filePath("source.bin"), size) ||
        !writeSourceFile(local.filePath("upload.bin"), size)) {
        std::fprintf(stderr, "cannot write the source files\n");
        return 1;
    }
    QProcess server;
    int port = 0;
    if (!startServer(server, home.path(), port)) {
        std::fprintf(stderr, "cannot start the FTP server\n");
        return 1;
    }
    const QString base = QStringLiteral("ftp://127.0.0.1:%1/").arg(port);
    // This is curl's `--user` form, `user:password`.
    const QString login = QStringLiteral("%1:%2").arg(kUser, kPassword);

    FtpClient client;
    qint64 worstLate_ms = 0;
    // The client connects once and keeps that connection for every round. If it cannot connect,
    // the bench stops.
    if (timed(client, [&](FtpClient::Done d) {
            client.connectTo({QStringLiteral("127.0.0.1:%1").arg(port), kUser, kPassword},
                             std::move(d));
        }) < 0)
        return 1;
    // Our download is on disk before it takes its name (an fsync, then the rename), so
    // curl followed by a sync of its file is timed too.
    double oursGet = 1e9, oursPut = 1e9, curlGet = 1e9, curlGetSync = 1e9, curlPut = 1e9;
    // Each figure keeps the best of all rounds.
    for (int round = 0; round < rounds; ++round) {
        const QString target = local.filePath("download.bin");
        QFile::remove(target);
        // The sync flushes the dirty pages of earlier writes so the next timed run does not pay
        // for them.
        QProcess::execute(QStringLiteral("sync"), {});
        curlGet = std::min(
            curlGet, curlRun({"-s", "-S", "--user", login, "-o", target, base + "source.bin"}));
        QFile::remove(target);
        QProcess::execute(QStringLiteral("sync"), {});
        {
            QElapsedTimer t;
            t.start();
            // The download and the sync of its file run in one shell so the time includes the
            // flush. Only runs where both succeed are counted.
            if (QProcess::execute(
                    QStringLiteral("sh"),
                    {"-c", QStringLiteral("curl -s -S --user '%1' -o '%2' '%3' && sync '%2'")
                               .arg(login, target, base + "source.bin")}) == 0)
                curlGetSync = std::min(curlGetSync, t.elapsed() / 1000.0);
        }
        QFile::remove(target);
        QProcess::execute(QStringLiteral("sync"), {});
        {
            LatenessProbe probe(worstLate_ms);
            // The probe covers only our transfer, so curl's runs do not add to the worst lateness.
            oursGet = std::min(oursGet, timed(client, [&](FtpClient::Done d) {
                                   client.get("/", "source.bin", target, FtpGetMode::New, size,
                                              std::move(d));
                               }));
        }
        // The whole file must be on disk under its final name.
        if (QFileInfo(target).size() != size) {
            std::fprintf(stderr, "download incomplete\n");
            return 1;
        }
        QFile::remove(target);

        // Each run starts with no dirty pages left by the one before.
        QProcess::execute(QStringLiteral("sync"), {});
        // curl and our client upload to different names, so each upload's size can be checked on
        // its own.
        curlPut = std::min(curlPut, curlRun({"-s", "-S", "--user", login, "-T",
                                             local.filePath("upload.bin"), base + "up-curl.bin"}));
        QProcess::execute(QStringLiteral("sync"), {});
        {
            LatenessProbe probe(worstLate_ms);
            oursPut =
                std::min(oursPut, timed(client, [&](FtpClient::Done d) {
                             client.put(local.filePath("upload.bin"), "/", "up-ours.bin",
                                        std::move(d));
                         }));
        }
        // The server writes uploads into `home`, so the size is checked there.
        if (QFileInfo(home.filePath("up-ours.bin")).size() != size) {
            std::fprintf(stderr, "upload incomplete\n");
            return 1;
        }
    }
    client.quit();
    // The server runs `serve_forever`, so it is killed and then reaped.
    server.kill();
    server.waitForFinished();

    // Each ratio is curl's time over ours. For example, curl at 2.0 s and ours at 2.2 s gives
    // 0.91, which still meets a goal of at least 0.9.
    const double mib = double(size) / (1 << 20);
    std::printf("file: %.0f MiB, best of %d rounds\n", mib, rounds);
    std::printf("%-16s %.2f s  %.0f MiB/s\n", "curl download:", curlGet, mib / curlGet);
    std::printf("%-16s %.2f s  %.0f MiB/s\n", "curl + sync:", curlGetSync, mib / curlGetSync);
    std::printf("%-16s %.2f s  %.0f MiB/s\n", "our download:", oursGet, mib / oursGet);
    std::printf("%-16s %.2f s  %.0f MiB/s\n", "curl upload:", curlPut, mib / curlPut);
    std::printf("%-16s %.2f s  %.0f MiB/s\n", "our upload:", oursPut, mib / oursPut);
    std::printf("throughput ratio download ours/curl: %.2f (goal >= 0.9)\n", curlGet / oursGet);
    std::printf("throughput ratio download ours/(curl + sync): %.2f\n", curlGetSync / oursGet);
    std::printf("throughput ratio upload ours/curl: %.2f (goal >= 0.9)\n", curlPut / oursPut);
    std::printf("worst lateness of a 33 ms timer during our transfers: %lld ms (goal <= 20)\n",
                worstLate_ms);
    return 0;
}
