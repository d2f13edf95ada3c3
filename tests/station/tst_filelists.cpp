// Ingest and storage file lists: probe on click, copy, delete, folder choice.

#include "station/frmprincipal.h"
#include "station/ftppage.h"
#include "station/inventariopage.h"

#include "inventoryfixture.h"
#include "ui/filecopy.h"

#include <QCheckBox>
#include <QFileSystemModel>
#include <QProgressBar>
#include <QPushButton>
#include <QStatusBar>
#include <QTabWidget>
#include <QToolButton>
#include <QTreeView>
#include <QtTest>

using namespace zj8;

using Kind = ScriptedPrompts::Kind;

// Each test gets a new window from init and loses it in cleanup, so tags, selections and folder
// contents never carry over between tests; media_ lives for the whole run and holds the one
// generated clip that tests copy into the lists' folders.
class TestFileLists : public QObject {
    Q_OBJECT

  private slots:
    // The clip is made once per run; tests that need a file the probe can read copy it from here
    // instead of making it again.
    void initTestCase() {
        QVERIFY(media_.isValid());
        InventoryFixture::makeMedia(media_.filePath("clip.avi"));
    }
    // Shows the window and turns the setup tabs to the inventory page, so the lists and buttons
    // the tests click are on the page that is showing.
    void init() {
        fx_ = std::make_unique<InventoryFixture>();
        fx_->show();
        ctl<QTabWidget>(*fx_->w, "PageControlSetup")
            ->setCurrentWidget(ctl<QWidget>(*fx_->w, "TabInventario"));
    }
    // Drops the window after each test so the next init starts from a new one.
    void cleanup() { fx_.reset(); }

    void listsShowTheirFolders() {
        TFrmPrincipal& w = *fx_->w;
        QCOMPARE(ctl<zj8::FileListBox>(w, "FileListBoxIngest")->directory(), fx_->ingest);
        QCOMPARE(ctl<zj8::FileListBox>(w, "FileListBoxStorage")->directory(), fx_->storage);
        QCOMPARE(ctl<QPushButton>(w, "BtLocalDefault")->text(),
                 QStringLiteral("Local Ingest default"));
        // With nothing selected yet, the delete button starts off.
        QVERIFY(!ctl<QPushButton>(w, "BtDeletar")->isEnabled());
        // The folder tree follows the list.
        auto* folders =
            static_cast<QFileSystemModel*>(ctl<QTreeView>(w, "DirectoryListBox1")->model());
        // The tree's current index resolves to the ingest folder, so the tree is already in step
        // with the ingest list at start.
        QCOMPARE(folders->filePath(ctl<QTreeView>(w, "DirectoryListBox1")->currentIndex()),
                 fx_->ingest);
    }

    // A click on a file probes it and flags the list; a click beside the files clears.
    void clickOnIngestFile() {
        TFrmPrincipal& w = *fx_->w;
        QVERIFY(QFile::copy(media_.filePath("clip.avi"), fx_->ingest + "/clip.avi"));
        // The storage flag is raised first so the test can see the ingest click take it away:
        // after a click only the clicked list holds the flag.
        ctl<zj8::FileListBox>(w, "FileListBoxStorage")->setTag(1);
        InventoryFixture::clickFile(ctl<zj8::FileListBox>(w, "FileListBoxIngest"), "clip.avi");

        // An ingest click also makes the file the player's current file, unlike a storage click.
        QCOMPARE(w.state().g_CurrentFile, fx_->ingest + "/clip.avi");
        QVERIFY(ctl<QStatusBar>(w, "StatusBar")->currentMessage().startsWith("Formato: "));
        // The status bar shows exactly the text the probe stored in g_FileInfoText, not just one
        // starting with the same word.
        QCOMPARE(ctl<QStatusBar>(w, "StatusBar")->currentMessage(), w.state().g_FileInfoText);
        QVERIFY(ctl<QPushButton>(w, "BtDeletar")->isEnabled());
        QCOMPARE(tagOf(ctl<QPushButton>(w, "BtPlay")), 1);
        QCOMPARE(ctl<zj8::FileListBox>(w, "FileListBoxIngest")->tag(), 1);
        QCOMPARE(ctl<zj8::FileListBox>(w, "FileListBoxStorage")->tag(), 0);

        // A click beside the files undoes all of the click above: selection, current file, delete
        // button and flag.
        InventoryFixture::clickEmptyPart(ctl<zj8::FileListBox>(w, "FileListBoxIngest"));
        QVERIFY(ctl<zj8::FileListBox>(w, "FileListBoxIngest")->fileName().isEmpty());
        QVERIFY(w.state().g_CurrentFile.isEmpty());
        QVERIFY(!ctl<QPushButton>(w, "BtDeletar")->isEnabled());
        QCOMPARE(ctl<zj8::FileListBox>(w, "FileListBoxIngest")->tag(), 0);
        QVERIFY(fx_->prompts.asked().isEmpty());
    }

