// Recording the live test signal into catalogued clips, through the main window.

#include "station/clipcodes.h"
#include "station/frmprincipal.h"
#include "station/inforepair.h"
#include "station/vulevel.h"
#include "setup/frmsetup.h"

#include "clipsfixture.h"
#include "portugueselocale.h"
#include "ui/datagrid.h"
#include "ui/datanavigator.h"
#include "ui/levelmeter.h"

#include <QCheckBox>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QHeaderView>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QSqlQuery>
#include <QStatusBar>
#include <QStorageInfo>
#include <QTabBar>
#include <QTimer>
#include <QToolButton>
#include <QtTest>

#include <cerrno>
#include <clocale>
#include <cstring>

using namespace zj8;

namespace {

// What ffprobe, an independent reader, finds in a file: duration and picture size.
struct Probed {
    double duration_s = -1;
    int width = 0;
    int height = 0;
};

Probed ffprobe(const QString& path) {
    QProcess p;
    p.start(QStringLiteral(ZJ8_FFPROBE),
            {"-v", "error", "-select_streams", "v:0", "-show_entries",
             "format=duration:stream=width,height", "-of", "json", path});
    Probed result;
    if (!p.waitForFinished(60000) || p.exitCode() != 0)
        return result;
    const QJsonDocument doc = QJsonDocument::fromJson(p.readAllStandardOutput());
    result.duration_s = doc["format"].toObject()["duration"].toString().toDouble();
    const QJsonObject stream = doc["streams"][0].toObject();
    result.width = stream["width"].toInt();
    result.height = stream["height"].toInt();
    return result;
}

// The seconds after " Dur: " in a clip's INFO; -1 without them.
double durationIn(const QString& info) {
    const int at = info.indexOf(QStringLiteral(" Dur: "));
    return at < 0 ? -1 : info.mid(at + 6).section(QLatin1Char(' '), 0, 0).toDouble();
}

// As a crash left it a while ago: not written to for a minute.
void settle(const QString& path) {
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadWrite));
    QVERIFY(file.setFileTime(QDateTime::currentDateTime().addSecs(-60),
                             QFileDevice::FileModificationTime));
}

QString classOf(int width, int height) {
    const int pixels = width * height;
    return pixels < 307200 ? "LR" : pixels < 349920 ? "SD" : pixels < 921600 ? "ND" : "HD";
}

} // namespace

class TestRecording : public QObject {
    Q_OBJECT

  private slots:
    // The type "CC" has the ingest folder, written in capitals; "VH" another one.
    void init() {
        fx_ = std::make_unique<ClipsFixture>();
        fx_->addType("CC", fx_->ingest.toUpper());
        fx_->addType("VH", "/outra/pasta");
    }
    void cleanup() { fx_.reset(); }

    // The main road: REC makes a clip at once, STOP leaves a file that holds what was
    // recorded and a row that describes it.
    void recordThreeSeconds() {
        fx_->show();
        TFrmPrincipal& w = *fx_->w;
        fx_->verifyIdle();

        QTest::mouseClick(ctl<QPushButton>(w, "BtRec"), Qt::LeftButton);
        QElapsedTimer recording;
        recording.start();
        QVERIFY(fx_->station.prompts.asked().isEmpty());
        const QString file = fx_->fileOf("00000001");
        QCOMPARE(ctl<QLineEdit>(w, "EdCodigo")->text(), QStringLiteral("00000001"));
        QCOMPARE(w.state().g_RecFile, file);
        fx_->verifyRecording();

        QCOMPARE(fx_->clipCount(), 1);
        QCOMPARE(fx_->column("00000001", "TITULO").toString(),
                 QStringLiteral("video capturado código 00000001"));
        QCOMPARE(fx_->column("00000001", "TIPO").toString(), QStringLiteral("CC"));
        QCOMPARE(fx_->column("00000001", "ARQUIVO").toString(), file);
        QCOMPARE(fx_->column("00000001", "CUE_IN").toDouble(), 0.0);
        QCOMPARE(fx_->column("00000001", "CUE_OUT").toDouble(), 0.0);
        QVERIFY(fx_->column("00000001", "INFO").toString().isEmpty());
        // The grid shows it at once.
        QCOMPARE(fx_->station.dm->sql_clips_pesquisa.recordCount(), 1);
        QCOMPARE(fx_->station.dm->sql_clips_pesquisaCODIGO.asString(), QStringLiteral("00000001"));

        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(file).size() > 0, 10000);
        QTRY_VERIFY(ctl<zj8::LevelMeter>(w, "VUIngest")->position() > 0);
        QTest::qWait(3000);
        // A busy machine may take seconds to show the first level: the file holds the time
        // from REC to STOP.
        const double recorded = recording.elapsed() / 1000.0;
        QTest::mouseClick(ctl<QPushButton>(w, "BtStopRec"), Qt::LeftButton);
        fx_->verifyIdle();
        QVERIFY(ctl<QLineEdit>(w, "EdCodigo")->text().isEmpty());
        QVERIFY(ctl<QLabel>(w, "LabelTempoIngest")->text() != QStringLiteral("00:00:00:00"));

        const Probed probed = ffprobe(file);
        QVERIFY2(
            probed.duration_s > 2.0 && probed.duration_s < recorded + 0.5,
            qPrintable(QString::number(probed.duration_s) + " after " + QString::number(recorded)));
        const QString info = fx_->column("00000001", "INFO").toString();
        QVERIFY2(info.startsWith("Formato: avi "), qPrintable(info));
        QVERIFY2(
            info.contains(QStringLiteral(" Tamanho: %1X%2 ").arg(probed.width).arg(probed.height)),
            qPrintable(info));
        QCOMPARE(fx_->column("00000001", "FORMATO").toString(),
                 classOf(probed.width, probed.height));
        QVERIFY(fx_->station.prompts.asked().isEmpty());

