// The player: PLAY, PAUSE, STOP and end of file, the tick's readouts, the seek bar and its
// arrow keys, over clips recorded by the engine.

#include "station/frmprincipal.h"
#include "station/playergroup.h"

#include "catalogue/funcoes.h"
#include "playerfixture.h"
#include "ui/levelmeter.h"
#include "ui/previewpanel.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>
#include <QStatusBar>
#include <QThread>
#include <QTimer>
#include <QtTest>

using namespace zj8;

namespace {

// The value every readout holds when nothing plays; after a stop the time, length and partial
// labels all return to it.
const QString kZero = QStringLiteral("00:00:00:00");

// An item of three seconds.
class ThreeSeconds final : public IMItem {
  public:
    void FileNameSet(const std::string&, const std::string&) override {}
    std::string FileNameGet() const override { return {}; }
    // The only nonzero value is the 3, which the tick turns into the "LblDuracao" readout that
    // tickErrorIsShownOncePerFault expects as segParaTimecode(3).
    MInOut FileInOutGet() const override { return {0, 0, 3}; }
    void FileInOutSet(double, double) override {}
    void FilePosSet(double, double) override {}
    void FilePlayStart() override {}
    void FilePlayPause(double) override {}
    void FilePlayStop(double) override {}
};

// A player with one item whose position cannot be read while `failing` is set.
class FaultyPlayer final : public IMObject,
                           public IMProps,
                           public IMPlaylist,
                           public IMFile,
                           public IMFormat,
                           public IMPreview {
  public:
    // Atomic because the test sets it between waits while the tick reads it through PlaylistPosGet
    // on each firing.
    std::atomic<bool> failing{false};

    void ObjectNameSet(const std::string&) override {}
    std::string ObjectNameGet() const override { return {}; }
    void ObjectStart(const std::shared_ptr<IMObject>&) override {}
    void ObjectClose() override {}
    // Reports running whatever is called on it, so nothing the station does changes the state it
    // reads back.
    eMState ObjectStateGet() const override { return eMS_Running; }
    void ObjectCallbackSet(const std::shared_ptr<IMCallback>&, std::int64_t) override {}
    void ObjectVirtualSourceCreate(bool, const std::string&, const std::string&) override {}
    void PropsSet(const std::string&, const std::string&) override {}
    std::string PropsGet(const std::string&) const override { return {}; }

    int PlaylistGetCount() const override { return 1; }
    // Every call hands out a new ThreeSeconds and leaves the time and path out-parameters
    // unwritten, so callers keep whatever they passed in.
    std::shared_ptr<IMItem> PlaylistGetByIndex(int, double*, std::string*) const override {
        return std::make_shared<ThreeSeconds>();
    }
    std::shared_ptr<IMItem> PlaylistAdd(const std::shared_ptr<IMObject>&, const std::string&,
                                        const std::string&, int) override {
        // Adding stores nothing, so the count stays at the one fixed item.
        return nullptr;
    }
    void PlaylistRemoveByIndex(int, int) override {}
    void PlaylistPosSet(int, double, double) override {}
    // The one point of failure: while `failing` is set every position read throws, which is the
    // fault the tick must report once.
    MPlaylistPos PlaylistPosGet() const override {
        if (failing)
            throw EngineError("position unreadable");
        return {0, 0};
    }
    void PlaylistBackgroundSet(const std::shared_ptr<IMObject>&, const std::string&,
                               const std::string&) override {}

    void FileNameSet(const std::string&, const std::string&) override {}
    std::string FileNameGet() const override { return {}; }
    MInOut FileInOutGet() const override { return {}; }
    void FileInOutSet(double, double) override {}
    void FilePosSet(double, double) override {}
    void FilePlayStart() override {}
    void FilePlayPause(double) override {}
    void FilePlayStop(double) override {}

    // No video or audio formats are offered and every set reports failure.
    int FormatVideoGetCount(eMFormatType) const override { return 0; }
    std::string FormatVideoGetByIndex(eMFormatType, int, M_VID_PROPS&) const override { return {}; }
    bool FormatVideoSet(eMFormatType, const M_VID_PROPS&) override { return false; }
    std::string FormatVideoGet(eMFormatType, M_VID_PROPS&, int*) const override { return {}; }
    int FormatAudioGetCount(eMFormatType) const override { return 0; }
    std::string FormatAudioGetByIndex(eMFormatType, int, M_AUD_PROPS&) const override { return {}; }
    bool FormatAudioSet(eMFormatType, const M_AUD_PROPS&) override { return false; }
    std::string FormatAudioGet(eMFormatType, M_AUD_PROPS&, int*) const override { return {}; }

    void PreviewWindowSet(const std::string&, const std::shared_ptr<IMPreviewSurface>&) override {}
    void PreviewEnable(const std::string&, bool, bool) override {}
    void PreviewFullScreen(const std::string&, bool, int) override {}
};

} // namespace

