// Copy throughput of FileCopy against `cp` on the same file, with a 33 ms timer running
// as the window's timers do; prints the ratio and how late the timer got.
#include "ui/filecopy.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    const qint64 size = (argc > 1 ? QByteArray(argv[1]).toLongLong() : 1024) * 1024 * 1024; // MiB
    QTemporaryDir dir(argc > 2 ? QString::fromLocal8Bit(argv[2]) + "/zj8-copy-XXXXXX"
                               : QDir::tempPath() + "/zj8-copy-XXXXXX");
    const QString src = dir.filePath("source.bin");
    {
        QFile f(src);
        if (!f.open(QIODevice::WriteOnly))
            return 1;
        QByteArray block(1 << 20, 'z');
        for (qint64 i = 0; i < size / block.size(); ++i) {
            block[int(i % block.size())] = char(i);
            f.write(block);
        }
    }
    std::printf("file: %lld MiB in %s\n", size >> 20, qPrintable(dir.path()));

    // FileCopy makes the copy durable before it takes the target's name, so the fair
    // reference is cp followed by a sync of the copy; plain cp is shown too.
    double bestCp = 1e9, bestCpSync = 1e9, bestOurs = 1e9;
    qint64 worstLateMs = 0;
    for (int round = 0; round < 3; ++round) {
        QFile::remove(dir.filePath("cp.bin"));
        QElapsedTimer t;
        t.start();
        QProcess::execute("cp", {src, dir.filePath("cp.bin")});
        bestCp = std::min(bestCp, t.elapsed() / 1000.0);
        QFile::remove(dir.filePath("cp.bin"));
        QProcess::execute("sync", {});
        t.restart();
        QProcess::execute("sh", {"-c", QString("cp '%1' '%2' && sync '%2'").arg(src, dir.filePath("cp.bin"))});
        bestCpSync = std::min(bestCpSync, t.elapsed() / 1000.0);
        QProcess::execute("sync", {});

        QFile::remove(dir.filePath("ours.bin"));
        zj8::FileCopy copy;
        if (argc > 3)
            copy.setBlockSize(QByteArray(argv[3]).toLongLong() * 1024);
        QTimer timer;
        timer.setInterval(33);
        QElapsedTimer sinceTick;
        sinceTick.start();
        QObject::connect(&timer, &QTimer::timeout, [&] {
            worstLateMs = std::max(worstLateMs, sinceTick.elapsed() - 33);
            sinceTick.restart();
        });
        timer.start();
        t.restart();
        if (!copy.copy(src, dir.filePath("ours.bin"))) {
            std::printf("copy failed: %s\n", qPrintable(copy.errorString()));
            return 1;
        }
        bestOurs = std::min(bestOurs, t.elapsed() / 1000.0);
    }
    const double mib = double(size) / (1 << 20);
    std::printf("cp:        %.2f s  %.0f MiB/s\n", bestCp, mib / bestCp);
    std::printf("cp + sync: %.2f s  %.0f MiB/s\n", bestCpSync, mib / bestCpSync);
    std::printf("FileCopy: %.2f s  %.0f MiB/s\n", bestOurs, mib / bestOurs);
    std::printf("throughput ratio FileCopy/cp: %.2f (goal >= 0.8)\n", bestCp / bestOurs);
    std::printf("throughput ratio FileCopy/(cp + sync): %.2f\n", bestCpSync / bestOurs);
    std::printf("worst timer lateness during copies: %lld ms\n", worstLateMs);
    return 0;
}