    // A storage click flags the storage list and probes, but leaves the player's file.
    void clickOnStorageFile() {
        TFrmPrincipal& w = *fx_->w;
        QVERIFY(QFile::copy(media_.filePath("clip.avi"), fx_->storage + "/guardado.avi"));
        // A path that exists nowhere, set only to see that the storage click leaves it untouched.
        w.state().g_CurrentFile = "/tocando.avi";
        // Raised so the storage click can be seen to clear it.
        ctl<zj8::FileListBox>(w, "FileListBoxIngest")->setTag(1);
        InventoryFixture::clickFile(ctl<zj8::FileListBox>(w, "FileListBoxStorage"), "guardado.avi");
        QCOMPARE(ctl<zj8::FileListBox>(w, "FileListBoxIngest")->tag(), 0);
        QCOMPARE(ctl<zj8::FileListBox>(w, "FileListBoxStorage")->tag(), 1);
        QCOMPARE(w.state().g_CurrentFile, QStringLiteral("/tocando.avi"));
        QVERIFY(ctl<QStatusBar>(w, "StatusBar")->currentMessage().startsWith("Formato: "));
    }

    // None of the size texts matches the real size (3 MiB + 123 = 3145851 bytes): empty, far too
    // small, not a number, far too large, so the bar's maximum can only come right if it is taken
    // from the source file.
    void copy_data() {
        QTest::addColumn<bool>("fromIngest");
        QTest::addColumn<bool>("targetExists");
        QTest::addColumn<QString>("sizeText"); // what the last probe left
        QTest::newRow("ingest to storage") << true << false << "";
        QTest::newRow("storage to ingest") << false << false << "12";
        QTest::newRow("overwrites, stale size text") << true << true << "abc";
        QTest::newRow("storage overwrites ingest") << false << true << "99999999999";
    }
    // Both ways, overwriting without a question, date kept, progress counted in bytes up
    // to the source's real size whatever size text the last probe left.
    void copy() {
        QFETCH(bool, fromIngest);
        QFETCH(bool, targetExists);
        QFETCH(QString, sizeText);
        TFrmPrincipal& w = *fx_->w;
        const QString from = fromIngest ? fx_->ingest : fx_->storage;
        const QString to = fromIngest ? fx_->storage : fx_->ingest;
        // 3145851 bytes, each byte set to i * 7 cut to a char, so the bytes vary and a block
        // written in the wrong place fails the comparison below.
        QByteArray data(3 * 1024 * 1024 + 123, '\0');
        for (int i = 0; i < data.size(); ++i)
            data[i] = char(i * 7);
        InventoryFixture::writeFile(from + "/fonte.mxf", data);
        // Set through an open file because QFile::setFileTime needs one; Append keeps the
        // contents, and the scope closes the file before the copy starts.
        const QDateTime stamp(QDate(2015, 3, 9), QTime(10, 20, 30));
        {
            QFile f(from + "/fonte.mxf");
            QVERIFY(f.open(QIODevice::Append));
            QVERIFY(f.setFileTime(stamp, QFileDevice::FileModificationTime));
        }
        // The old target holds different bytes, so the comparison below proves it was replaced,
        // and the empty prompt list that no question was asked.
        if (targetExists)
            InventoryFixture::writeFile(to + "/fonte.mxf", "antigo");

        FileListBox* source = fromIngest ? ctl<zj8::FileListBox>(w, "FileListBoxIngest")
                                         : ctl<zj8::FileListBox>(w, "FileListBoxStorage");
        InventoryFixture::clickFile(source, "fonte.mxf");
        // Set after the click, because the probe the click runs writes its own size text.
        w.state().g_FileSizeText = sizeText;
        // With 256 KiB blocks, 3145851 bytes make 12 full blocks and one of 123 bytes, 13 in all,
        // which is why at least 12 progress steps are expected.
        ctl<zj8::FileCopy>(w, "VrCopyFile")->setBlockSize(256 * 1024);
        QList<QPair<int, int>> steps; // bar position and maximum at each block
        // Records the bar's value and maximum each time a block is reported, as the bar shows them
        // at that moment.
        connect(ctl<zj8::FileCopy>(w, "VrCopyFile"), &FileCopy::progress, this, [&] {
            steps.append({ctl<QProgressBar>(w, "ProgressCopy")->value(),
                          ctl<QProgressBar>(w, "ProgressCopy")->maximum()});
        });
        QTest::mouseClick(fromIngest ? ctl<QToolButton>(w, "BtCopyFromIngest")
                                     : ctl<QToolButton>(w, "BtCopyFromStorage"),
                          Qt::LeftButton);
        // Both copy buttons are off while a copy runs, so the ingest button coming back on marks
        // the end in either direction; up to 60 s are allowed.
        QTRY_VERIFY_WITH_TIMEOUT(ctl<QToolButton>(w, "BtCopyFromIngest")->isEnabled(), 60000);

        QFile copied(to + "/fonte.mxf");
        QVERIFY(copied.open(QIODevice::ReadOnly));
        QCOMPARE(copied.readAll(), data);
        QCOMPARE(QFileInfo(copied).lastModified(), stamp);
        QVERIFY(steps.size() >= 12);
        // Every step's maximum is the file's byte count, whatever size text was left.
        for (const auto& step : steps)
            QCOMPARE(step.second, int(data.size()));
        // The last step reaches the full size; once the copy is done the bar is back at 0.
        QCOMPARE(steps.back().first, int(data.size()));
        QCOMPARE(ctl<QProgressBar>(w, "ProgressCopy")->value(), 0);
        QVERIFY(ctl<zj8::FileListBox>(w, "FileListBoxIngest")->fileName().isEmpty());
        QVERIFY(ctl<zj8::FileListBox>(w, "FileListBoxStorage")->fileName().isEmpty());
        QVERIFY(fx_->prompts.asked().isEmpty());
        // The target list shows the new file only some time after the copy, so this is retried
        // until it does.
        QTRY_VERIFY(
            InventoryFixture::filesShown(fromIngest ? ctl<zj8::FileListBox>(w, "FileListBoxStorage")
                                                    : ctl<zj8::FileListBox>(w, "FileListBoxIngest"))
                .contains("fonte.mxf"));
    }