// The clip is recorded once for the whole case, while init and cleanup give each test its own
// fixture, catalogue and window.
class TestPlayer : public QObject {
    Q_OBJECT

    using Fixture = PlayerFixture<CountingWindow>;

  private slots:
    void initTestCase() {
        QVERIFY(media_.isValid());
        // Records a clip of 2.5 s into the temporary directory; the size check stops the case here
        // when recording produced nothing, before any test depends on it.
        clip_ = RecordedClips::record(media_.path(), QStringLiteral("clip.avi"), 2.5);
        QVERIFY(QFileInfo(clip_).size() > 0);
    }

    void init() {
        fx_ = std::make_unique<Fixture>();
        // Codes 00000001 and 00000003 point at the recorded clip; 00000002 points at a path that
        // does not exist, for the fallback and nothing-playable tests.
        fx_->catalogue.addClips({{"00000001", "CH", "CLIPE UM", 0, 0.0, clip_, ""},
                                 {"00000002", "CH", "SEM ARQUIVO", 0, 0.0, "/nao/existe.avi", ""},
                                 {"00000003", "CP", "CLIPE TRES", 0, 0.0, clip_, ""}});
        fx_->show();
    }
    // Destroying the fixture ends the window and its engine before the next init builds new ones.
    void cleanup() { fx_.reset(); }

    void playShowsPositionAndLengthAndMovesTheBar() {
        CountingWindow& w = *fx_->w;
        fx_->choose("00000003");
        QTest::mouseClick(ctl<QPushButton>(w, "BtPlay"), Qt::LeftButton);

        // PLAY loads the row the dataset stands on, so the chosen code must still be current
        // afterwards.
        QCOMPARE(fx_->dm().Sql_ClipsCODIGO.asString(), QStringLiteral("00000003"));
        QCOMPARE(w.state().g_CurrentFile, clip_);
        QCOMPARE(w.engine().m_objPlaylist->PlaylistGetCount(), 1);
        QCOMPARE(ctl<QLabel>(w, "LblStatusPlay")->text(), QStringLiteral("PLAY"));
        QVERIFY(ctl<QTimer>(w, "TimerPlay")->isActive());
        QVERIFY(!ctl<QStatusBar>(w, "StatusBar")->currentMessage().isEmpty()); // the probe's line
        QVERIFY(!ctl<QPushButton>(w, "BtExportar")->isEnabled());

        // The bar runs 0..1000 over the length, so above 100 means more than a tenth played, about
        // 0.25 s of the 2.5 s clip.
        QTRY_VERIFY(ctl<QSlider>(w, "TBPlay")->value() > 100);
        const double duration = w.engine().m_pFile->FileInOutGet().duration_s;
        // Only bounded from below because the recorded length may differ slightly from the 2.5 s
        // asked for.
        QVERIFY(duration > 2);
        QCOMPARE(ctl<QLabel>(w, "LblDuracao")->text(), segParaTimecode(duration));
        QVERIFY(ctl<QLabel>(w, "TempoAtual")->text() != kZero);
        QVERIFY(w.state().g_PlayPos > 0);
        // The tone of the test signal drives the level meter.
        QTRY_VERIFY(ctl<zj8::LevelMeter>(w, "VUPlay")->position() > 0);
    }

