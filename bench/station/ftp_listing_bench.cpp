// The FTP page listing a folder of many entries from a server on loopback: how long the GUI
// thread is held at most (a 5 ms timer's longest gap), the memory the process takes, and the
// time against the curl command line fetching the same listing.
// Usage: bench_ftp_listing [entries, default 200000] [bytes per line, default 50]

#include "station/ftppage.h"
#include "ui/scriptedprompts.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>

using namespace zj8;

namespace {

// A server that answers any LIST with the file it is given.
bool startServer(QProcess& server, const QString& listing, int& port)
{
    // The inline Python server prints its control port on stdout, then serves each control
    // connection on its own daemon thread. USER, PASS, PWD, CWD and TYPE always succeed. EPSV or
    // PASV opens a fresh loopback data socket. LIST or NLST sends the whole listing file over it
    // and closes it, so each listing needs its own EPSV or PASV first.
    server.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral("-c"), QStringLiteral(R"py(
import socket, sys, threading
listing = open(sys.argv[1], "rb").read()
def serve(ctl):
    say = lambda line: ctl.sendall(line.encode() + b"\r\n")
    data = None
    say("220 bench")
    for raw in ctl.makefile("rb"):
        cmd = raw.decode("latin-1").strip().partition(" ")[0].upper()
        if cmd == "USER": say("331 password")
        elif cmd == "PASS": say("230 in")
        elif cmd == "PWD": say('257 "/" is current')
        elif cmd in ("CWD", "TYPE"): say("250 ok")
        elif cmd in ("EPSV", "PASV"):
            data = socket.socket(); data.bind(("127.0.0.1", 0)); data.listen(1)
            port = data.getsockname()[1]
            if cmd == "EPSV": say("229 ok (|||%d|)" % port)
            else: say("227 ok (127,0,0,1,%d,%d)" % (port >> 8, port & 255))
        elif cmd in ("LIST", "NLST"):
            say("150 here")
            conn, _ = data.accept(); conn.sendall(listing); conn.close(); data.close()
            say("226 done")
        elif cmd == "QUIT": say("221 bye"); break
        else: say("502 no")
    ctl.close()
server = socket.socket()
server.bind(("127.0.0.1", 0)); server.listen(5)
print(server.getsockname()[1], flush=True)
while True:
    ctl, _ = server.accept()
    threading.Thread(target=serve, args=(ctl,), daemon=True).start()
)py"),
                                                      listing});
    // The first output the server writes is its port line, so a ready read means the port can be
    // read. It fails after 10 s if Python does not start, or after 20 s if nothing is printed.
    if (!server.waitForStarted(10000) || !server.waitForReadyRead(20000))
        return false;
    // The port is the whole first line. A garbled line reads as 0 and is refused just below.
    port = server.readLine().trimmed().toInt();
    return port > 0;
}

// A line of /proc/self/status, in MiB.
double statusMiB(const char* field)
{
    // Fields read like "VmRSS:     12345 kB". The number in kB divided by 1024 gives MiB. The
    // result is -1 when the file cannot be opened or the field is absent.
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith(field))
            return line.mid(qstrlen(field)).trimmed().split(' ').value(0).toDouble() / 1024;
    }
    return -1;
}

} // namespace