    // The messages are matched as parts of the error text, not as the whole of it.
    void copyFailure_data() {
        QTest::addColumn<bool>("selectFirst"); // else nothing is selected
        QTest::addColumn<QString>("message");
        QTest::newRow("no selection") << false << "Nenhum arquivo selecionado para copiar.";
        QTest::newRow("source gone") << true << "não existe";
    }
    // A failed copy says why, still runs the after-copy step and leaves the target as it
    // was.
    void copyFailure() {
        QFETCH(bool, selectFirst);
        QFETCH(QString, message);
        TFrmPrincipal& w = *fx_->w;
        // Both folders hold a.avi with different contents, so any write to the target would show
        // in its bytes.
        InventoryFixture::writeFile(fx_->ingest + "/a.avi", "novo");
        InventoryFixture::writeFile(fx_->storage + "/a.avi", "antigo");
        if (selectFirst) {
            InventoryFixture::clickFile(ctl<zj8::FileListBox>(w, "FileListBoxIngest"), "a.avi");
            // Removed after the click, so the selection names a file that no longer exists.
            QVERIFY(QFile::remove(fx_->ingest + "/a.avi"));
        }
        QSignalSpy after(ctl<zj8::FileCopy>(w, "VrCopyFile"), &FileCopy::afterCopy);
        QTest::mouseClick(ctl<QToolButton>(w, "BtCopyFromIngest"), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(ctl<QToolButton>(w, "BtCopyFromIngest")->isEnabled(), 60000);

        // The after-copy signal comes once even though nothing was copied.
        QCOMPARE(after.size(), 1);
        const auto errors = fx_->prompts.asked(Kind::Confirm);
        QCOMPARE(errors.size(), 1);
        QCOMPARE(errors.front().icon, Icon::Error);
        // On failure the actual text is printed, to show what the error said.
        QVERIFY2(errors.front().text.contains(message), qPrintable(errors.front().text));
        QFile kept(fx_->storage + "/a.avi");
        QVERIFY(kept.open(QIODevice::ReadOnly));
        QCOMPARE(kept.readAll(), QByteArray("antigo"));
        // Storage holds nothing but the old file: no partial copy is left beside it.
        QCOMPARE(QDir(fx_->storage).entryList(QDir::Files), QStringList{"a.avi"});
        QCOMPARE(ctl<QProgressBar>(w, "ProgressCopy")->value(), 0);
        QVERIFY(ctl<zj8::FileListBox>(w, "FileListBoxIngest")->fileName().isEmpty());
    }

    // While a copy runs both copy buttons are off: a second click starts nothing, and the
    // one copy ends whole.
    void secondCopyClickWhileCopying() {
        TFrmPrincipal& w = *fx_->w;
        // 32 MiB keeps the copy running long enough for the clicks below; every 4096th byte holds
        // its block number cut to a char, so blocks differ.
        QByteArray data(32 * 1024 * 1024, '\0');
        for (int i = 0; i < data.size(); i += 4096)
            data[i] = char(i / 4096);
        InventoryFixture::writeFile(fx_->ingest + "/grande.mxf", data);
        InventoryFixture::clickFile(ctl<zj8::FileListBox>(w, "FileListBoxIngest"), "grande.mxf");
        QSignalSpy after(ctl<zj8::FileCopy>(w, "VrCopyFile"), &FileCopy::afterCopy);
        auto* fromIngest = ctl<QToolButton>(w, "BtCopyFromIngest");
        auto* fromStorage = ctl<QToolButton>(w, "BtCopyFromStorage");

        QTest::mouseClick(fromIngest, Qt::LeftButton);
        // Both buttons are already off when the click returns, while the copy is still running.
        QVERIFY(!fromIngest->isEnabled());
        QVERIFY(!fromStorage->isEnabled());
        // A click on a disabled button emits nothing, so this one starts nothing.
        QTest::mouseClick(fromIngest, Qt::LeftButton);
        // The direct call gets past the disabled button; it too must leave the running copy alone
        // and start no second one.
        w.inventory()
            .BtCopyFromIngestClick(); // even called directly, no copy starts inside the first
        QTRY_VERIFY_WITH_TIMEOUT(fromIngest->isEnabled(), 60000);
        QVERIFY(fromStorage->isEnabled());

        // One afterCopy signal: one copy ran, and its target holds the whole file.
        QCOMPARE(after.size(), 1);
        QFile copied(fx_->storage + "/grande.mxf");
        QVERIFY(copied.open(QIODevice::ReadOnly));
        QCOMPARE(copied.readAll(), data);
        QCOMPARE(ctl<QProgressBar>(w, "ProgressCopy")->value(), 0);
        QVERIFY(fx_->prompts.asked().isEmpty());
    }

    // Sizes beyond what the bar's int holds are shown in coarser steps.
    void progressBeyondTwoGiB() {
        TFrmPrincipal& w = *fx_->w;
        // 5 GiB + 17 = 5368709137 bytes, more than the 2147483647 an int holds, so the bar cannot
        // count single bytes.
        const qint64 size = 5LL * 1024 * 1024 * 1024 + 17;
        // Called directly, without a copy, to drive the bar alone.
        w.inventory().VrCopyFileBeforeOpen(size);
        // The maximum stays above 2^30, so the coarser steps still leave fine movement.
        QVERIFY(ctl<QProgressBar>(w, "ProgressCopy")->maximum() > 1 << 30);
        w.inventory().VrCopyFileProgress(size / 2);
        // Whatever step is used, halfway lands exactly on half the maximum and the full size on
        // the maximum.
        QCOMPARE(ctl<QProgressBar>(w, "ProgressCopy")->value(),
                 ctl<QProgressBar>(w, "ProgressCopy")->maximum() / 2);
        w.inventory().VrCopyFileProgress(size);
        QCOMPARE(ctl<QProgressBar>(w, "ProgressCopy")->value(),
                 ctl<QProgressBar>(w, "ProgressCopy")->maximum());
    }

    // Only two rows delete: each button with the last click on its own list.
    void deleteButtons_data() {
        QTest::addColumn<bool>("ingestButton"); // "Deletar arquivo" under the ingest list
        QTest::addColumn<bool>("clickIngest");  // the last click was on the ingest list
        QTest::addColumn<bool>("ingestGone");
        QTest::addColumn<bool>("storageGone");
        QTest::newRow("ingest button, ingest file") << true << true << true << false;
        QTest::newRow("ingest button after a storage click") << true << false << false << false;
        QTest::newRow("storage button, storage file") << false << false << false << true;
        QTest::newRow("storage button after an ingest click") << false << true << false << false;
    }
    // Each button deletes only when its own list holds the selection, without a question;
    // both lists end up unselected and unflagged.
    void deleteButtons() {
        QFETCH(bool, ingestButton);
        QFETCH(bool, clickIngest);
        QFETCH(bool, ingestGone);
        QFETCH(bool, storageGone);
        TFrmPrincipal& w = *fx_->w;
        InventoryFixture::writeFile(fx_->ingest + "/i.avi", "i");
        InventoryFixture::writeFile(fx_->storage + "/s.avi", "s");
        // Both lists get a click; the optional third one makes the ingest list the last clicked
        // and so the flag holder.
        InventoryFixture::clickFile(ctl<zj8::FileListBox>(w, "FileListBoxIngest"), "i.avi");
        InventoryFixture::clickFile(ctl<zj8::FileListBox>(w, "FileListBoxStorage"), "s.avi");
        if (clickIngest)
            InventoryFixture::clickFile(ctl<zj8::FileListBox>(w, "FileListBoxIngest"), "i.avi");
        // BtDeletarIngest is the button under the ingest list, BtDeletarArquivo the storage one.
        QTest::mouseClick(ingestButton ? ctl<QPushButton>(w, "BtDeletarIngest")
                                       : ctl<QPushButton>(w, "BtDeletarArquivo"),
                          Qt::LeftButton);

        QCOMPARE(!QFile::exists(fx_->ingest + "/i.avi"), ingestGone);
        QCOMPARE(!QFile::exists(fx_->storage + "/s.avi"), storageGone);
        QCOMPARE(ctl<zj8::FileListBox>(w, "FileListBoxIngest")->tag(), 0);
        QCOMPARE(ctl<zj8::FileListBox>(w, "FileListBoxStorage")->tag(), 0);
        QVERIFY(ctl<zj8::FileListBox>(w, "FileListBoxIngest")->fileName().isEmpty());
        QVERIFY(ctl<zj8::FileListBox>(w, "FileListBoxStorage")->fileName().isEmpty());
        QVERIFY(fx_->prompts.asked(Kind::Confirm).isEmpty());
        // The list drops the deleted name only later, so this is retried.
        if (ingestGone)
            QTRY_VERIFY(!InventoryFixture::filesShown(ctl<zj8::FileListBox>(w, "FileListBoxIngest"))
                             .contains("i.avi"));
        if (storageGone)
            QTRY_VERIFY(
                !InventoryFixture::filesShown(ctl<zj8::FileListBox>(w, "FileListBoxStorage"))
                     .contains("s.avi"));
    }

    void deleteWithQuestion_data() {
        QTest::addColumn<int>("answer");
        QTest::addColumn<bool>("gone");
        // Kept as an int column and turned back into an Answer when queued.
        QTest::newRow("yes") << int(Answer::Yes) << true;
        QTest::newRow("no") << int(Answer::No) << false;
    }
    // "Deletar" on the FTP page asks about the selected ingest file.
    void deleteWithQuestion() {
        QFETCH(int, answer);
        QFETCH(bool, gone);
        TFrmPrincipal& w = *fx_->w;
        // Puts the FTP page in front, where BtDeletar is.
        ctl<QTabWidget>(w, "PCCopiaArquivo")->setCurrentWidget(ctl<QWidget>(w, "TabFtp"));
        InventoryFixture::writeFile(fx_->ingest + "/i.avi", "i");
        InventoryFixture::clickFile(ctl<zj8::FileListBox>(w, "FileListBoxIngest"), "i.avi");
        // The scripted answer is queued before the click that asks.
        fx_->prompts.answer(Answer(answer));
        QTest::mouseClick(ctl<QPushButton>(w, "BtDeletar"), Qt::LeftButton);

        const auto asked = fx_->prompts.asked(Kind::Confirm);
        QCOMPARE(asked.size(), 1);
        // The question names the file that goes.
        QCOMPARE(asked.front().text, "Tem certeza que quer deletar o arquivo ? \n" +
                                         QDir::toNativeSeparators(fx_->ingest + "/i.avi"));
        QCOMPARE(asked.front().buttons, Buttons::YesNo);
        QCOMPARE(!QFile::exists(fx_->ingest + "/i.avi"), gone);
        // The button is off afterwards whether the answer was yes or no.
        QVERIFY(!ctl<QPushButton>(w, "BtDeletar")->isEnabled());
    }

    // Without the ingest list's flag the button does nothing at all.
    void deleteWithoutIngestSelection() {
        TFrmPrincipal& w = *fx_->w;
        InventoryFixture::writeFile(fx_->ingest + "/i.avi", "i");
        InventoryFixture::writeFile(fx_->storage + "/s.avi", "s");
        InventoryFixture::clickFile(ctl<zj8::FileListBox>(w, "FileListBoxIngest"), "i.avi");
        // The storage click takes the flag from the ingest list, while BtDeletar stays on from the
        // ingest click.
        InventoryFixture::clickFile(ctl<zj8::FileListBox>(w, "FileListBoxStorage"), "s.avi");
        QVERIFY(ctl<QPushButton>(w, "BtDeletar")->isEnabled());
        // Called directly; with the flag gone it neither asks nor deletes, and it leaves the
        // button on.
        w.inventory().ftp().BtDeletarClick();
        QVERIFY(fx_->prompts.asked().isEmpty());
        QVERIFY(QFile::exists(fx_->ingest + "/i.avi"));
        QVERIFY(ctl<QPushButton>(w, "BtDeletar")->isEnabled());
    }

    // Browsing elsewhere in the folder tree marks the list remote; the button comes back.
    void localIngestRemoto() {
        TFrmPrincipal& w = *fx_->w;
        QVERIFY(QDir().mkpath(fx_->ingest + "/outra"));
        InventoryFixture::writeFile(fx_->ingest + "/outra/x.avi", "x");
        auto* folders =
            static_cast<QFileSystemModel*>(ctl<QTreeView>(w, "DirectoryListBox1")->model());
        // Choosing a subfolder in the tree moves the ingest list there and switches the caption to
        // "remoto".
        ctl<QTreeView>(w, "DirectoryListBox1")
            ->setCurrentIndex(folders->index(fx_->ingest + "/outra"));
        QCOMPARE(ctl<zj8::FileListBox>(w, "FileListBoxIngest")->directory(),
                 fx_->ingest + "/outra");
        QCOMPARE(ctl<QPushButton>(w, "BtLocalDefault")->text(),
                 QStringLiteral("Local Ingest remoto"));
        // The list fills only some time after the folder changes, so this is retried.
        QTRY_COMPARE(InventoryFixture::filesShown(ctl<zj8::FileListBox>(w, "FileListBoxIngest")),
                     QStringList{"x.avi"});

        // Back on the ingest folder through the tree: the caption stays as it was.
        ctl<QTreeView>(w, "DirectoryListBox1")->setCurrentIndex(folders->index(fx_->ingest));
        // Going back through the tree changes the folder but not the caption.
        QCOMPARE(ctl<zj8::FileListBox>(w, "FileListBoxIngest")->directory(), fx_->ingest);
        QCOMPARE(ctl<QPushButton>(w, "BtLocalDefault")->text(),
                 QStringLiteral("Local Ingest remoto"));

        ctl<QTreeView>(w, "DirectoryListBox1")
            ->setCurrentIndex(folders->index(fx_->ingest + "/outra"));
        // The button brings list and tree back to the ingest folder; its caption then reads
        // "Default" with a capital D, unlike the start-up "default".
        QTest::mouseClick(ctl<QPushButton>(w, "BtLocalDefault"), Qt::LeftButton);
        QCOMPARE(ctl<QPushButton>(w, "BtLocalDefault")->text(),
                 QStringLiteral("Local Ingest Default"));
        QCOMPARE(ctl<zj8::FileListBox>(w, "FileListBoxIngest")->directory(), fx_->ingest);
        QCOMPARE(folders->filePath(ctl<QTreeView>(w, "DirectoryListBox1")->currentIndex()),
                 fx_->ingest);
    }

    // Each click toggles the box, and the value read back under "ler"/"interrogar" follows it: "1"
    // after the first click, "0" after the second.
    void interrogarWritesItsSetting() {
        TFrmPrincipal& w = *fx_->w;
        QTest::mouseClick(ctl<QCheckBox>(w, "ChKInterrogar"), Qt::LeftButton);
        QCOMPARE(leGravaRegistro("ler", "interrogar", "x"), QStringLiteral("1"));
        QTest::mouseClick(ctl<QCheckBox>(w, "ChKInterrogar"), Qt::LeftButton);
        QCOMPARE(leGravaRegistro("ler", "interrogar", "x"), QStringLiteral("0"));
    }

  private:
    QTemporaryDir media_;
    // Made in init and dropped in cleanup, one per test.
    std::unique_ptr<InventoryFixture> fx_;
};

QTEST_MAIN(TestFileLists)
#include "tst_filelists.moc"