    void endOfFileStopsOnceOnTheGuiThread() {
        CountingWindow& w = *fx_->w;
        fx_->choose("00000001");
        QTest::mouseClick(ctl<QPushButton>(w, "BtPlay"), Qt::LeftButton);
        // Cues and code are set after PLAY so that only the end-of-file stop can reset them to 0
        // and empty.
        w.state().g_CueIn = 0.5;
        w.state().g_CueOut = 1.5;
        ctl<QLineEdit>(w, "EdCodigo")->setText(QStringLiteral("00000042"));
        // Waiting for the bar to move ensures the clip really plays before the end of file is
        // awaited.
        QTRY_VERIFY(ctl<QSlider>(w, "TBPlay")->value() > 0);

        // The 15 s timeout leaves room over the 2.5 s clip; `stopThread` records where the stop
        // ran, which must be the GUI thread.
        QTRY_COMPARE_WITH_TIMEOUT(w.stops, 1, 15000);
        QCOMPARE(w.stopThread, QThread::currentThread());
        // A further 300 ms catches a second stop from a repeated end-of-file notice.
        QTest::qWait(300);
        QCOMPARE(w.stops, 1);

        QCOMPARE(ctl<QLabel>(w, "LblStatusPlay")->text(), QStringLiteral("STOP"));
        QVERIFY(!ctl<QTimer>(w, "TimerPlay")->isActive());
        for (QLabel* readout : {ctl<QLabel>(w, "TempoAtual"), ctl<QLabel>(w, "LblDuracao"),
                                ctl<QLabel>(w, "LblParcial")})
            QCOMPARE(readout->text(), kZero);
        QCOMPARE(ctl<QSlider>(w, "TBPlay")->value(), 0);
        QCOMPARE(ctl<zj8::LevelMeter>(w, "VUPlay")->position(), 0);
        QCOMPARE(w.state().g_CueIn, 0.0);
        QCOMPARE(w.state().g_CueOut, 0.0);
        QVERIFY(ctl<QLineEdit>(w, "EdCodigo")->text().isEmpty());
        // The item stays, at its start, behind the colour bars.
        QCOMPARE(w.engine().m_objPlaylist->PlaylistGetCount(), 1);
        // The stop rewinds the item to its start rather than removing it from the playlist.
        QCOMPARE(w.engine().m_objPlaylist->PlaylistPosGet().time_s, 0.0);
        QCOMPARE(w.engine().m_pObjectPlay->ObjectStateGet(), eMS_Stopped);
        QVERIFY(fx_->station.prompts.asked().isEmpty());

        // The stopped player shows colour bars: grey-white on the left, blue on the right.
        const auto barsShown = [&] {
            const QImage picture = ctl<zj8::PreviewPanel>(w, "panelPreviewPlay")->currentImage();
            if (picture.isNull())
                return false;
            // Samples at 1/14 and 13/14 of the width at mid-height, e.g. x=91 and x=1188 on a
            // 1280-wide picture, inside the first and last bars.
            const QColor left = picture.pixelColor(picture.width() / 14, picture.height() / 2);
            const QColor right =
                picture.pixelColor(picture.width() * 13 / 14, picture.height() / 2);
            return left.red() > 150 && left.green() > 150 && left.blue() > 150 &&
                   right.blue() > 150 && right.red() < 90 && right.green() < 90;
        };
        // QTRY because the bars picture reaches the panel some time after the stop.
        QTRY_VERIFY(barsShown());
    }