        // STOP emptied the code box, so the next REC allocates the next code.
        QTest::mouseClick(ctl<QPushButton>(w, "BtRec"), Qt::LeftButton);
        QCOMPARE(ctl<QLineEdit>(w, "EdCodigo")->text(), QStringLiteral("00000002"));
        QTRY_VERIFY(w.engine().m_pProps->PropsGet("stat::frames") != "0");
        QTest::mouseClick(ctl<QPushButton>(w, "BtStopRec"), Qt::LeftButton);
        QCOMPARE(fx_->clipCount(), 2);
    }

    // Over more clips than a page, the grid shows the whole list with the cursor's row in
    // view after each step that reopens or moves the list: REC (which goes to the list's last
    // row), STOP, a delete from the clip editor's navigator, a search and "Todos".
    void gridShowsEveryClip() {
        fx_->catalogue.addNumberedClips(400);
        // Described already: the start-up repair has nothing to write.
        fx_->catalogue.exec(QStringLiteral("update clips set INFO = 'Formato: avi'"));
        fx_->show();
        TFrmPrincipal& w = *fx_->w;
        Dataset& list = fx_->station.dm->sql_clips_pesquisa;
        auto* grid = ctl<DataGrid>(w, "DBGrid1");
        const auto verifyGrid = [&](int rows, const QString& code) {
            // The rows the view itself holds, not only what its model would answer.
            QTRY_COMPARE(grid->verticalHeader()->count(), rows);
            QCOMPARE(grid->model()->rowCount(), rows);
            QCOMPARE(list.loadedRecordCount(), rows);
            QCOMPARE(grid->currentIndex().row(), list.recNo() - 1);
            QCOMPARE(fx_->station.dm->sql_clips_pesquisaCODIGO.asString(), code);
            QCOMPARE(grid->model()->index(list.recNo() - 1, 0).data().toString(), code);
            QVERIFY(grid->viewport()->rect().intersects(grid->visualRect(grid->currentIndex())));
        };

        QTest::mouseClick(ctl<QPushButton>(w, "BtRec"), Qt::LeftButton);
        fx_->verifyRecording();
        verifyGrid(401, QStringLiteral("00000401"));
        if (QTest::currentTestFailed())
            return;
        QTest::qWait(1000);
        QTest::mouseClick(ctl<QPushButton>(w, "BtStopRec"), Qt::LeftButton);
        fx_->verifyIdle();
        // STOP's description of the file reads the list again, from its first row.
        verifyGrid(401, QStringLiteral("00000001"));
        if (QTest::currentTestFailed())
            return;

        QVERIFY(fx_->station.dm->Sql_Clips.locate(QStringLiteral("codigo"), QStringLiteral("00000300")));
        const qint64 next = fx_->station.dm->Sql_ClipsID.asLargeInt() + 1;
        QTest::mouseClick(ctl<QToolButton>(*ctl<QWidget>(w, "DBNavigator4"), "delete"),
                          Qt::LeftButton);
        QCOMPARE(fx_->clipCount(), 400);
        // The editor stands on the row after the deleted one, the grid on the same clip.
        QCOMPARE(fx_->station.dm->Sql_ClipsID.asLargeInt(), next);
        verifyGrid(400, fx_->station.dm->Sql_ClipsCODIGO.asString());
        if (QTest::currentTestFailed())
            return;

        ctl<QLineEdit>(w, "Edpesquisa")->setText(QStringLiteral("CLIPE"));
        QTest::mouseClick(ctl<QPushButton>(w, "SpeedButton3"), Qt::LeftButton);
        verifyGrid(399, list.fieldByName(QStringLiteral("CODIGO")).asString());
        QCOMPARE(list.recNo(), 1);
        if (QTest::currentTestFailed())
            return;
        QTest::mouseClick(ctl<QPushButton>(w, "SpeedButton4"), Qt::LeftButton);
        verifyGrid(400, QStringLiteral("00000001"));
        QVERIFY(fx_->station.prompts.asked().isEmpty());
    }

    // The time delay beside a recording on a small storage disk: the ring takes no more than
    // a quarter of the space free when the delay went on, the recording is whole, and the
    // buffer being full shows once on the status bar.
    void delayLeavesRoomForRecording() {
        if (QProcess::execute(QStringLiteral("mount"),
                              {"-t", "tmpfs", "-o", "size=300m", "tmpfs", fx_->storage}) != 0)
            QSKIP("mounting a tmpfs needs root: the storage disk's bound is not tried here");
        const auto unmount = qScopeGuard([this] {
            QProcess::execute(QStringLiteral("umount"), {"-l", fx_->storage});
        });
        // Two minutes at 8 Mb/s fit in the three quarters the ring leaves.
        StationFixture::store(QStringLiteral("Parametros_Codec"),
                              QStringLiteral("format='avi' video::codec='mpeg2video' "
                                             "video::b='8M' audio::codec='mp2'"));
        fx_->show();
        TFrmPrincipal& w = *fx_->w;
        QStringList delayNotes;
        connect(ctl<QStatusBar>(w, "StatusBar"), &QStatusBar::messageChanged, this,
                [&delayNotes](const QString& text) {
                    if (text.startsWith(QStringLiteral("Time Delay")))
                        delayNotes << text;
                });
        const qint64 bound = QStorageInfo(fx_->storage).bytesFree() / 4;

        ctl<QCheckBox>(w, "CheckBoxDelay")->click();
        QTest::mouseClick(ctl<QPushButton>(w, "BtRec"), Qt::LeftButton);
        QElapsedTimer recording;
        recording.start();
        fx_->verifyRecording();
        QTest::qWait(120000);
        const double recorded = recording.elapsed() / 1000.0;
        QTest::mouseClick(ctl<QPushButton>(w, "BtStopRec"), Qt::LeftButton);
        fx_->verifyIdle();

        const Probed probed = ffprobe(fx_->fileOf("00000001"));
        QVERIFY2(std::abs(probed.duration_s - recorded) <= 1.0,
                 qPrintable(QStringLiteral("%1 s after %2 s; file %3 bytes, %4 bytes free")
                                .arg(probed.duration_s)
                                .arg(recorded)
                                .arg(QFileInfo(fx_->fileOf("00000001")).size())
                                .arg(QStorageInfo(fx_->storage).bytesFree())));
        QVERIFY(fx_->station.prompts.asked().isEmpty());

        // The ring used what it may and no more; the buffer's length stays put.
        auto live = query<IMProps>(w.state().g_LiveDevice2);
        const qint64 ring = QFileInfo(fx_->storage + QStringLiteral("/TimeDelay/live.sbe")).size();
        QVERIFY2(ring <= bound && ring > bound * 9 / 10,
                 qPrintable(QStringLiteral("ring %1 of %2").arg(ring).arg(bound)));
        QCOMPARE(live->PropsGet("object::mdelay.stat::full"), "true");
        QCOMPARE(live->PropsGet("object::mdelay.stat::error"), "");
        auto* length = ctl<QLabel>(w, "TempoAtualRec");
        const QString held = length->text();
        QTest::qWait(3000);
        QVERIFY(std::abs(QTime::fromString(length->text()).secsTo(QTime::fromString(held))) <= 1);
        QCOMPARE(delayNotes.size(), 1);
        QVERIFY2(delayNotes.front().contains(QStringLiteral("cheio")),
                 qPrintable(delayNotes.front()));
        ctl<QCheckBox>(w, "CheckBoxDelay")->click();
    }

    void codeChoice_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QStringList>("clips"); // code:type
        QTest::addColumn<QStringList>("files"); // codes with a file in the storage folder
        QTest::addColumn<QString>("tab");       // type tab chosen, "" for "TODOS"
        QTest::addColumn<QString>("expected");

        const QStringList three{"00000009:CC", "00000003:VH", "00000004:CC"};
        QTest::newRow("typed code, taken by a clip")
            << "12" << QStringList{"00000012:CC"} << QStringList{} << ""
            << "00000012";
        QTest::newRow("letters") << "abc" << QStringList{} << QStringList{} << ""
                                 << "00000000";
        QTest::newRow("file of the next code exists")
            << "" << QStringList{} << QStringList{"00000001"} << ""
            << "00000002";
        QTest::newRow("typed code whose file exists")
            << "12" << QStringList{"00000013:CC"} << QStringList{"00000012"} << ""
            << "00000014";
        QTest::newRow("whole list: last row's ID plus one") << "" << three << QStringList{} << ""
                                                            << "00000002";
        QTest::newRow("list narrowed to one type") << "" << three << QStringList{} << "VH"
                                                   << "00000004";
    }
    // The code: typed, or the next free one of the list as shown; never an existing file.
    void codeChoice() {
        QFETCH(QString, typed);
        QFETCH(QStringList, clips);
        QFETCH(QStringList, files);
        QFETCH(QString, tab);
        QFETCH(QString, expected);

        QList<CatalogueFixture::Clip> rows;
        for (const QString& clip : clips) {
            const QStringList parts = clip.split(':');
            rows.append({parts[0], parts[1], "clipe " + parts[0], 0, 0.0,
                         fx_->fileOf(parts[0] + "-outro")});
        }
        fx_->catalogue.addClips(rows);
        const QByteArray earlier("an earlier recording");
        for (const QString& code : files) {
            QFile f(fx_->fileOf(code));
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(earlier);
        }
        fx_->show();
        TFrmPrincipal& w = *fx_->w;
        if (!tab.isEmpty()) {
            for (int i = 0; i < ctl<QTabBar>(w, "TabTipos")->count(); ++i)
                if (ctl<QTabBar>(w, "TabTipos")->tabText(i) == tab)
                    ctl<QTabBar>(w, "TabTipos")->setCurrentIndex(i);
            QCOMPARE(
                ctl<QTabBar>(w, "TabTipos")->tabText(ctl<QTabBar>(w, "TabTipos")->currentIndex()),
                tab);
        }
        ctl<QLineEdit>(w, "EdCodigo")->setText(typed);

        QTest::mouseClick(ctl<QPushButton>(w, "BtRec"), Qt::LeftButton);
        QVERIFY(fx_->station.prompts.asked().isEmpty());
        QCOMPARE(ctl<QLineEdit>(w, "EdCodigo")->text(), expected);
        QCOMPARE(w.state().g_RecFile, fx_->fileOf(expected));
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(fx_->fileOf(expected)).size() > 0, 10000);
        // A file without a picture would be no clip.
        QTRY_VERIFY_WITH_TIMEOUT(w.engine().m_pProps->PropsGet("stat::frames") != "0", 10000);
        QTest::mouseClick(ctl<QPushButton>(w, "BtStopRec"), Qt::LeftButton);

        QCOMPARE(fx_->clipCount(), clips.size() + 1);
        QCOMPARE(fx_->catalogue
                     .scalar("select count(*) from clips where CODIGO = '" + expected +
                             "' and TITULO = 'video capturado código " + expected + "'")
                     .toInt(),
                 1);
        for (const QString& code : files) {
            QFile f(fx_->fileOf(code));
            QVERIFY(f.open(QIODevice::ReadOnly));
            QCOMPARE(f.readAll(), earlier);
        }
    }

    void recWhileEditing_data() {
        QTest::addColumn<bool>("inserting");
        QTest::newRow("edit") << false;
        QTest::newRow("insert") << true;
    }
    // A clip in the editor first: a warning, and nothing recorded or catalogued.
    void recWhileEditing() {
        QFETCH(bool, inserting);
        fx_->catalogue.addClips({{"00000001", "CC", "um"}});
        fx_->show();
        TFrmPrincipal& w = *fx_->w;
        TDM& dm = *fx_->station.dm;
        if (inserting)
            dm.Sql_Clips.append();
        else
            dm.Sql_Clips.edit();
        dm.Sql_ClipsTITULO.setAsString("em edição");

        QTest::mouseClick(ctl<QPushButton>(w, "BtRec"), Qt::LeftButton);
        const auto warnings = fx_->station.prompts.asked(ScriptedPrompts::Kind::Warning);
        QCOMPARE(warnings.size(), 1);
        QCOMPARE(warnings[0].text,
                 QStringLiteral("Primeiramente Salve ou cancele o clipe em edição!"));
        QVERIFY(dm.Sql_Clips.isEditing());
        QVERIFY(QDir(fx_->storage).entryList(QDir::Files).isEmpty());
        QCOMPARE(fx_->clipCount(), 1);
        QVERIFY(w.engine().myObject->ObjectStateGet() != eMS_Running);
        QVERIFY(ctl<QLineEdit>(w, "EdCodigo")->text().isEmpty());
        fx_->verifyIdle();
    }

    void writerCannotRecord_data() {
        QTest::addColumn<QString>("cause");
        QTest::newRow("storage folder missing") << "folder";
        QTest::newRow("codec line refused") << "codec";
        QTest::newRow("codec value that does not read") << "value";
    }
    // No recording, no clip: the operator is told why and the station stays idle.
    void writerCannotRecord() {
        QFETCH(QString, cause);
        if (cause == "folder")
            QVERIFY(QDir(fx_->storage).removeRecursively());
        else if (cause == "codec")
            StationFixture::store("Parametros_Codec", "format='nope'");
        else
            StationFixture::store("Parametros_Codec",
                                  "format='avi' video::codec='mpeg2video' video::b='2,5M'");
        fx_->show();
        TFrmPrincipal& w = *fx_->w;

        QTest::mouseClick(ctl<QPushButton>(w, "BtRec"), Qt::LeftButton);
        const auto warnings = fx_->station.prompts.asked(ScriptedPrompts::Kind::Warning);
        QCOMPARE(warnings.size(), 1);
        const QString lead = QStringLiteral("Não foi possível gravar: \r\n");
        QVERIFY2(warnings[0].text.startsWith(lead) && warnings[0].text.size() > lead.size(),
                 qPrintable(warnings[0].text));
        if (cause == "value")
            QVERIFY2(warnings[0].text.contains("video::b='2,5M'"), qPrintable(warnings[0].text));
        QCOMPARE(fx_->clipCount(), 0);
        fx_->verifyIdle();
        QVERIFY(w.engine().myObject->ObjectStateGet() != eMS_Running);
    }

    // A station whose operator works in Portuguese (decimal comma) records at the rate its
    // line gives ("2.5M"), and the clip's row reads that rate in megabits a second.
    void recordsTheLinesRateInPortuguese() {
        fx_.reset();
        const PortugueseLocale portuguese;
        QVERIFY2(portuguese.active(), "the locale pt_BR.UTF-8 is not generated");
        init();
        StationFixture::store("Parametros_Codec",
                              "format='avi' video::codec='mpeg2video' video::b='2.5M' "
                              "video::minrate='2.5M' video::maxrate='2.5M' video::bufsize='1.5M' "
                              "audio::codec='mp2' audio::b='192K'");
        fx_->show();
        TFrmPrincipal& w = *fx_->w;
        QTest::mouseClick(ctl<QPushButton>(w, "BtRec"), Qt::LeftButton);
        QVERIFY(fx_->station.prompts.asked().isEmpty());
        QTest::qWait(3000);
        QTest::mouseClick(ctl<QPushButton>(w, "BtStopRec"), Qt::LeftButton);
        const QString info = fx_->column("00000001", "INFO").toString();
        const QRegularExpressionMatch rate =
            QRegularExpression(QStringLiteral(" Taxa: (\\S+) Mb/s")).match(info);
        QVERIFY2(rate.hasMatch(), qPrintable(info));
        bool ok = false;
        const double mbps = QLocale().toDouble(rate.captured(1), &ok);
        QVERIFY2(ok && mbps > 2.2 && mbps < 3.2, qPrintable(info));
    }

    // A catalogue that cannot be written starts nothing: the row comes first, and without
    // it there is no recording and no file.
    void readOnlyCatalogueRecordsNothing() {
        fx_->show();
        TFrmPrincipal& w = *fx_->w;
        QSqlQuery readOnly(fx_->dm().FDConnection1.database());
        QVERIFY(readOnly.exec(QStringLiteral("pragma query_only = 1")));

        QTest::mouseClick(ctl<QPushButton>(w, "BtRec"), Qt::LeftButton);
        const auto warnings = fx_->station.prompts.asked(ScriptedPrompts::Kind::Warning);
        QCOMPARE(warnings.size(), 1);
        QVERIFY2(warnings[0].text.startsWith(QStringLiteral("Não foi possível gravar: \r\n")) &&
                     warnings[0].text.contains(QStringLiteral("readonly")),
                 qPrintable(warnings[0].text));
        QVERIFY(w.engine().myObject->ObjectStateGet() != eMS_Running);
        fx_->verifyIdle();
        QVERIFY(QDir(fx_->storage).isEmpty());
        QVERIFY(readOnly.exec(QStringLiteral("pragma query_only = 0")));
        QCOMPARE(fx_->clipCount(), 0);
    }

    // Two stations on one storage folder that press REC at the same moment choose the same
    // code: the file is reserved by the first, and the second goes on to the next code.
    void twoStationsOnOneStorageFolder() {
        fx_->show();
        ClipsFixture other; // its own catalogue, the same storage folder
        StationFixture::store("storage", fx_->storage);
        other.show();
        TFrmPrincipal& second = *other.w;

        QTest::mouseClick(ctl<QPushButton>(*fx_->w, "BtRec"), Qt::LeftButton);
        QTest::mouseClick(ctl<QPushButton>(second, "BtRec"), Qt::LeftButton);
        fx_->verifyRecording();
        other.verifyRecording();
        QTest::qWait(1500);
        QTest::mouseClick(ctl<QPushButton>(*fx_->w, "BtStopRec"), Qt::LeftButton);
        QTest::mouseClick(ctl<QPushButton>(second, "BtStopRec"), Qt::LeftButton);

        QCOMPARE(fx_->column("00000001", "ARQUIVO").toString(), fx_->fileOf("00000001"));
        QCOMPARE(other.column("00000002", "ARQUIVO").toString(), fx_->fileOf("00000002"));
        for (const char* code : {"00000001", "00000002"}) {
            const Probed probed = ffprobe(fx_->fileOf(code));
            QVERIFY2(probed.duration_s > 0.5, code);
        }
    }

    // A recording that fails half-way stops, says why once, and leaves a row that tells the
    // truth: the file's real duration, or no row when no file remains.
    void failureMidRecording_data() {
        QTest::addColumn<QString>("cause");
        QTest::addColumn<QString>("reason");
        // The system's own words, in the operator's language.
        QTest::newRow("full disk") << "disk" << QString::fromLocal8Bit(std::strerror(ENOSPC));
        QTest::newRow("storage folder removed") << "folder"
                                                << "is gone";
    }
    void failureMidRecording() {
        QFETCH(QString, cause);
        QFETCH(QString, reason);
        bool mounted = false;
        const auto unmount = qScopeGuard([&] {
            if (mounted)
                QProcess::execute(QStringLiteral("umount"), {fx_->storage});
        });
        if (cause == "disk") {
            mounted = QProcess::execute(QStringLiteral("mount"), {"-t", "tmpfs", "-o", "size=2m",
                                                                  "zj8-full", fx_->storage}) == 0;
            if (!mounted)
                QSKIP("mounting a tmpfs is not permitted here: the full disk is not tried");
            StationFixture::store("Parametros_Codec",
                                  "format='avi' video::codec='mpeg2video' video::b='8000K' "
                                  "video::minrate='8000K' video::maxrate='8000K' "
                                  "video::bufsize='1835008' audio::codec='mp2'");
        }
        fx_->show();
        TFrmPrincipal& w = *fx_->w;
        QTest::mouseClick(ctl<QPushButton>(w, "BtRec"), Qt::LeftButton);
        fx_->verifyRecording();
        const QString file = fx_->fileOf("00000001");
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(file).size() > 0, 10000);
        if (cause == "folder")
            QVERIFY(QDir(fx_->storage).removeRecursively());

        QTRY_COMPARE_WITH_TIMEOUT(fx_->station.prompts.asked(ScriptedPrompts::Kind::Warning).size(),
                                  1, 30000);
        const QString warning = fx_->station.prompts.asked(ScriptedPrompts::Kind::Warning)[0].text;
        QVERIFY2(warning.startsWith(QStringLiteral("A gravação parou: \r\n")) &&
                     warning.contains(reason),
                 qPrintable(warning));
        fx_->verifyIdle();
        QTest::qWait(300); // one warning, not one per tick
        QCOMPARE(fx_->station.prompts.asked(ScriptedPrompts::Kind::Warning).size(), 1);
        if (cause == "folder") {
            QCOMPARE(fx_->clipCount(), 0);
            return;
        }
        QCOMPARE(fx_->clipCount(), 1);
        const QString info = fx_->column("00000001", "INFO").toString();
        QVERIFY2(durationIn(info) > 0.5, qPrintable(info));
    }

    // REC and STOP in quick succession: a file that got a picture is a clip that plays; one
    // that got none is a failed recording, told once, with no row and no file left.
    void recAndStopInQuickSuccession_data() {
        QTest::addColumn<QString>("line");
        QTest::addColumn<QString>("ext");
        QTest::newRow("avi") << "format='avi' video::codec='mpeg2video' audio::codec='mp2'"
                             << "avi";
        QTest::newRow("mp4") << "format='mp4' video::codec='libx264' audio::codec='aac'"
                             << "mp4";
    }
    void recAndStopInQuickSuccession() {
        QFETCH(QString, line);
        QFETCH(QString, ext);
        StationFixture::store("Parametros_Codec", line);
        StationFixture::store("extensao", ext);
        fx_->show();
        TFrmPrincipal& w = *fx_->w;
        int failed = 0;
        // STOP at once, then after a few pictures' time.
        for (const int wait_ms : {0, 0, 0, 10, 40, 120, 300}) {
            const int warned = fx_->station.prompts.asked(ScriptedPrompts::Kind::Warning).size();
            const int before = fx_->clipCount();
            QTest::mouseClick(ctl<QPushButton>(w, "BtRec"), Qt::LeftButton);
            const QString file = w.state().g_RecFile;
            const QString code = ctl<QLineEdit>(w, "EdCodigo")->text();
            if (wait_ms > 0)
                QTest::qWait(wait_ms);
            QTest::mouseClick(ctl<QPushButton>(w, "BtStopRec"), Qt::LeftButton);
            fx_->verifyIdle();
            const auto warnings = fx_->station.prompts.asked(ScriptedPrompts::Kind::Warning);
            const QString at = QStringLiteral("%1 after %2 ms").arg(code).arg(wait_ms);
            if (fx_->clipCount() == before + 1) {
                QCOMPARE(warnings.size(), warned);
                const Probed probed = ffprobe(file);
                QVERIFY2(probed.width > 0, qPrintable(at));
                const QString info = fx_->column(code, "INFO").toString();
                QVERIFY2(info.startsWith(QStringLiteral("Formato: ")), qPrintable(at + info));
            } else {
                ++failed;
                QCOMPARE(fx_->clipCount(), before);
                QCOMPARE(warnings.size(), warned + 1);
                QVERIFY2(warnings.back().text.startsWith(QStringLiteral("A gravação parou antes "
                                                                        "da primeira imagem")) ||
                             warnings.back().text.startsWith(
                                 QStringLiteral("O arquivo da gravação não tem imagem")),
                         qPrintable(at + warnings.back().text));
                QVERIFY2(!QFileInfo::exists(file) || ffprobe(file).width > 0, qPrintable(at));
            }
        }
        QVERIFY(failed > 0);
        // The station records on as before.
        QTest::mouseClick(ctl<QPushButton>(w, "BtRec"), Qt::LeftButton);
        const QString code = ctl<QLineEdit>(w, "EdCodigo")->text();
        QTest::qWait(1500);
        QTest::mouseClick(ctl<QPushButton>(w, "BtStopRec"), Qt::LeftButton);
        QVERIFY2(durationIn(fx_->column(code, "INFO").toString()) > 0.5,
                 qPrintable(fx_->column(code, "INFO").toString()));
    }

    // STOP while another program holds the catalogue's write lock: the operator is told the
    // recording is safe, and the row is described once the lock is gone.
    void stopWhileAnotherProgramWrites() {
        fx_->show();
        TFrmPrincipal& w = *fx_->w;
        QStringList notes;
        connect(ctl<QStatusBar>(w, "StatusBar"), &QStatusBar::messageChanged, this,
                [&notes](const QString& text) { notes << text; });
        QTest::mouseClick(ctl<QPushButton>(w, "BtRec"), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(w.engine().m_pProps->PropsGet("stat::frames") != "0", 10000);
        QTest::qWait(1500);

        QProcess holder;
        holder.start(QStringLiteral("/usr/bin/python3"),
                     {"-c",
                      "import sqlite3, sys\n"
                      "c = sqlite3.connect(sys.argv[1], isolation_level=None)\n"
                      "c.execute('begin immediate')\n"
                      "print('held', flush=True)\n"
                      "sys.stdin.readline()\n"
                      "c.execute('rollback')\n",
                      fx_->catalogue.path()});
        QVERIFY(holder.waitForReadyRead(10000));
        QCOMPARE(holder.readLine().trimmed(), QByteArray("held"));
        QTest::mouseClick(ctl<QPushButton>(w, "BtStopRec"), Qt::LeftButton);
        fx_->verifyIdle();
        const QString file = fx_->fileOf("00000001");
        const auto warnings = fx_->station.prompts.asked(ScriptedPrompts::Kind::Warning);
        QCOMPARE(warnings.size(), 1);
        QVERIFY2(warnings[0].text.startsWith(QStringLiteral("A gravação está salva em ") + file) &&
                     warnings[0].text.contains(QStringLiteral("00000001")),
                 qPrintable(warnings[0].text));
        QVERIFY(fx_->station.prompts.asked(ScriptedPrompts::Kind::Confirm).isEmpty());
        QVERIFY(ffprobe(file).duration_s > 1.0);
        QVERIFY(fx_->column("00000001", "INFO").toString().isEmpty());

        holder.write("\n");
        holder.closeWriteChannel();
        QVERIFY(holder.waitForFinished(10000));
        QTRY_VERIFY_WITH_TIMEOUT(durationIn(fx_->column("00000001", "INFO").toString()) > 1.0,
                                 5000);
        QVERIFY(!fx_->column("00000001", "FORMATO").toString().isEmpty());
        QVERIFY2(notes.contains(QStringLiteral(
                     "Catálogo liberado: a descrição do clipe 00000001 foi gravada.")),
                 qPrintable(notes.join('|')));
        QCOMPARE(fx_->station.prompts.asked().size(), 1);
    }

    // Pictures the writer could not keep are told once on the status bar while recording,
    // and their final count goes to the log at STOP.
    void droppedPicturesAreTold() {
        // The writer's own figures, with the dropped count the test chooses.
        class DropsRelay final : public IMProps {
          public:
            explicit DropsRelay(std::shared_ptr<IMProps> real) : real_(std::move(real)) {}
            void PropsSet(const std::string& name, const std::string& value) override {
                real_->PropsSet(name, value);
            }
            std::string PropsGet(const std::string& name) const override {
                return name == "stat::dropped" ? std::to_string(dropped.load())
                                               : real_->PropsGet(name);
            }
            std::atomic<long long> dropped{0};

          private:
            std::shared_ptr<IMProps> real_;
        };
        fx_->show();
        TFrmPrincipal& w = *fx_->w;
        auto relay = std::make_shared<DropsRelay>(w.engine().m_pProps);
        w.engine().m_pProps = relay;
        QStringList notes;
        connect(ctl<QStatusBar>(w, "StatusBar"), &QStatusBar::messageChanged, this,
                [&notes](const QString& text) {
                    if (text.startsWith(QStringLiteral("Gravação ")))
                        notes << text;
                });
        QTest::mouseClick(ctl<QPushButton>(w, "BtRec"), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(relay->PropsGet("stat::frames") != "0", 10000);
        QTest::qWait(300);
        QVERIFY(notes.isEmpty());
        relay->dropped = 61;
        QTRY_COMPARE(notes.size(), 1);
        QCOMPARE(notes[0], QStringLiteral("Gravação 00000001: a máquina não acompanhou e 61 "
                                          "quadro(s) ficaram fora do arquivo."));
        relay->dropped = 70;
        QTest::qWait(300);
        QCOMPARE(notes.size(), 1);
        QTest::ignoreMessage(QtWarningMsg,
                             QRegularExpression("^recording 00000001: 70 pictures dropped"));
        QTest::mouseClick(ctl<QPushButton>(w, "BtStopRec"), Qt::LeftButton);
        QCOMPARE(notes.size(), 1);
        QVERIFY(!fx_->column("00000001", "INFO").toString().isEmpty());
    }

    // Rows a crash left without INFO are described at start-up, off the GUI thread: a file
    // cut short gets the duration its packets hold; missing files, files without media and
    // rows already described are left as they are.
    void rowsWithoutInfoDescribedAtStartUp() {
        // Written as a crash leaves it: a header that never got its lengths (the muxer could
        // not go back to it), then cut short.
        const QString cut = fx_->fileOf("00000001");
        QProcess writer;
        writer.setStandardOutputFile(cut);
        writer.start(QStringLiteral(ZJ8_FFMPEG),
                     {"-v", "error", "-f", "lavfi", "-i", "testsrc2=size=320x240:rate=25", "-t",
                      "4", "-c:v", "mpeg2video", "-b:v", "2M", "-f", "avi", "pipe:1"});
        QVERIFY(writer.waitForFinished(30000));
        QCOMPARE(writer.exitCode(), 0);
        QFile file(cut);
        QVERIFY(file.resize(file.size() / 2));
        const QString text = fx_->fileOf("00000004");
        QFile notMedia(text);
        QVERIFY(notMedia.open(QIODevice::WriteOnly));
        notMedia.write(QByteArray(4096, 'x'));
        notMedia.close();
        settle(cut);
        settle(text);
        fx_->catalogue.addClips({{"00000001", "CC", "cortado", 0, 0.0, cut},
                                 {"00000002", "CC", "sem arquivo", 0, 0.0, fx_->fileOf("00000002")},
                                 {"00000003", "CC", "descrito", 0, 0.0, cut},
                                 {"00000004", "CC", "texto", 0, 0.0, text}});
        fx_->catalogue.exec("update clips set INFO = 'já descrito' where CODIGO = '00000003'");

        fx_->w = fx_->station.window();
        auto* repair = fx_->w->findChild<InfoRepair*>(QStringLiteral("InfoRepair"));
        QVERIFY(repair);
        QSignalSpy finished(repair, &InfoRepair::finished);
        fx_->w->show();
        QVERIFY(finished.wait(30000));
        QCOMPARE(finished.at(0).at(0).toInt(), 1);

        const QString info = fx_->column("00000001", "INFO").toString();
        QVERIFY2(info.startsWith(QStringLiteral("Formato: avi ")), qPrintable(info));
        const double duration = durationIn(info);
        QVERIFY2(duration > 1.0 && duration < 3.0, qPrintable(info));
        QCOMPARE(fx_->column("00000001", "FORMATO").toString(), QStringLiteral("LR"));
        QVERIFY(fx_->column("00000002", "INFO").toString().isEmpty());
        QCOMPARE(fx_->column("00000003", "INFO").toString(), QStringLiteral("já descrito"));
        QVERIFY(fx_->column("00000004", "INFO").toString().isEmpty());
        // The window shows what was written.
        QVERIFY(fx_->station.dm->Sql_Clips.locate(QStringLiteral("codigo"), "00000001"));
        QCOMPARE(fx_->station.dm->Sql_Clips.fieldByName("INFO").asString(), info);
    }

    // A catalogue switched in "Dados" while the start-up repair probes gets nothing of it
    // (the rows of both have the same IDs): the repair is cancelled and writes nowhere, and
    // the catalogue switched to gets a repair of its own.
    void repairBelongsToTheCatalogueItRead() {
        const QString media = fx_->fileOf("00000001");
        QProcess writer;
        writer.start(QStringLiteral(ZJ8_FFMPEG),
                     {"-v", "error", "-f", "lavfi", "-i", "testsrc2=size=320x240:rate=25", "-t",
                      "2", "-c:v", "mpeg2video", "-f", "avi", "-y", media});
        QVERIFY(writer.waitForFinished(30000));
        QCOMPARE(writer.exitCode(), 0);
        settle(media);
        const auto code = [](int n) { return QStringLiteral("%1").arg(n, 8, 10, QLatin1Char('0')); };
        QList<CatalogueFixture::Clip> first;
        QList<CatalogueFixture::Clip> second;
        for (int n = 1; n <= 40; ++n) {
            first.append({code(n), "CC", "primeiro", 0, 0.0, media});
            second.append({code(n), "CC", "segundo", 0, 0.0, fx_->storage + "/sumiu.avi"});
        }
        second.append({code(41), "CC", "próprio", 0, 0.0, media});
        fx_->catalogue.addClips(first);
        CatalogueFixture other;
        other.addClips(second);

        fx_->w = fx_->station.window();
        auto* repair = fx_->w->findChild<InfoRepair*>(QStringLiteral("InfoRepair"));
        QVERIFY(repair);
        QSignalSpy finished(repair, &InfoRepair::finished);
        TFrmSetup setup(fx_->w->state(), fx_->station.prompts, fx_->station.dm.get(), fx_->w.get());
        setup.setAttribute(Qt::WA_DontShowOnScreen);
        fx_->w->show(); // the repair starts on the first catalogue
        fx_->station.prompts.choosePath(other.path());
        setup.show();
        QTest::mouseClick(ctl<QPushButton>(setup, "btdados"), Qt::LeftButton);
        QCOMPARE(fx_->dm().FDConnection1.params().first(), "Database=" + other.path());

        QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 2, 60000);
        QCOMPARE(finished.at(0).at(0).toInt(), 0);
        QCOMPARE(finished.at(1).at(0).toInt(), 1);
        QCOMPARE(other.scalar("select count(*) from clips where INFO <> ''").toInt(), 1);
        const QString own = other.scalar("select INFO from clips where CODIGO = '00000041'").toString();
        QVERIFY2(own.startsWith(QStringLiteral("Formato: avi ")), qPrintable(own));
        QCOMPARE(fx_->catalogue.scalar("select count(*) from clips where INFO <> ''").toInt(), 0);
    }

    // A file still being written is left to its writer by the start-up repair: the recording
    // of another station on the same catalogue (its lock), or a file another program is still
    // growing. The row keeps no INFO of a half-written file; STOP describes the whole.
    void startUpRepairLeavesFilesStillWritten_data() {
        QTest::addColumn<bool>("stationRecords");
        QTest::newRow("another station's recording") << true;
        QTest::newRow("a file still growing") << false;
    }
    void startUpRepairLeavesFilesStillWritten() {
        QFETCH(bool, stationRecords);
        const QString file = fx_->fileOf("00000001");
        QProcess writer;
        const auto stopWriter = qScopeGuard([&writer] {
            writer.kill();
            writer.waitForFinished();
        });
        if (stationRecords) {
            fx_->show();
            QTest::mouseClick(ctl<QPushButton>(*fx_->w, "BtRec"), Qt::LeftButton);
            fx_->verifyRecording();
        } else {
            writer.start(QStringLiteral(ZJ8_FFMPEG), {"-v", "error", "-re", "-f", "lavfi", "-i",
                                                      "testsrc2=size=320x240:rate=25", "-t", "60",
                                                      "-c:v", "mpeg2video", "-f", "avi", file});
            fx_->catalogue.addClips({{"00000001", "CC", "crescendo", 0, 0.0, file}});
        }
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(file).size() > 100000, 20000);

        ClipsFixture other; // its own storage folder, the same catalogue
        StationFixture::store("database", fx_->catalogue.path());
        other.w = other.station.window();
        auto* repair = other.w->findChild<InfoRepair*>(QStringLiteral("InfoRepair"));
        QVERIFY(repair);
        QSignalSpy finished(repair, &InfoRepair::finished);
        other.w->show();
        QVERIFY(finished.wait(30000));
        QCOMPARE(finished.at(0).at(0).toInt(), 0);
        QVERIFY(fx_->column("00000001", "INFO").toString().isEmpty());
        if (!stationRecords)
            return;

        QTest::qWait(1000);
        QTest::mouseClick(ctl<QPushButton>(*fx_->w, "BtStopRec"), Qt::LeftButton);
        const QString info = fx_->column("00000001", "INFO").toString();
        QVERIFY2(std::abs(durationIn(info) - ffprobe(file).duration_s) < 0.5, qPrintable(info));
    }

    // A clip being recorded is never deleted, by the recording station or another one on the
    // same catalogue: the delete is refused with a message naming it, the file and the row
    // stay, and the recording goes on to a whole file.
    void liveRecordingIsNeverDeleted_data() {
        QTest::addColumn<bool>("byOther");
        QTest::newRow("by this station") << false;
        QTest::newRow("by another station") << true;
    }
    void liveRecordingIsNeverDeleted() {
        QFETCH(bool, byOther);
        fx_->show();
        QTest::mouseClick(ctl<QPushButton>(*fx_->w, "BtRec"), Qt::LeftButton);
        fx_->verifyRecording();
        const QString file = fx_->fileOf("00000001");
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(file).size() > 0, 10000);

        std::unique_ptr<ClipsFixture> other;
        ClipsFixture* deleter = fx_.get();
        if (byOther) {
            other = std::make_unique<ClipsFixture>(); // its own storage folder
            StationFixture::store("database", fx_->catalogue.path());
            other->show();
            deleter = other.get();
        }
        deleter->clickRow(1);
        QCOMPARE(ctl<QLineEdit>(*deleter->w, "DBEdit1")->text(), QStringLiteral("00000001"));
        ctl<DataNavigator>(*deleter->w, "DBNavigator4")->click(NavButton::Delete);
        const auto told = deleter->station.prompts.asked(ScriptedPrompts::Kind::Inform);
        QCOMPARE(told.size(), 1);
        QCOMPARE(told[0].text,
                 QStringLiteral("O clipe 00000001 está sendo gravado e não será excluído: \r\n") +
                     file);
        QCOMPARE(fx_->clipCount(), 1);
        QVERIFY(QFileInfo(file).isFile());

        QTest::qWait(1500);
        fx_->verifyRecording();
        QTest::mouseClick(ctl<QPushButton>(*fx_->w, "BtStopRec"), Qt::LeftButton);
        QVERIFY(fx_->station.prompts.asked(ScriptedPrompts::Kind::Warning).isEmpty());
        QVERIFY2(ffprobe(file).duration_s > 1.0, qPrintable(file));
        QVERIFY(!fx_->column("00000001", "INFO").toString().isEmpty());
        // Complete, it can be deleted.
        deleter->clickRow(1);
        ctl<DataNavigator>(*deleter->w, "DBNavigator4")->click(NavButton::Delete);
        QCOMPARE(fx_->clipCount(), 0);
        QVERIFY(!QFileInfo::exists(file));
    }

    // A click into the code box empties it.
    void codeBoxClick() {
        fx_->show();
        TFrmPrincipal& w = *fx_->w;
        ctl<QLineEdit>(w, "EdCodigo")->setText("123");
        QTest::mouseClick(ctl<QLineEdit>(w, "EdCodigo"), Qt::LeftButton);
        QVERIFY(ctl<QLineEdit>(w, "EdCodigo")->text().isEmpty());
        ctl<QLineEdit>(w, "EdCodigo")->setText("456");
        QTest::mouseDClick(ctl<QLineEdit>(w, "EdCodigo"), Qt::LeftButton);
        QVERIFY(ctl<QLineEdit>(w, "EdCodigo")->text().isEmpty());
    }

    void level_data() {
        QTest::addColumn<double>("db");
        QTest::addColumn<int>("position");
        QTest::newRow("-80") << -80.0 << 0;
        QTest::newRow("-60") << -60.0 << 0;
        QTest::newRow("-30: 127.5 to even") << -30.0 << 128;
        QTest::newRow("-45: 63.75") << -45.0 << 64;
        QTest::newRow("-58: 8.5 to even") << -58.0 << 8;
        QTest::newRow("0") << 0.0 << 255;
        QTest::newRow("+6: no upper clamp") << 6.0 << 280; // 280.5 to even
        QTest::newRow("no number") << std::nan("") << 0;
    }
    void level() {
        QFETCH(double, db);
        QFETCH(int, position);
        QCOMPARE(nivelVu(db), position);
    }

    void formataCodigo_data() {
        QTest::addColumn<int>("n");
        QTest::addColumn<QString>("code");
        QTest::newRow("0") << 0 << "00000000";
        QTest::newRow("42") << 42 << "00000042";
        QTest::newRow("99999999") << 99999999 << "99999999";
        QTest::newRow("nine digits") << 123456789 << "123456789";
        QTest::newRow("negative") << -5 << "-00000005";
    }
    void formataCodigo() {
        QFETCH(int, n);
        QFETCH(QString, code);
        QCOMPARE(zj8::formataCodigo(n), code);
    }

  private:
    std::unique_ptr<ClipsFixture> fx_;
};

QTEST_MAIN(TestRecording)
#include "tst_recording.moc"
