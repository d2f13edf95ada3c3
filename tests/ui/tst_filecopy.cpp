/*
 * Checks FileCopy and progressScaleFor. FileCopy copies a source file to a target path in blocks
 * and emits beforeOpen with the size, progress with the bytes copied so far after each block, and
 * afterCopy with the outcome. The tests use both the blocking copy and start, which returns while
 * the copy goes on, with isRunning telling when it ends. The helpers write and read whole files,
 * and pattern gives contents in which a block placed at the wrong offset shows up in a comparison.
 */
#include "ui/filecopy.h"

#include <QDateTime>
#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

using namespace zj8;

namespace {

QByteArray pattern(qint64 size)
{
    QByteArray data(size, Qt::Uninitialized);
    for (qint64 i = 0; i < size; ++i)
        data[i] = char((i * 131) % 251);
    return data;
}

void writeFile(const QString& path, const QByteArray& data)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    QCOMPARE(f.write(data), qint64(data.size()));
}

QByteArray readFile(const QString& path)
{
    QFile f(path);
    // A missing or unreadable file reads as empty, which never equals the non-empty contents the
    // tests expect.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

class TestFileCopy : public QObject {
    Q_OBJECT

private slots:
    // The source is 300 KiB plus 17 bytes and the blocks are 64 KiB. That is four whole blocks
    // (256 KiB) and a 44 KiB plus 17 byte rest, hence five progress signals, the last reporting
    // the full size.
    void copiesWithProgressAndDate()
    {
        QTemporaryDir dir;
        const QString src = dir.filePath("clip.avi"), dst = dir.filePath("out/clip.avi");
        QDir().mkpath(dir.filePath("out"));
        const QByteArray data = pattern(300 * 1024 + 17);
        writeFile(src, data);
        // The target's modification time is later compared in whole seconds.
        const QDateTime stamp = QDateTime::currentDateTime().addDays(-3).addMSecs(-500);
        {
            QFile f(src);
            // Opened in append mode so that setFileTime has an open handle without truncating the
            // data.
            QVERIFY(f.open(QIODevice::Append));
            QVERIFY(f.setFileTime(stamp, QFileDevice::FileModificationTime));
        }

        FileCopy copy;
        copy.setBlockSize(64 * 1024);
        QSignalSpy before(&copy, &FileCopy::beforeOpen);
        QSignalSpy progress(&copy, &FileCopy::progress);
        QSignalSpy after(&copy, &FileCopy::afterCopy);
        QVERIFY2(copy.copy(src, dst), qPrintable(copy.errorString()));

        QCOMPARE(readFile(dst), data);
        QCOMPARE(before.count(), 1);
        QCOMPARE(before.at(0).at(0).toLongLong(), qint64(data.size()));
        QCOMPARE(progress.count(), 5); // four whole blocks and the rest
        QCOMPARE(progress.last().at(0).toLongLong(), qint64(data.size()));
        QCOMPARE(after.count(), 1);
        QCOMPARE(after.at(0).at(0).toBool(), true);
        QCOMPARE(QFileInfo(dst).lastModified().toSecsSinceEpoch(), stamp.toSecsSinceEpoch());
    }

    void overwritesExistingTarget()
    {
        QTemporaryDir dir;
        const QString src = dir.filePath("a.mxf"), dst = dir.filePath("b.mxf");
        writeFile(src, "new contents");
        // The target starts longer than the source, so a copy that did not truncate it would leave
        // its tail behind.
        writeFile(dst, "an older and longer file that must be replaced entirely");
        FileCopy copy;
        QVERIFY(copy.copy(src, dst));
        QCOMPARE(readFile(dst), QByteArray("new contents"));
    }

    void failuresReportAndStillRunAfterCopy_data()
    {
        QTest::addColumn<QString>("source");
        QTest::addColumn<bool>("beforeOpenFires");
        // An empty source path stands for no file chosen. In every row beforeOpen stays silent,
        // afterCopy fires once with false and the existing target keeps its contents.
        QTest::newRow("no selection") << "" << false;
        QTest::newRow("missing source") << "missing.avi" << false;
        QTest::newRow("source is a folder") << "folder" << false;
    }
    void failuresReportAndStillRunAfterCopy()
    {
        QFETCH(QString, source);
        QFETCH(bool, beforeOpenFires);
        QTemporaryDir dir;
        QDir().mkpath(dir.filePath("folder"));
        const QString src = source.isEmpty() ? QString() : dir.filePath(source);
        const QString dst = dir.filePath("target.avi");
        writeFile(dst, "kept");

        FileCopy copy;
        QSignalSpy before(&copy, &FileCopy::beforeOpen);
        QSignalSpy after(&copy, &FileCopy::afterCopy);
        QVERIFY(!copy.copy(src, dst));
        QVERIFY(!copy.errorString().isEmpty());
        QCOMPARE(before.count(), beforeOpenFires ? 1 : 0);
        QCOMPARE(after.count(), 1);
        QCOMPARE(after.at(0).at(0).toBool(), false);
        QCOMPARE(readFile(dst), QByteArray("kept"));
    }

    void targetFolderMissingLeavesNothing()
    {
        QTemporaryDir dir;
        const QString src = dir.filePath("a.avi");
        writeFile(src, pattern(4096));
        FileCopy copy;
        // The target's folder does not exist; the copy must fail and create nothing there.
        QVERIFY(!copy.copy(src, dir.filePath("nowhere/a.avi")));
        QVERIFY(!QFile::exists(dir.filePath("nowhere/a.avi")));
    }

    void copyOntoItselfIsRefused()
    {
        QTemporaryDir dir;
        const QString src = dir.filePath("a.avi");
        writeFile(src, "precious");
        FileCopy copy;
        // The two paths differ only by a ./ component, so the strings differ while the file is the
        // same. The copy must fail and leave the source as it was.
        QVERIFY(!copy.copy(src, dir.filePath("./a.avi")));
        QCOMPARE(readFile(src), QByteArray("precious"));
    }

    // A full disk must not leave a half-written file under the target's name.
    void diskFullLeavesNoPartialTarget()
    {
        QTemporaryDir dir;
        const QString mountPoint = dir.filePath("small");
        QDir().mkpath(mountPoint);
        // Mounting needs privileges, so where mount fails the test is skipped rather than failed.
        // The 256k file system cannot hold the 1 MiB source.
        if (QProcess::execute("mount", {"-t", "tmpfs", "-o", "size=256k", "tmpfs", mountPoint}) != 0)
            QSKIP("cannot mount a small file system here");
        // The scope guard unmounts on every exit, including a failed check below.
        const auto unmount = qScopeGuard([&] { QProcess::execute("umount", {mountPoint}); });

        const QString src = dir.filePath("big.avi");
        writeFile(src, pattern(1024 * 1024));
        FileCopy copy;
        QVERIFY(!copy.copy(src, mountPoint + "/big.avi"));
        QVERIFY(copy.errorString().contains("big.avi"));
        QVERIFY(!QFile::exists(mountPoint + "/big.avi"));
        // No other file, hidden or not, may remain on the small file system either.
        QCOMPARE(QDir(mountPoint).entryList(QDir::Files | QDir::Hidden).size(), 0);
    }

    void timersFireDuringCopy()
    {
        QTemporaryDir dir;
        const QString src = dir.filePath("a.avi");
        // 64 MiB in 64 KiB blocks gives 1024 progress signals, each slowed by 200 µs. The copy
        // then lasts long enough for a 1 ms timer to fire if the event loop runs.
        writeFile(src, pattern(64 * 1024 * 1024));
        FileCopy copy;
        copy.setBlockSize(64 * 1024);
        int ticks = 0;
        QTimer timer;
        timer.setInterval(1);
        connect(&timer, &QTimer::timeout, [&] { ++ticks; });
        timer.start();
        // A slow progress consumer stands in for a slow disk.
        connect(&copy, &FileCopy::progress, [](qint64) { QThread::usleep(200); });
        QSignalSpy after(&copy, &FileCopy::afterCopy);
        QVERIFY(copy.start(src, dir.filePath("b.avi")));
        QVERIFY(copy.isRunning());
        // A second start while the first copy runs must be refused and must create no file.
        QVERIFY(!copy.start(src, dir.filePath("c.avi"))); // one copy at a time
        // Allows up to 120 seconds for the copy to finish.
        QTRY_VERIFY_WITH_TIMEOUT(!copy.isRunning(), 120000);
        QTRY_COMPARE(after.size(), 1);
        QCOMPARE(after.front().front().toBool(), true);
        QCOMPARE(QFileInfo(dir.filePath("b.avi")).size(), qint64(64 * 1024 * 1024));
        QVERIFY(!QFile::exists(dir.filePath("c.avi")));
        QVERIFY2(ticks > 0, "the event loop never ran during the copy");
    }

    void progressScale_data()
    {
        QTest::addColumn<qint64>("total");
        QTest::addColumn<int>("maximum");
        // Totals up to INT_MAX map one to one. 2 GiB is halved to 2^30, and 10 GiB (10·2^30) is
        // divided by 8 to 10·2^27.
        QTest::newRow("empty") << qint64(0) << 0;
        QTest::newRow("small") << qint64(1000) << 1000;
        QTest::newRow("int max") << qint64(INT_MAX) << INT_MAX;
        QTest::newRow("2 GiB") << (qint64(1) << 31) << (1 << 30);
        QTest::newRow("10 GiB") << (qint64(10) << 30) << (10 << 27);
    }
    void progressScale()
    {
        QFETCH(qint64, total);
        QFETCH(int, maximum);
        const ProgressScale scale = progressScaleFor(total);
        QCOMPARE(scale.maximum, maximum);
        QCOMPARE(scale.position(total), maximum);
        // The position of half the total must stay within the range too.
        QVERIFY(scale.position(total / 2) <= maximum);
    }
};

// No widgets are used, so a QCoreApplication-based main suffices.
QTEST_GUILESS_MAIN(TestFileCopy)
#include "tst_filecopy.moc"