    void pauseFollowsTheEngineState() {
        CountingWindow& w = *fx_->w;
        fx_->choose("00000001");
        QTest::mouseClick(ctl<QPushButton>(w, "BtPlay"), Qt::LeftButton);
        QCOMPARE(w.engine().m_pObjectPlay->ObjectStateGet(), eMS_Running);
        QTest::mouseClick(ctl<QPushButton>(w, "BtPausa"), Qt::LeftButton);
        QCOMPARE(w.engine().m_pObjectPlay->ObjectStateGet(), eMS_Paused);
        QTest::mouseClick(ctl<QPushButton>(w, "BtPausa"), Qt::LeftButton);
        QCOMPARE(w.engine().m_pObjectPlay->ObjectStateGet(), eMS_Running);
        QCOMPARE(ctl<QLabel>(w, "LblStatusPlay")->text(), QStringLiteral("PLAY"));

        // A stopped player is asked for a pause.
        QTest::mouseClick(ctl<QPushButton>(w, "BtStop"), Qt::LeftButton);
        QCOMPARE(w.stops, 1);
        QTest::mouseClick(ctl<QPushButton>(w, "BtPausa"), Qt::LeftButton);
        QCOMPARE(w.engine().m_pObjectPlay->ObjectStateGet(), eMS_Paused);
        QCOMPARE(ctl<QLabel>(w, "LblStatusPlay")->text(), QStringLiteral("STOP"));
    }

    void missingFileFallsBackToTheLastRecording() {
        CountingWindow& w = *fx_->w;
        // The last recording and the cues must be set before PLAY, since the fallback builds the
        // item from them.
        w.state().g_RecFile = clip_;
        w.state().g_CueIn = 0.5;
        w.state().g_CueOut = 1.25;
        fx_->choose("00000002");
        QTest::mouseClick(ctl<QPushButton>(w, "BtPlay"), Qt::LeftButton);

        QCOMPARE(fx_->dm().Sql_ClipsCODIGO.asString(), QStringLiteral("00000002"));
        // The state keeps the missing path while the playlist gets the last recording instead.
        QCOMPARE(w.state().g_CurrentFile, QStringLiteral("/nao/existe.avi"));
        QCOMPARE(w.engine().m_objPlaylist->PlaylistGetCount(), 1);
        std::string path;
        const auto item = w.engine().m_objPlaylist->PlaylistGetByIndex(0, nullptr, &path);
        QCOMPARE(QString::fromStdString(path), clip_);
        QCOMPARE(item->FileInOutGet().in_s, 0.5);
        QCOMPARE(item->FileInOutGet().out_s, 1.25);
        // The partial readout is out minus in: 1.25 - 0.5 = 0.75 s.
        QCOMPARE(ctl<QLabel>(w, "LblParcial")->text(), segParaTimecode(0.75));
        // The tick scales against the item's out point.
        QTRY_COMPARE(ctl<QLabel>(w, "LblDuracao")->text(), segParaTimecode(1.25));
        QTRY_VERIFY(fx_->playerTime() >= 0.5);
    }

    void nothingPlayableLoadsNothing() {
        CountingWindow& w = *fx_->w;
        fx_->choose("00000001");
        QTest::mouseClick(ctl<QPushButton>(w, "BtPlay"), Qt::LeftButton);
        QTest::mouseClick(ctl<QPushButton>(w, "BtStop"), Qt::LeftButton);
        QVERIFY(!ctl<QTimer>(w, "TimerPlay")->isActive());

        // Moves the dataset back to the first row so that choosing 00000002 moves the cursor
        // again.
        fx_->dm().Sql_Clips.first();
        fx_->choose("00000002");
        QTest::mouseClick(ctl<QPushButton>(w, "BtPlay"), Qt::LeftButton);
        QCOMPARE(fx_->dm().Sql_ClipsCODIGO.asString(), QStringLiteral("00000002"));
        // PLAY with no file and no last recording leaves the playlist empty, although the earlier
        // stop had kept its item.
        QCOMPARE(w.engine().m_objPlaylist->PlaylistGetCount(), 0);
        QVERIFY(!ctl<QTimer>(w, "TimerPlay")->isActive());
        QCOMPARE(ctl<QLabel>(w, "LblStatusPlay")->text(), QStringLiteral("STOP"));
        QVERIFY(fx_->station.prompts.asked().isEmpty());
    }

