// Cue marks stored in the clip's row, and the export of the marked segment, over clips
// recorded by the engine.

#include "station/frmprincipal.h"

#include "catalogue/funcoes.h"
#include "playerfixture.h"

#include <QLabel>
#include <QPushButton>
#include <QtTest>

#include <atomic>
#include <thread>
#include <vector>

using namespace zj8;

namespace {

// Busy threads for as long as it lives: a machine with no time to spare.
class CpuHog {
  public:
    // Starts the given number of threads, each spinning on a volatile counter until stop_ is set;
    // zero threads starts nothing. The volatile keeps the loop from being optimised away, and a
    // relaxed load suffices as only the flag is shared.
    explicit CpuHog(unsigned threads) {
        for (unsigned i = 0; i < threads; ++i)
            threads_.emplace_back([this] {
                volatile unsigned long n = 0;
                while (!stop_.load(std::memory_order_relaxed))
                    n = n + 1;
            });
    }
    // Sets the flag, then joins each thread, so the destructor blocks until every spinning thread
    // has left its loop.
    ~CpuHog() {
        stop_ = true;
        for (auto& t : threads_)
            t.join();
    }

  private:
    std::atomic<bool> stop_{false};
    std::vector<std::thread> threads_;
};

} // namespace

class TestCue : public QObject {
    Q_OBJECT

    using Fixture = PlayerFixture<>;

  private slots:
    void initTestCase() {
        QVERIFY(media_.isValid());
        // One clip is recorded for the whole run; every file-based catalogue row points at it, and
        // a non-empty file shows the recording worked.
        clip_ = RecordedClips::record(media_.path(), QStringLiteral("clip.avi"), 3.5);
        QVERIFY(QFileInfo(clip_).size() > 0);
    }

    void init() {
        fx_ = std::make_unique<Fixture>();
        // Clips 1 and 2 share one file, so moving between them never changes the media; clip 3 is
        // a network address with no file.
        fx_->catalogue.addClips({{"00000001", "CH", "PRIMEIRO", 0, 0.0, clip_, ""},
                                 {"00000002", "CH", "MARCADO", 0, 0.0, clip_, ""},
                                 {"00000003", "ST", "REDE", 0, 0.0, "udp://127.0.0.1:1", ""}});
        fx_->show();
    }
    void cleanup() { fx_.reset(); }

    // Traces of the rounding: 1.4 stores 1; 2.5 is a half and goes to the even 2; 1.5 goes up to
    // the even 2. CUE_OUT is compared unrounded.
    void marksAreStoredInTheClipsRow_data() {
        QTest::addColumn<double>("in");
        QTest::addColumn<double>("out");
        QTest::addColumn<qint64>("storedIn"); // whole seconds, halves to even
        QTest::newRow("fractions") << 1.4 << 2.75 << qint64(1);
        QTest::newRow("half down to even") << 2.5 << 3.25 << qint64(2);
        QTest::newRow("half up to even") << 1.5 << 3.0 << qint64(2);
    }
    void marksAreStoredInTheClipsRow() {
        QFETCH(double, in);
        QFETCH(double, out);
        QFETCH(qint64, storedIn);
        TFrmPrincipal& w = *fx_->w;
        fx_->choose("00000002");
        // Play then stop on clip 2, then move the grid to clip 1, so the marks must land on the
        // played clip and not on the grid's row.
        QTest::mouseClick(ctl<QPushButton>(w, "BtPlay"), Qt::LeftButton);
        QTest::mouseClick(ctl<QPushButton>(w, "BtStop"),
                          Qt::LeftButton); // the tick no longer moves the position
        fx_->choose("00000001");           // the grid moves on; the editor stays on the played clip
        const QString resolution = w.state().g_ResolutionClass;
        QVERIFY(!resolution.isEmpty());

        // The position is set in the state directly; no seek is needed for marks on a stopped
        // clip.
        w.state().g_PlayPos = in;
        QTest::mouseClick(ctl<QPushButton>(w, "BtCueIn"), Qt::LeftButton);
        QCOMPARE(w.state().g_CueIn, in);
        // Export stays disabled with only the in mark set.
        QVERIFY(!ctl<QPushButton>(w, "BtExportar")->isEnabled());
        w.state().g_PlayPos = out;
        QTest::mouseClick(ctl<QPushButton>(w, "btCueOut"), Qt::LeftButton);
        QCOMPARE(w.state().g_CueOut, out);

        // CUE_IN is stored in whole seconds, CUE_OUT as given; marking also fills INFO and FORMATO
        // of clip 2 and leaves clip 1 alone.
        QCOMPARE(fx_->column("00000002", "CUE_IN").toLongLong(), storedIn);
        QCOMPARE(fx_->column("00000002", "CUE_OUT").toDouble(), out);
        QVERIFY(!fx_->column("00000002", "INFO").toString().isEmpty());
        QCOMPARE(fx_->column("00000002", "FORMATO").toString(), resolution);
        QCOMPARE(fx_->column("00000001", "CUE_OUT").toDouble(), 0.0);
        // The editor and the grid are back on the marked clip, with nothing left to save.
        QCOMPARE(fx_->dm().Sql_ClipsCODIGO.asString(), QStringLiteral("00000002"));
        QCOMPARE(fx_->dm().sql_clips_pesquisaCODIGO.asString(), QStringLiteral("00000002"));
        QVERIFY(!fx_->dm().Sql_Clips.isEditing());
        QCOMPARE(fx_->dm().Sql_Clips.tag(), 0);
        QVERIFY(!ctl<QPushButton>(w, "btsalvar") || !ctl<QPushButton>(w, "btsalvar")->isEnabled());
        QVERIFY(ctl<QPushButton>(w, "BtExportar")->isEnabled());
        // The partial readout is the marked length, out - in, as a timecode.
        QCOMPARE(ctl<QLabel>(w, "LblParcial")->text(), segParaTimecode(out - in));
    }

