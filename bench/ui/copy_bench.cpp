// Copy throughput of FileCopy against `cp` on the same file, with a 33 ms timer running
// as the window's timers do; prints the ratio and how late the timer got.
#include "ui/filecopy.h"

#include "bench/copyreference.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    const qint64 size = (argc > 1 ? QByteArray(argv[1]).toLongLong() : 1024) * 1024 * 1024; // MiB
    QTemporaryDir dir(argc > 2 ? QString::fromLocal8Bit(argv[2]) + "/zj8-copy-XXXXXX"
                               : QDir::tempPath() + "/zj8-copy-XXXXXX");
    const QString src = dir.filePath("source.bin");
    if (!writeSourceFile(src, size))
        return 1;
    std::printf("file: %lld MiB in %s\n", size >> 20, qPrintable(dir.path()));

    CopyReference reference;
    double bestOurs = 1e9;
    qint64 worstLateMs = 0;
    for (int round = 0; round < 3; ++round) {
        reference.measure(src, dir.filePath("cp.bin"));

        QFile::remove(dir.filePath("ours.bin"));
        zj8::FileCopy copy;
        if (argc > 3)
            copy.setBlockSize(QByteArray(argv[3]).toLongLong() * 1024);
        LatenessProbe lateness(worstLateMs);
        QElapsedTimer t;
        t.start();
        if (!copy.copy(src, dir.filePath("ours.bin"))) {
            std::printf("copy failed: %s\n", qPrintable(copy.errorString()));
            return 1;
        }
        bestOurs = std::min(bestOurs, t.elapsed() / 1000.0);
    }
    printCopyReport("FileCopy", size, reference, bestOurs, worstLateMs);
    return 0;
}
