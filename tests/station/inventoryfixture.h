#pragma once

#include "../catalogue/cataloguefixture.h"
#include "stationfixture.h"
#include "ui/filelistbox.h"

#include <QFile>
#include <QFileSystemModel>
#include <QProcess>
#include <QtTest>

// A shown main window over a fresh catalogue, with an ingest and a storage folder of its
// own, and a way to click the files of its lists as the operator would.
struct InventoryFixture : StationFixture {
    QString ingest = root.path() + QStringLiteral("/ingest");
    QString storage = root.path() + QStringLiteral("/storage");
    CatalogueFixture catalogue;
    std::unique_ptr<zj8::TFrmPrincipal> w;

    InventoryFixture()
    {
        QDir().mkpath(ingest);
        QDir().mkpath(storage);
        store(QStringLiteral("ingest"), ingest);
        store(QStringLiteral("storage"), storage);
        store(QStringLiteral("database"), catalogue.path());
    }

    // Catalogue rows or settings go in first, then the window shows and connects.
    void show()
    {
        w = window();
        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w.get()));
    }

    static void writeFile(const QString& path, const QByteArray& data)
    {
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        QCOMPARE(f.write(data), qint64(data.size()));
    }

    // A one-second picture-and-sound clip, 320×240, made by ffmpeg.
    static void makeMedia(const QString& path)
    {
        QProcess ffmpeg;
        ffmpeg.start(QStringLiteral(ZJ8_FFMPEG),
                     {"-v", "error", "-y", "-f", "lavfi", "-i", "testsrc=size=320x240:rate=25",
                      "-f", "lavfi", "-i", "sine=frequency=440", "-t", "1", "-c:v", "mpeg4",
                      "-c:a", "mp3", "-shortest", path});
        QVERIFY(ffmpeg.waitForFinished(60000));
        QCOMPARE(ffmpeg.exitCode(), 0);
    }

    static QStringList filesShown(zj8::FileListBox* list)
    {
        QStringList names;
        const QModelIndex root = list->rootIndex();
        for (int row = 0; row < list->fileModel()->rowCount(root); ++row)
            names << list->fileModel()->fileName(list->fileModel()->index(row, 0, root));
        names.sort();
        return names;
    }

    // Clicks the file `name` of `list`; the list reads its folder in the background.
    static void clickFile(zj8::FileListBox* list, const QString& name)
    {
        QTRY_VERIFY(filesShown(list).contains(name));
        const QModelIndex index = list->fileModel()->index(list->directory() + '/' + name);
        list->scrollTo(index);
        const QRect rect = list->visualRect(index);
        QVERIFY(rect.isValid());
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, rect.center());
        QCOMPARE(list->fileName(), list->directory() + '/' + name);
    }

    // Clicks below the last file of `list`.
    static void clickEmptyPart(zj8::FileListBox* list)
    {
        const QPoint below(4, list->viewport()->height() - 4);
        QVERIFY(!list->indexAt(below).isValid());
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, below);
    }
};