    // Traces: an in mark of 0 counts as unset and export stays off; out before in still enables
    // it, so only the marks being above 0 is checked, not their order.
    void exportNeedsBothMarksAbove0_data() {
        QTest::addColumn<double>("in");
        QTest::addColumn<double>("out");
        QTest::addColumn<bool>("enabled");
        QTest::newRow("in at 0 is not set") << 0.0 << 1.5 << false;
        QTest::newRow("out before in") << 2.0 << 1.0 << true;
        QTest::newRow("in before out") << 1.0 << 2.0 << true;
    }
    void exportNeedsBothMarksAbove0() {
        QFETCH(double, in);
        QFETCH(double, out);
        QFETCH(bool, enabled);
        TFrmPrincipal& w = *fx_->w;
        fx_->choose("00000001");
        w.state().g_PlayPos = in;
        QTest::mouseClick(ctl<QPushButton>(w, "BtCueIn"), Qt::LeftButton);
        w.state().g_PlayPos = out;
        QTest::mouseClick(ctl<QPushButton>(w, "btCueOut"), Qt::LeftButton);
        QCOMPARE(ctl<QPushButton>(w, "BtExportar")->isEnabled(), enabled);
        // CUE_OUT is stored whatever the order of the marks.
        QCOMPARE(fx_->column("00000001", "CUE_OUT").toDouble(), out);
    }

    void clickOnTheReadoutsClearsTheMarksOnly_data() {
        QTest::addColumn<QString>("readout");
        QTest::newRow("Total") << "LblDuracao";
        QTest::newRow("Parcial") << "LblParcial";
    }
    // Clicking either readout zeroes the marks in the window state only: the partial readout, the
    // export button and the stored CUE_OUT keep their values.
    void clickOnTheReadoutsClearsTheMarksOnly() {
        QFETCH(QString, readout);
        TFrmPrincipal& w = *fx_->w;
        fx_->choose("00000001");
        w.state().g_PlayPos = 1.0;
        QTest::mouseClick(ctl<QPushButton>(w, "BtCueIn"), Qt::LeftButton);
        w.state().g_PlayPos = 2.0;
        QTest::mouseClick(ctl<QPushButton>(w, "btCueOut"), Qt::LeftButton);
        const QString partial = ctl<QLabel>(w, "LblParcial")->text();

        QTest::mouseClick(w.findChild<QLabel*>(readout), Qt::LeftButton);
        QCOMPARE(w.state().g_CueIn, 0.0);
        QCOMPARE(w.state().g_CueOut, 0.0);
        QCOMPARE(ctl<QLabel>(w, "LblParcial")->text(), partial);
        QVERIFY(ctl<QPushButton>(w, "BtExportar")->isEnabled());
        QCOMPARE(fx_->column("00000001", "CUE_OUT").toDouble(), 2.0);
    }