    // posicaoBarra maps time over length onto 0..1000, clamps both ends and gives 0 for a zero
    // length; the last three rows show halves round to even: 2.5 of 1000 s gives 2, 3.5 gives 4.
    void barPosition_data() {
        QTest::addColumn<double>("time");
        QTest::addColumn<double>("length");
        QTest::addColumn<int>("position");
        QTest::newRow("length 0") << 0.0 << 0.0 << 0;
        QTest::newRow("length 0, time running") << 1.0 << 0.0 << 0;
        QTest::newRow("half way") << 1.5 << 3.0 << 500;
        QTest::newRow("beyond the length") << 4.0 << 3.0 << 1000;
        QTest::newRow("before the start") << -1.0 << 3.0 << 0;
        QTest::newRow("half down to even") << 2.5 << 1000.0 << 2;
        QTest::newRow("half up to even") << 3.5 << 1000.0 << 4;
        QTest::newRow("below half") << 2.4 << 1000.0 << 2;
    }
    void barPosition() {
        QFETCH(double, time);
        QFETCH(double, length);
        QFETCH(int, position);
        QCOMPARE(PlayerGroup::posicaoBarra(time, length), position);
    }

    // The bar's span is out minus in when out lies after in, otherwise the duration minus in; with
    // marks 0.5 and 1.5, bar 250 seeks to 0.5 + 1.0 * 250 / 1000 = 0.75 s.
    void manualBarSeeksInTheSpanOfTheMarks_data() {
        QTest::addColumn<double>("in");
        QTest::addColumn<double>("out");
        QTest::addColumn<int>("bar");
        QTest::newRow("no marks: the duration") << 0.0 << 0.0 << 500;
        QTest::newRow("in and out") << 0.5 << 1.5 << 250;
        QTest::newRow("in only: to the end") << 1.0 << 0.0 << 500;
    }
    void manualBarSeeksInTheSpanOfTheMarks() {
        QFETCH(double, in);
        QFETCH(double, out);
        QFETCH(int, bar);
        CountingWindow& w = *fx_->w;
        fx_->choose("00000001");
        QTest::mouseClick(ctl<QPushButton>(w, "BtPlay"), Qt::LeftButton);
        QTest::mouseClick(ctl<QPushButton>(w, "BtPausa"), Qt::LeftButton);
        w.engine().m_pFile->FileInOutSet(in, out);
        const double duration = w.engine().m_pFile->FileInOutGet().duration_s;

        // Pressing sets the slider's tag to 1 and releasing clears it; the seek below depends on
        // the tag being 1.
        const QPoint onTheBar(1, ctl<QSlider>(w, "TBPlay")->height() / 2);
        QTest::mousePress(ctl<QSlider>(w, "TBPlay"), Qt::LeftButton, {}, onTheBar);
        QCOMPARE(tagOf(ctl<QSlider>(w, "TBPlay")), 1);
        QTest::mouseRelease(ctl<QSlider>(w, "TBPlay"), Qt::LeftButton, {}, onTheBar);
        QCOMPARE(tagOf(ctl<QSlider>(w, "TBPlay")), 0);

        // With the tag at 1 the value change counts as the user's, so setValue seeks the player.
        setTagOf(ctl<QSlider>(w, "TBPlay"), 1); // as while the thumb is dragged
        ctl<QSlider>(w, "TBPlay")->setValue(bar);
        const double span = out > in ? out - in : duration - in;
        QCOMPARE(fx_->playerTime(), in + span * bar / 1000);
    }