int main(int argc, char** argv)
{
    // Set before QApplication is built, so the page runs without a display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // At least one entry. A zero or non-numeric argument gives 1.
    const int entries = argc > 1 ? std::max(1, atoi(argv[1])) : 200000;
    // The line head takes 36 bytes and the CRLF 2, so 44 leaves 6 bytes, just enough for "clip-0".
    const int lineBytes = argc > 2 ? std::max(44, atoi(argv[2])) : 50;

    QTemporaryDir dir;
    QFile file(dir.filePath(QStringLiteral("listing")));
    if (!file.open(QIODevice::WriteOnly))
        return 1;
    // Line bytes are head + name + padding + CRLF. At the default 50 bytes, "clip-7" gets 50 - 2 -
    // 36 - 6 = 6 x's. Names longer than the room get no padding, and their lines run past the
    // asked size.
    const QByteArray head = "-rw-r--r-- 1 o g 12345 Mar  5  2016 ";
    for (int i = 0; i < entries; ++i) {
        QByteArray name = "clip-" + QByteArray::number(i);
        name += QByteArray(std::max<qsizetype>(0, lineBytes - 2 - head.size() - name.size()), 'x');
        file.write(head + name + "\r\n");
    }
    // Read while the file is still open. This is the byte count reported at the end.
    const qint64 bytes = file.size();
    file.close();
    QProcess server;
    int port = 0;
    if (!startServer(server, file.fileName(), port)) {
        std::fprintf(stderr, "cannot start the server\n");
        return 1;
    }

    StationState state;
    ScriptedPrompts prompts;
    FtpPage page(state, prompts, {});
    page.show();
    {
        // The nested loop turns the asynchronous connect into a blocking step. The server accepts
        // any user and password.
        QEventLoop loop;
        bool ok = false;
        page.client().connectTo({QStringLiteral("127.0.0.1:%1").arg(port), "b", "b"},
                                [&](const FtpReply& r) {
                                    ok = r.ok;
                                    loop.quit();
                                });
        loop.exec();
        if (!ok)
            return 1;
    }
    // The baseline is taken after the login, so the memory difference counts only what the
    // listings add.
    const double before = statusMiB("VmRSS:");

    // The GUI thread's longest hold: the longest gap between ticks of a 5 ms timer.
    qint64 longest = 0;
    QElapsedTimer sinceTick;
    QTimer tick;
    tick.setInterval(5);
    // restart() returns the time since the previous tick and restarts the clock. The largest gap
    // is the longest time the event loop could not run the timer.
    QObject::connect(&tick, &QTimer::timeout,
                     [&] { longest = std::max(longest, sinceTick.restart()); });
    double best = 1e9;
    const int rounds = 3; // each listing after the first also replaces the one before
    for (int round = 0; round < rounds; ++round) {
        QEventLoop loop;
        bool ok = false;
        QElapsedTimer t;
        t.start();
        // Started together with the round, so a hold before the first tick is also counted.
        sinceTick.start();
        tick.start();
        page.ChageDir("/", [&](bool listed) {
            ok = listed;
            loop.quit();
        });
        loop.exec();
        // The rows are drawn too.
        QTimer::singleShot(50, &loop, &QEventLoop::quit);
        loop.exec();
        tick.stop();
        // The span from the last tick to the stop is counted too, so a hold at the very end is not
        // lost.
        longest = std::max(longest, sinceTick.elapsed());
        // The page must hold exactly as many rows as lines were written. On failure, the text of
        // the last prompt shown is printed.
        if (!ok || page.directoryListing().size() != entries) {
            std::fprintf(stderr, "listing failed: %s\n",
                         prompts.asked().isEmpty() ? "" : qPrintable(prompts.asked().last().text));
            return 1;
        }
        // The 50 ms drawing pause is removed, and the fastest of the three rounds is kept.
        best = std::min(best, (t.elapsed() - 50) / 1000.0);
    }
    // VmHWM is the process's peak resident size so far, taken over all rounds.
    const double peak = statusMiB("VmHWM:");

    double curl = 1e9;
    for (int round = 0; round < rounds; ++round) {
        QElapsedTimer t;
        t.start();
        // curl fetches the same directory with the same login. Silent mode still reports errors,
        // and the data goes to /dev/null. A non-zero exit ends the run.
        if (QProcess::execute(QStringLiteral("curl"),
                              {"-s", "-S", "-o", "/dev/null", "--user", "b:b",
                               QStringLiteral("ftp://127.0.0.1:%1/").arg(port)}) != 0)
            return 1;
        curl = std::min(curl, t.elapsed() / 1000.0);
    }
    server.kill();
    server.waitForFinished();

    std::printf("listing: %d entries, %.1f MiB, best of %d rounds\n", entries,
                double(bytes) / (1 << 20), rounds);
    std::printf("%-28s %.2f s\n", "curl, listing to /dev/null:", curl);
    std::printf("%-28s %.2f s\n", "page, listed and shown:", best);
    std::printf("time ratio page/curl: %.2f\n", best / curl);
    std::printf("longest hold of the GUI thread: %lld ms (goal <= 50)\n", longest);
    std::printf("memory: %.0f MiB before the listings, peak %.0f MiB, %.0f MiB more (goal: a "
                "few hundred at most)\n",
                before, peak, peak - before);
    return 0;
}
