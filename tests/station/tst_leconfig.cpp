// First showing and the settings load of the main window.

#include "station/frmprincipal.h"

#include "catalogue/catalogueschema.h"
#include "catalogue/funcoes.h"
#include "setup/frmsetup.h"
#include "stationfixture.h"
#include "ui/datagrid.h"
#include "ui/filelistbox.h"
#include "ui/lamp.h"
#include "ui/spinedit.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QtTest>

#include <unistd.h>

using namespace zj8;

class TestLeconfig : public QObject {
    Q_OBJECT

  private slots:
    void init() {
        fx_ = std::make_unique<StationFixture>();
        // The station's own data folder, private to the test.
        previousData_ = qgetenv("XDG_DATA_HOME");
        qputenv("XDG_DATA_HOME", (fx_->root.path() + "/data").toLocal8Bit());
    }
    void cleanup() {
        fx_.reset();
        qputenv("XDG_DATA_HOME", previousData_);
    }

    // Nothing stored: empty texts, folders on the program's file system, boxes off.
    void defaults() {
        auto w = fx_->window();
        w->leconfig();
        const StationState& s = w->state();
        for (const QString* text : {&s.g_RecVideoBitRate, &s.g_RecAudioBitRate, &s.g_CodecParams,
                                    &s.g_Server1, &s.g_Login1, &s.g_Server3})
            QVERIFY(text->isEmpty());
        QCOMPARE(s.g_StorageDir, stationStorageFolder());
        QCOMPARE(s.g_IngestDir, stationStorageFolder() + QStringLiteral("/Ingest"));
        QCOMPARE(ctl<QLabel>(*w, "LabelStorage")->text(), s.g_StorageDir);
        QVERIFY(!ctl<QCheckBox>(*w, "ChKInterrogar")->isChecked());
        QVERIFY(!ctl<QCheckBox>(*w, "checkBoxAudio")->isChecked());
        QVERIFY(!ctl<QCheckBox>(*w, "checkBoxAudioPlay")->isChecked());
        QCOMPARE(ctl<zj8::SpinEdit>(*w, "numericDelayQuality")->text(), QStringLiteral("100"));
        // In memory only: nothing written, nothing created.
        QVERIFY(!QFile::exists(fx_->home.settingsFile()) ||
                !QSettings(fx_->home.settingsFile(), QSettings::IniFormat).contains("storage"));
    }