    // PLAY, marks at 0.5 s and 2.5 s, EXPORT: the player plays the segment into the file,
    // and its end of file closes the writer.
    // Also beside a CPU hog: the player's still at the out point must not end the export
    // that starts from the in point.
    void exportWritesTheMarkedSegment_data() {
        QTest::addColumn<bool>("loaded");
        QTest::newRow("idle") << false;
        QTest::newRow("beside a CPU hog") << true;
    }
    void exportWritesTheMarkedSegment() {
        QFETCH(bool, loaded);
        // At least two spinning threads, or one per hardware thread if there are more; none when
        // idle.
        CpuHog hog(loaded ? std::max(2u, std::thread::hardware_concurrency()) : 0u);
        TFrmPrincipal& w = *fx_->w;
        const QString target = fx_->ingest + QStringLiteral("/segmento.avi");
        markAndPlay(0.5, 2.5);
        fx_->station.prompts.choosePath(target);
        QTest::mouseClick(ctl<QPushButton>(w, "BtExportar"), Qt::LeftButton);

        const auto asked = fx_->station.prompts.asked(ScriptedPrompts::Kind::SaveFile);
        QCOMPARE(asked.size(), 1);
        // The save dialog starts in the ingest folder with a trailing '/', with the .avi filter
        // and default suffix.
        QCOMPARE(asked[0].startDir, fx_->ingest + QLatin1Char('/'));
        QCOMPARE(asked[0].filter, QStringLiteral("Formato de video :avi |*.avi"));
        QCOMPARE(asked[0].defaultSuffix, QStringLiteral(".avi"));
        // While the export runs its button is disabled and the export object reports running.
        QVERIFY(!ctl<QPushButton>(w, "BtExportar")->isEnabled());
        QCOMPARE(w.engine().myObject_Export->ObjectStateGet(), eMS_Running);

        // Waits up to 15 s for the play status to read STOP, which follows the segment's end of
        // file; the writer must then be closed.
        QTRY_COMPARE_WITH_TIMEOUT(ctl<QLabel>(w, "LblStatusPlay")->text(), QStringLiteral("STOP"),
                                  15000);
        QCOMPARE(w.engine().myObject_Export->ObjectStateGet(), eMS_Closed);
        const Probed probed = ffprobe(target);
        QCOMPARE(probed.exitCode, 0);
        // The file must last the marked 2.5 - 0.5 = 2.0 s, within 0.2 s.
        QVERIFY2(std::abs(probed.duration_s - 2.0) < 0.2,
                 qPrintable(QString::number(probed.duration_s)));
    }

    // After 800 ms of a 2.5 s export, playing clip 1 must close the writer at once; the file holds
    // only part of the segment, more than 0.3 s and less than the full 2.5 s.
    void playOfAnotherClipEndsTheExport() {
        TFrmPrincipal& w = *fx_->w;
        const QString target = fx_->ingest + QStringLiteral("/parcial.avi");
        markAndPlay(0.5, 3.0);
        fx_->station.prompts.choosePath(target);
        QTest::mouseClick(ctl<QPushButton>(w, "BtExportar"), Qt::LeftButton);
        QTest::qWait(800);

        fx_->choose("00000001");
        QTest::mouseClick(ctl<QPushButton>(w, "BtPlay"), Qt::LeftButton);
        QCOMPARE(w.engine().myObject_Export->ObjectStateGet(), eMS_Closed);
        const Probed probed = ffprobe(target);
        QCOMPARE(probed.exitCode, 0);
        QVERIFY(probed.duration_s > 0.3);
        QVERIFY(probed.duration_s < 2.5);
    }

