// The answers the grid paints its colours from: looked up off the GUI thread, kept, and
// looked up again when old.

#include "station/fileexistscache.h"

#include <QDir>
#include <QFile>
#include <QSemaphore>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <atomic>

using namespace zj8;

Q_DECLARE_METATYPE(FileExistsCache::State)

class TestFileExistsCache : public QObject {
    Q_OBJECT

  private slots:
    void init() {
        QVERIFY(dir_.isValid());
        QFile file(dir_.filePath(QStringLiteral("clip.avi")));
        QVERIFY(file.open(QIODevice::WriteOnly));
        QVERIFY(QDir(dir_.path()).mkpath(QStringLiteral("folder.avi")));
    }

    void answersArriveFromTheDisk_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<FileExistsCache::State>("state");
        QTest::newRow("file") << "clip.avi" << FileExistsCache::State::Present;
        QTest::newRow("missing") << "gone.avi" << FileExistsCache::State::Missing;
        QTest::newRow("folder of that name") << "folder.avi" << FileExistsCache::State::Missing;
        QTest::newRow("folder missing") << "nowhere/clip.avi" << FileExistsCache::State::Missing;
    }
    // Unknown at first (nothing waits on the disk), then the disk's answer.
    void answersArriveFromTheDisk() {
        QFETCH(QString, name);
        QFETCH(FileExistsCache::State, state);
        FileExistsCache cache;
        QSignalSpy changed(&cache, &FileExistsCache::changed);
        const QString path = dir_.filePath(name);
        QCOMPARE(cache.state(path), FileExistsCache::State::Unknown);
        QVERIFY(changed.wait(5000));
        QCOMPARE(cache.state(path), state);
    }

    // Storage that does not answer (an unreachable share) holds up no caller, and a path
    // asked for again and again while its lookup waits is looked up once.
    void stalledStorageHoldsNobodyUp() {
        QSemaphore release;
        std::atomic<int> lookups{0};
        FileExistsCache cache(nullptr, [&](const QString&) {
            ++lookups;
            release.acquire();
            return true;
        });
        QSignalSpy changed(&cache, &FileExistsCache::changed);
        for (int i = 0; i < 100; ++i)
            QCOMPARE(cache.state(QStringLiteral("/srv/share/a.avi")),
                     FileExistsCache::State::Unknown);
        QTRY_COMPARE(lookups.load(), 1);
        release.release(1);
        QVERIFY(changed.wait(5000));
        QCOMPARE(cache.state(QStringLiteral("/srv/share/a.avi")), FileExistsCache::State::Present);
        QCOMPARE(lookups.load(), 1);
        release.release(100); // nothing else may still wait when the cache goes
    }

    // A file removed after it was seen: the old answer keeps painting (no flicker) until the
    // lookup that a refresh or its age starts brings the new one.
    void oldAnswersAreLookedUpAgain_data() {
        QTest::addColumn<bool>("refresh");
        QTest::newRow("list refreshed") << true;
        QTest::newRow("answer grown old") << false;
    }
    void oldAnswersAreLookedUpAgain() {
        QFETCH(bool, refresh);
        const int maxAge_ms = refresh ? 60000 : 200;
        FileExistsCache cache(nullptr, {}, maxAge_ms);
        QSignalSpy changed(&cache, &FileExistsCache::changed);
        const QString path = dir_.filePath(QStringLiteral("clip.avi"));
        cache.state(path);
        QVERIFY(changed.wait(5000));
        QCOMPARE(cache.state(path), FileExistsCache::State::Present);
        QVERIFY(QFile::remove(path));
        if (refresh)
            cache.invalidate();
        else
            QTest::qWait(maxAge_ms + 50);
        QCOMPARE(cache.state(path), FileExistsCache::State::Present);
        QVERIFY(changed.wait(5000));
        QCOMPARE(cache.state(path), FileExistsCache::State::Missing);
    }

  private:
    QTemporaryDir dir_;
};

QTEST_MAIN(TestFileExistsCache)
#include "tst_fileexistscache.moc"