    void arrowKeysMoveTheBarWhateverHasTheFocus_data() {
        QTest::addColumn<QString>("focus");
        QTest::newRow("text box") << "EdCodigo";
        QTest::newRow("button") << "BtPlay";
        QTest::newRow("seek bar") << "TBPlay";
    }
    void arrowKeysMoveTheBarWhateverHasTheFocus() {
        QFETCH(QString, focus);
        CountingWindow& w = *fx_->w;
        fx_->choose("00000001");
        QTest::mouseClick(ctl<QPushButton>(w, "BtPlay"), Qt::LeftButton);
        QTRY_VERIFY(ctl<QSlider>(w, "TBPlay")->value() > 0);
        QTest::mouseClick(ctl<QPushButton>(w, "BtPausa"), Qt::LeftButton);
        // Lets the last tick before the pause land, so `start` stays put afterwards.
        QTest::qWait(100); // the last tick before the pause
        const int start = ctl<QSlider>(w, "TBPlay")->value();
        const double duration = w.engine().m_pFile->FileInOutGet().duration_s;

        auto* target = w.findChild<QWidget*>(focus);
        QVERIFY(target);
        w.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&w));
        target->setFocus();
        QTRY_COMPARE(QApplication::focusWidget(), target);
        // Set after the focus moves, to check below that the arrow keys never reach the text box.
        ctl<QLineEdit>(w, "EdCodigo")->setText(QStringLiteral("123"));

        // One Right step moves the bar by one and seeks to duration * (start + 1) / 1000 with no
        // marks set.
        QTest::keyClick(target, Qt::Key_Right);
        QCOMPARE(tagOf(ctl<QSlider>(w, "TBPlay")), 1);
        QCOMPARE(ctl<QSlider>(w, "TBPlay")->value(), start + 1);
        QCOMPARE(fx_->playerTime(), duration * (start + 1) / 1000);
        QTest::keyClick(target, Qt::Key_Right);
        QTest::keyClick(target, Qt::Key_Left);
        QCOMPARE(ctl<QSlider>(w, "TBPlay")->value(), start + 1);
        // The tick no longer moves the bar.
        QTest::mouseClick(ctl<QPushButton>(w, "BtPausa"), Qt::LeftButton);
        QTest::qWait(200);
        // The tag left at 1 by the keys keeps the resumed tick from moving the bar.
        QCOMPARE(ctl<QSlider>(w, "TBPlay")->value(), start + 1);
        QCOMPARE(ctl<QLineEdit>(w, "EdCodigo")->text(), QStringLiteral("123"));

        // STOP moves the manual bar to 0, which seeks the player to its in point.
        w.engine().m_pFile->FileInOutSet(0.25, 0);
        QTest::mouseClick(ctl<QPushButton>(w, "BtStop"), Qt::LeftButton);
        QCOMPARE(fx_->playerTime(), 0.25);
        // Left at 0 leaves the value at 0, and an unchanged value does not seek.
        QTest::keyClick(target, Qt::Key_Left);
        QCOMPARE(ctl<QSlider>(w, "TBPlay")->value(), 0);
        QCOMPARE(fx_->playerTime(), 0.25); // an unchanged position seeks nothing
    }

    // The timer keeps firing while the message is up: one message per fault, not per tick.
    void tickErrorIsShownOncePerFault() {
        // The shared fixture is dropped first, so only the faulty station exists during this test.
        fx_.reset();
        PlayerFixture<> faulty;
        auto player = std::make_shared<FaultyPlayer>();
        // Every playlist the engine creates for this station is the one FaultyPlayer, so the tick
        // reads its throwing position.
        faulty.station.engine->registerKind(
            "MPlaylist", [player](const std::shared_ptr<Engine>&) { return player; });
        faulty.show();
        const auto errors = [&] {
            return faulty.station.prompts.asked(ScriptedPrompts::Kind::Inform);
        };

        player->failing = true;
        QTRY_COMPARE(errors().size(), 1);
        QCOMPARE(errors()[0].text, QStringLiteral(" Erro no timer do ingest"));
        // Ten intervals give the timer ten chances to raise a second message.
        QTest::qWait(10 * ctl<QTimer>(*faulty.w, "TimerPlay")->interval());
        QCOMPARE(errors().size(), 1);

        // A good tick ends the fault; the next fault is shown again.
        ctl<QLabel>(*faulty.w, "LblDuracao")->clear();
        player->failing = false;
        // Three seconds, the length of ThreeSeconds.
        QTRY_COMPARE(ctl<QLabel>(*faulty.w, "LblDuracao")->text(), segParaTimecode(3));
        player->failing = true;
        QTRY_COMPARE(errors().size(), 2);
    }

  private:
    // Holds the recorded clip for the whole case; removed when the case object is destroyed.
    QTemporaryDir media_;
    QString clip_;
    std::unique_ptr<Fixture> fx_;
};

QTEST_MAIN(TestPlayer)
#include "tst_player.moc"