    // No play happened, so the playlist is empty and the export asks for no file and stays
    // available; the export properties are still set on the playlist and writer.
    void exportWithAnEmptyPlaylistAsksNothing() {
        TFrmPrincipal& w = *fx_->w;
        fx_->choose("00000001");
        w.state().g_PlayPos = 1.0;
        QTest::mouseClick(ctl<QPushButton>(w, "BtCueIn"), Qt::LeftButton);
        w.state().g_PlayPos = 2.0;
        QTest::mouseClick(ctl<QPushButton>(w, "btCueOut"), Qt::LeftButton);
        QCOMPARE(w.engine().m_objPlaylist->PlaylistGetCount(), 0);

        QTest::mouseClick(ctl<QPushButton>(w, "BtExportar"), Qt::LeftButton);
        QVERIFY(fx_->station.prompts.asked().isEmpty());
        QVERIFY(ctl<QPushButton>(w, "BtExportar")->isEnabled());
        QCOMPARE(w.engine().myObject_Export->ObjectStateGet(), eMS_Closed);
        // The properties were set all the same.
        QCOMPARE(query<IMProps>(w.engine().m_objPlaylist)->PropsGet("active_frc"),
                 std::string("false"));
        QCOMPARE(query<IMProps>(w.engine().myWriter_Export)->PropsGet("pull_mode"),
                 std::string("false"));
    }

    // A cancelled save dialog starts no export and leaves the button enabled, while the playlist
    // item already carries the out mark.
    void cancelledDialogStartsNothing() {
        TFrmPrincipal& w = *fx_->w;
        markAndPlay(0.5, 2.5);
        fx_->station.prompts.choosePath(std::nullopt);
        QTest::mouseClick(ctl<QPushButton>(w, "BtExportar"), Qt::LeftButton);
        QCOMPARE(fx_->station.prompts.asked(ScriptedPrompts::Kind::SaveFile).size(), 1);
        QCOMPARE(w.engine().myObject_Export->ObjectStateGet(), eMS_Closed);
        QVERIFY(ctl<QPushButton>(w, "BtExportar")->isEnabled());
        // The item carries the marks already.
        QCOMPARE(w.engine().m_objPlaylist->PlaylistGetByIndex(0)->FileInOutGet().out_s, 2.5);
    }

    // A URL clip enables export on stop without any marks; a file clip without marks does not.
    void urlClipEnablesExportOnPlayAndStop() {
        TFrmPrincipal& w = *fx_->w;
        fx_->choose("00000003");
        QTest::mouseClick(ctl<QPushButton>(w, "BtStop"), Qt::LeftButton);
        QVERIFY(ctl<QPushButton>(w, "BtExportar")->isEnabled());
        fx_->choose("00000001");
        QTest::mouseClick(ctl<QPushButton>(w, "BtStop"), Qt::LeftButton);
        QVERIFY(!ctl<QPushButton>(w, "BtExportar")->isEnabled());
    }

  private:
    // Plays clip 2 and marks it at `in` and `out` as the operator would: paused, at each
    // place in turn.
    void markAndPlay(double in, double out) {
        // Each mark seeks the paused file, waits until the state's position reaches it, then
        // clicks its button, so the marks come from the player's real position; export must be
        // disabled after play and enabled once both marks are set.
        TFrmPrincipal& w = *fx_->w;
        fx_->choose("00000002");
        QTest::mouseClick(ctl<QPushButton>(w, "BtPlay"), Qt::LeftButton);
        QCOMPARE(w.engine().m_objPlaylist->PlaylistGetCount(), 1);
        QVERIFY(!ctl<QPushButton>(w, "BtExportar")->isEnabled());
        QTest::mouseClick(ctl<QPushButton>(w, "BtPausa"), Qt::LeftButton);
        for (const auto& [at, button] : {std::pair{in, ctl<QPushButton>(w, "BtCueIn")},
                                         std::pair{out, ctl<QPushButton>(w, "btCueOut")}}) {
            w.engine().m_pFile->FilePosSet(at, 0);
            QTRY_COMPARE(w.state().g_PlayPos, at);
            QTest::mouseClick(button, Qt::LeftButton);
        }
        QCOMPARE(w.state().g_CueIn, in);
        QCOMPARE(w.state().g_CueOut, out);
        QVERIFY(ctl<QPushButton>(w, "BtExportar")->isEnabled());
    }

    // Folder of the recorded clip; it lives for the whole run.
    QTemporaryDir media_;
    // Path of the recorded clip that clips 1 and 2 point at.
    QString clip_;
    std::unique_ptr<Fixture> fx_;
};

QTEST_MAIN(TestCue)
#include "tst_cue.moc"