    void texts_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("value");
        QTest::newRow("RecVideoBitRate") << "RecVideoBitRate"
                                         << "5M";
        QTest::newRow("RecAudioBitRate") << "RecAudioBitRate"
                                         << "192k";
        QTest::newRow("Parametros_Codec") << "Parametros_Codec"
                                          << "format='avi' video::codec='mpeg2video'";
        QTest::newRow("server1") << "server1"
                                 << "ftp.example.net";
        QTest::newRow("login2") << "login2"
                                << "operador";
        QTest::newRow("pass3") << "pass3"
                               << "s3cr3t";
    }
    void texts() {
        QFETCH(QString, name);
        QFETCH(QString, value);
        StationFixture::store(name, value);
        auto w = fx_->window();
        w->leconfig();
        const StationState& s = w->state();
        const QMap<QString, QString> read{{"RecVideoBitRate", s.g_RecVideoBitRate},
                                          {"RecAudioBitRate", s.g_RecAudioBitRate},
                                          {"Parametros_Codec", s.g_CodecParams},
                                          {"server1", s.g_Server1},
                                          {"login2", s.g_Login2}};
        // A password stays in the credential store, read when a transfer needs it.
        if (name.startsWith(QLatin1String("pass")))
            QCOMPARE(leGravaRegistro(QStringLiteral("ler"), name), value);
        else
            QCOMPARE(read.value(name), value);
    }

    void folders_data() {
        QTest::addColumn<QString>("storage"); // relative to the test root; "-" not stored
        QTest::addColumn<QString>("ingest");
        QTest::addColumn<bool>("storageFallback");
        QTest::addColumn<bool>("ingestFallback");
        QTest::newRow("both exist") << "st"
                                    << "st/in" << false << false;
        QTest::newRow("trailing separators") << "st/"
                                             << "st/in/" << false << false;
        QTest::newRow("missing folders") << "gone"
                                         << "gone/in" << true << true;
        QTest::newRow("not stored") << "-"
                                    << "-" << true << true;
        QTest::newRow("storage only") << "st"
                                      << "-" << false << true;
    }
    // Existing folders are taken as stored (storage without its trailing separator) and
    // shown by the lists; missing ones fall back in memory to the station's own data
    // folder, and the lists keep their folder. The setup dialog's folder choices start
    // where the settings load points.
    void folders() {
        QFETCH(QString, storage);
        QFETCH(QString, ingest);
        QFETCH(bool, storageFallback);
        QFETCH(bool, ingestFallback);
        const QString base = fx_->root.path() + '/';
        QVERIFY(QDir().mkpath(base + "st/in"));
        QVERIFY(QDir().mkpath(base + "earlier"));
        if (storage != "-")
            StationFixture::store("storage", base + storage);
        if (ingest != "-")
            StationFixture::store("ingest", base + ingest);

        auto w = fx_->window();
        ctl<zj8::FileListBox>(*w, "FileListBoxStorage")->setDirectory(base + "earlier");
        ctl<zj8::FileListBox>(*w, "FileListBoxIngest")->setDirectory(base + "earlier");
        w->leconfig();
        const StationState& s = w->state();
        const QString own = stationStorageFolder();

        const QString storageDir = storageFallback ? own : base + "st";
        QCOMPARE(s.g_StorageDir, storageDir);
        QCOMPARE(ctl<QLabel>(*w, "LabelStorage")->text(), storageDir);
        QCOMPARE(s.g_IngestDir, ingestFallback ? own + "/Ingest" : base + ingest);
        QCOMPARE(ctl<zj8::FileListBox>(*w, "FileListBoxStorage")->directory(),
                 storageFallback ? base + "earlier" : base + "st");
        QCOMPARE(ctl<zj8::FileListBox>(*w, "FileListBoxIngest")->directory(),
                 ingestFallback ? base + "earlier" : base + "st/in");
        QVERIFY(!QFileInfo::exists(base + "gone"));

        TFrmSetup setup(w->state(), fx_->prompts, fx_->dm.get(), w.get());
        setup.setAttribute(Qt::WA_DontShowOnScreen);
        setup.show();
        fx_->prompts.choosePath(std::nullopt);
        fx_->prompts.choosePath(std::nullopt);
        QTest::mouseClick(ctl<QPushButton>(setup, "BtIngest"), Qt::LeftButton);
        QTest::mouseClick(ctl<QPushButton>(setup, "BtStorage"), Qt::LeftButton);
        const auto asked = fx_->prompts.asked(ScriptedPrompts::Kind::Folder);
        QCOMPARE(asked.size(), 2);
        QCOMPARE(QDir::cleanPath(asked[0].startDir), QDir::cleanPath(s.g_IngestDir));
        QCOMPARE(QDir::cleanPath(asked[1].startDir), QDir::cleanPath(s.g_StorageDir));
    }

    void switches_data() {
        QTest::addColumn<QString>("value");
        QTest::addColumn<bool>("checked");
        QTest::newRow("0") << "0" << false;
        QTest::newRow("1") << "1" << true;
        QTest::newRow("-1") << "-1" << true;
        QTest::newRow("7") << "7" << true;
    }
    // Each box's handler runs when its state changes, and not again on the same value.
    void switches() {
        QFETCH(QString, value);
        QFETCH(bool, checked);
        for (const char* name : {"interrogar", "PreviewAudioIngest", "PreviewAudioPlayer"})
            StationFixture::store(name, value);
        auto w = fx_->window();
        QSignalSpy interrogar(ctl<QCheckBox>(*w, "ChKInterrogar"), &QCheckBox::toggled);
        QSignalSpy audio(ctl<QCheckBox>(*w, "checkBoxAudio"), &QCheckBox::toggled);
        QSignalSpy audioPlay(ctl<QCheckBox>(*w, "checkBoxAudioPlay"), &QCheckBox::toggled);
        w->leconfig();
        w->leconfig();
        for (QCheckBox* box :
             {ctl<QCheckBox>(*w, "ChKInterrogar"), ctl<QCheckBox>(*w, "checkBoxAudio")})
            QCOMPARE(box->isChecked(), checked);
        for (QSignalSpy* spy : {&interrogar, &audio})
            QCOMPARE(spy->size(), checked ? 1 : 0);
        // The live box's handler stores the player's box, still off, before the player's
        // value is read: the player's audio preview starts off whatever was stored.
        QVERIFY(!ctl<QCheckBox>(*w, "checkBoxAudioPlay")->isChecked());
        QCOMPARE(audioPlay.size(), 0);
    }

    void delayQuality_data() {
        QTest::addColumn<QString>("stored"); // "-": not stored
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("changes");
        QTest::newRow("default") << "-"
                                 << "100" << 0;
        QTest::newRow("100") << "100"
                             << "100" << 0;
        QTest::newRow("50") << "50"
                            << "50" << 1;
    }
    void delayQuality() {
        QFETCH(QString, stored);
        QFETCH(QString, text);
        QFETCH(int, changes);
        if (stored != "-")
            StationFixture::store("delay_quality", stored);
        auto w = fx_->window();
        QSignalSpy spy(ctl<zj8::SpinEdit>(*w, "numericDelayQuality"), &SpinEdit::editTextChanged);
        w->leconfig();
        QCOMPARE(ctl<zj8::SpinEdit>(*w, "numericDelayQuality")->text(), text);
        QCOMPARE(spy.size(), changes);
    }

    // A switch that is no switch stops the reading there; at the first showing it is
    // reported and the later steps of the showing do not run.
    void badSwitchEndsShowing() {
        StationFixture::store("server3", "ftp3");
        StationFixture::store("PreviewAudioIngest", "sim");
        StationFixture::store("PreviewAudioPlayer", "1");
        auto w = fx_->window();
        w->show();
        QCOMPARE(w->state().g_Server3, QStringLiteral("ftp3"));
        QVERIFY(!ctl<QCheckBox>(*w, "checkBoxAudio")->isChecked());
        QVERIFY(!ctl<QCheckBox>(*w, "checkBoxAudioPlay")->isChecked());
        const auto errors = fx_->prompts.asked(ScriptedPrompts::Kind::Confirm);
        QCOMPARE(errors.size(), 1);
        QCOMPARE(errors.front().icon, Icon::Error);
        QCOMPARE(ctl<QComboBox>(*w, "COmboSource")->count(), 0);
        QVERIFY(fx_->prompts.asked(ScriptedPrompts::Kind::Inform).isEmpty());
        QVERIFY(fx_->modalTitles.isEmpty());
        QVERIFY(w->isVisible());
    }

    // Sources for streaming in the engine's order without "PlayConfig"; then the
    // catalogue, which is missing here: its message names the path, then the setup dialog.
    void firstShowing() {
        auto w = fx_->window();
        w->show();
        QStringList sources;
        for (int i = 0; i < ctl<QComboBox>(*w, "COmboSource")->count(); ++i)
            sources << ctl<QComboBox>(*w, "COmboSource")->itemText(i);
        QCOMPARE(sources, (QStringList{"Select", "Ingest Live", "Video Player"}));
        QCOMPARE(ctl<QComboBox>(*w, "COmboSource")->currentIndex(), 0);

        const auto informs = fx_->prompts.asked(ScriptedPrompts::Kind::Inform);
        QCOMPARE(informs.size(), 1);
        QCOMPARE(informs.front().text,
                 QStringLiteral(" Não foi possível conectar com o banco \r\n") + fx_->programDir() +
                     QStringLiteral("orvane.mdb\r\n") +
                     QStringLiteral(" configure o caminho do banco de dados "));
        QCOMPARE(fx_->modalTitles, QStringList{"Setup do sistema Zoravel-J8"});
        QCOMPARE(w->state().g_DatabasePath, fx_->programDir() + QStringLiteral("orvane.mdb"));
    }

    // A catalogue that cannot be written (the file, or the folder it is in, where SQLite
    // keeps its journal) is connected, and the operator is told at once that it can only be
    // read. Root writes any file: ctest runs this again as an unprivileged user.
    void writeProtectedCatalogueIsNamedAtStartUp_data() {
        QTest::addColumn<bool>("folder");
        QTest::newRow("file protected") << false;
        QTest::newRow("folder protected") << true;
    }
    void writeProtectedCatalogueIsNamedAtStartUp() {
        if (::geteuid() == 0)
            QSKIP("root may write a write-protected file");
        QFETCH(bool, folder);
        const QString dir = fx_->root.path() + "/catalogo";
        QVERIFY(QDir().mkpath(dir));
        const QString path = folder ? dir + "/orvane.mdb" : fx_->programDir() + "orvane.mdb";
        createCatalogue(path);
        if (folder)
            StationFixture::store(QStringLiteral("database"), path);
        const auto unprotect = qScopeGuard([&] {
            QFile::setPermissions(dir, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        });
        if (folder)
            QVERIFY(QFile::setPermissions(dir, QFile::ReadOwner | QFile::ExeOwner));
        else
            QVERIFY(QFile::setPermissions(path,
                                          QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther));
        auto w = fx_->window();
        w->show();
        QVERIFY(fx_->dm->FDConnection1.connected());
        QVERIFY(fx_->dm->FDConnection1.readOnly());
        const auto informs = fx_->prompts.asked(ScriptedPrompts::Kind::Inform);
        QCOMPARE(informs.size(), 1);
        QCOMPARE(informs.front().text, readOnlyCatalogueText(path));
        QVERIFY(fx_->modalTitles.isEmpty());
        QVERIFY(fx_->dm->sql_clips_pesquisa.isActive());
    }

    // With a catalogue in place the queries open and no message or dialog comes.
    void catalogueConnects_data() {
        QTest::addColumn<bool>("stored"); // the path stored as "database", else the default
        QTest::newRow("default beside the program") << false;
        QTest::newRow("stored path") << true;
    }
    void catalogueConnects() {
        QFETCH(bool, stored);
        const QString path =
            stored ? fx_->root.path() + "/outro/catalogo.db" : fx_->programDir() + "orvane.mdb";
        QVERIFY(QDir().mkpath(QFileInfo(path).path()));
        createCatalogue(path);
        if (stored)
            StationFixture::store("database", path);
        auto w = fx_->window();
        w->show();
        QVERIFY(fx_->prompts.asked().isEmpty());
        QVERIFY(fx_->modalTitles.isEmpty());
        QCOMPARE(w->state().g_DatabasePath, path);
        QVERIFY(fx_->dm->FDConnection1.connected());
        for (Dataset* d : {&fx_->dm->Sql_Clips, &fx_->dm->sql_tipos, &fx_->dm->sql_clips_pesquisa,
                           &fx_->dm->sql_clientes, &fx_->dm->sql_usuarios})
            QVERIFY(d->isActive());
        QVERIFY(!fx_->dm->sql_log.isActive());
    }

    void gridColumns_data() {
        QTest::addColumn<QSize>("screen");
        QTest::addColumn<bool>("designWidths");
        QTest::newRow("1600x900") << QSize(1600, 900) << true;
        QTest::newRow("1600x1200") << QSize(1600, 1200) << true;
        QTest::newRow("1920x1080") << QSize(1920, 1080) << false;
    }
    // On screens of other widths the grid's free width is shared evenly by the columns;
    // at 1600 they keep their design widths.
    void gridColumns() {
        QFETCH(QSize, screen);
        QFETCH(bool, designWidths);
        createCatalogue(fx_->programDir() + "orvane.mdb");
        auto w = fx_->window(screen);
        w->show();
        const QList<int> design{65, 32, 44, 194, 168, 61};
        QList<int> widths;
        for (int c = 0; c < 6; ++c)
            widths << ctl<zj8::DataGrid>(*w, "DBGrid1")->columnWidth(c);
        if (designWidths) {
            QCOMPARE(widths, design);
            return;
        }
        // Every column got the same share of the free width.
        const int extra = widths[0] - design[0];
        QVERIFY(extra > 0);
        int total = 0;
        for (int c = 0; c < 6; ++c) {
            QCOMPARE(widths[c] - design[c], extra);
            total += widths[c];
        }
        QVERIFY(total <= ctl<zj8::DataGrid>(*w, "DBGrid1")->clientWidth());
    }

    // The live source takes the configuration saved beside the program.
    void captureConfigurationLoaded() {
        {
            auto engine = Engine::create();
            auto live = engine->create("MLive");
            auto format = query<IMFormat>(live);
            M_VID_PROPS video{};
            format->FormatVideoGetByIndex(eMFT_Input, 3, video);
            format->FormatVideoSet(eMFT_Input, video);
            query<IMPersist>(live)->PersistSaveToFile(
                "", (fx_->programDir() + "capture_card.xml").toStdString(), "");
        }
        auto w = fx_->window();
        w->show();
        int index = -1;
        M_VID_PROPS video{};
        w->state().g_LiveFormat->FormatVideoGet(eMFT_Input, video, &index);
        QCOMPARE(index, 3);
    }

    // After the setup dialog, however it closes, the settings are read again.
    void setupRereadsSettings() {
        auto w = fx_->window();
        w->leconfig();
        const QString storage = fx_->root.path() + "/novo";
        QVERIFY(QDir().mkpath(storage));
        StationFixture::store("storage", storage + '/');
        StationFixture::store("interrogar", "1");
        w->Setup1Click();
        QCOMPARE(fx_->modalTitles, QStringList{"Setup do sistema Zoravel-J8"});
        QCOMPARE(ctl<QLabel>(*w, "LabelStorage")->text(), storage);
        QCOMPARE(ctl<zj8::FileListBox>(*w, "FileListBoxStorage")->directory(), storage);
        QVERIFY(ctl<QCheckBox>(*w, "ChKInterrogar")->isChecked());
    }

    void clock() {
        auto w = fx_->window();
        const bool lit = ctl<zj8::Lamp>(*w, "LedPlay")->isLit();
        w->TimerAgendaTimer();
        QVERIFY(QRegularExpression("^\\d{1,2}:\\d\\d:\\d\\d")
                    .match(ctl<QLabel>(*w, "horatual")->text())
                    .hasMatch());
        QCOMPARE(ctl<zj8::Lamp>(*w, "LedPlay")->isLit(), !lit);
        w->TimerAgendaTimer();
        QCOMPARE(ctl<zj8::Lamp>(*w, "LedPlay")->isLit(), lit);
    }

    // A close asked for by the program closes the live source; "Sair" ends the loop
    // without that step.
    void closing() {
        auto w = fx_->window();
        auto live = query<IMObject>(w->state().g_LiveDevice);
        QTimer::singleShot(0, w.get(), [&] { w->Sair1Click(); });
        QCOMPARE(QApplication::exec(), 0);
        QVERIFY(live->ObjectStateGet() != eMS_Closed);

        w->show();
        QTimer::singleShot(0, w.get(), [&] { w->close(); });
        QCOMPARE(QApplication::exec(), 0);
        QCOMPARE(live->ObjectStateGet(), eMS_Closed);
    }

  private:
    std::unique_ptr<StationFixture> fx_;
    QByteArray previousData_;
};

QTEST_MAIN(TestLeconfig)
#include "tst_leconfig.moc"
