// Creation of the main window: layout, screen fit, engine graph, callbacks.

#include "station/frmprincipal.h"

#include "station/fpmask.h"
#include "stationfixture.h"
#include "ui/filelistbox.h"
#include "ui/levelmeter.h"
#include "ui/previewpanel.h"
#include "ui/spinedit.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QProcess>
#include <QPushButton>
#include <QSlider>
#include <QStatusBar>
#include <QTabWidget>
#include <QThread>
#include <QtTest>

#include <cfenv>
#include <cmath>
#include <thread>

using namespace zj8;

namespace {

// Turns an engine object's name into a std::string so it compares with std::string values; the
// object must not be null.
std::string nameOf(const std::shared_ptr<IMObject>& object) {
    return object->ObjectNameGet();
}

} // namespace

// Each test gets a new StationFixture; windows are made by it for a given screen size, and the
// fixture also holds the engine and the scripted prompts that the tests look into.
class TestFrmPrincipal : public QObject {
    Q_OBJECT

  private slots:
    void init() { fx_ = std::make_unique<StationFixture>(); }
    void cleanup() { fx_.reset(); }

    void geometry_data() {
        QTest::addColumn<QSize>("screen");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QRect>("expected");
        // The 1600-wide, taller screen keeps the design places, while 1920x1080 scales them by
        // 1920 / 1600 = 1.2.
        const QSize design(1600, 900), wide(1920, 1080), tall(1600, 1200);
        const struct {
            const char* name;
            QRect at1600;
            // For example 113, 46, 611, 351 × 1.2 is 135.6, 55.2, 733.2, 421.2, rounded to 136,
            // 55, 733, 421; LedPlay's 724 gives 868.8, so 869.
            QRect at1920; // × 1920 / 1600, each figure rounded
        } rows[] = {
            {"panelPreviewRec", {113, 46, 611, 351}, {136, 55, 733, 421}},
            {"panelPreviewPlay", {728, 46, 611, 351}, {874, 55, 733, 421}},
            {"VUIngest", {113, 401, 611, 22}, {136, 481, 733, 26}},
            {"VUPlay", {728, 401, 611, 22}, {874, 481, 733, 26}},
            {"GroupBox1", {113, 426, 611, 90}, {136, 511, 733, 108}},
            {"GBPlay", {730, 426, 611, 90}, {876, 511, 733, 108}},
            {"PageControlSetup", {113, 522, 1226, 282}, {136, 626, 1471, 338}},
            {"LedPlay", {724, 25, 16, 16}, {869, 30, 19, 19}},
        };
        // Each control gets three rows: design screen, taller screen, wider screen.
        for (const auto& r : rows) {
            QTest::addRow("%s 1600x900", r.name) << design << r.name << r.at1600;
            QTest::addRow("%s 1600x1200", r.name) << tall << r.name << r.at1600;
            QTest::addRow("%s 1920x1080", r.name) << wide << r.name << r.at1920;
        }
        // Inside a group the places scale the same way.
        QTest::addRow("BtRec 1920x1080") << wide << "BtRec" << QRect(161, 14, 101, 50);
    }
    void geometry() {
        QFETCH(QSize, screen);
        QFETCH(QString, name);
        QFETCH(QRect, expected);
        // Builds the window as if shown on a screen of that size.
        auto w = fx_->window(screen);
        auto* control = w->findChild<QWidget*>(name);
        // Names the missing control when the lookup fails.
        QVERIFY2(control, qPrintable(name));
        QCOMPARE(control->geometry(), expected);
    }

    void windowFit_data() {
        QTest::addColumn<QSize>("screen");
        QTest::addColumn<QSize>("created");
        QTest::addColumn<int>("titlePx");
        // The title pixel size scales too: 28 at design, 28 × 1.2 = 33.6 rounded to 34 at
        // 1920x1080, and 28 × 1366 / 1600 ≈ 23.9 rounded to 24 at 1366x768.
        QTest::newRow("design screen") << QSize(1600, 900) << QSize(1600, 900) << 28;
        QTest::newRow("taller screen: no scaling") << QSize(1600, 1200) << QSize(1600, 900) << 28;
        QTest::newRow("1920x1080") << QSize(1920, 1080) << QSize(1920, 1080) << 34;
        QTest::newRow("1366x768") << QSize(1366, 768) << QSize(1366, 768) << 24;
    }
    // The window fits at creation; the first showing then fills the screen.
    void windowFit() {
        QFETCH(QSize, screen);
        QFETCH(QSize, created);
        QFETCH(int, titlePx);
        auto w = fx_->window(screen);
        QCOMPARE(w->size(), created);
        QCOMPARE(w->findChild<QLabel*>("LblZoravel")->font().pixelSize(), titlePx);
        w->show();
        // Showing fills the whole screen from its corner, even on the taller screen where creation
        // kept 1600x900.
        QCOMPARE(w->size(), screen);
        QCOMPARE(w->pos(), QPoint(0, 0));
        // The backdrop follows the client area.
        QCOMPARE(ctl<QLabel>(*w, "Image1")->geometry(), ctl<QWidget>(*w, "client")->rect());
    }

    void components() {
        auto w = fx_->window();
        const char* names[] = {"Image1",
                               "LedPlay",
                               "panelPreviewRec",
                               "panelPreviewPlay",
                               "horatual",
                               "VUIngest",
                               "VUPlay",
                               "GroupBox1",
                               "EdCodigo",
                               "BtRec",
                               "BtStopRec",
                               "btCadastraVideo",
                               "BtURL",
                               "LblStatusRec",
                               "LabelTempoIngest",
                               "GBPlay",
                               "BtCueIn",
                               "BtPlay",
                               "BtPausa",
                               "BtStop",
                               "btCueOut",
                               "BtExportar",
                               "TBPlay",
                               "LblStatusPlay",
                               "TempoAtual",
                               "LblDuracao",
                               "LblParcial",
                               "PageControlSetup",
                               "ChKInterrogar",
                               "FileListBoxIngest",
                               "FileListBoxStorage",
                               "LabelStorage",
                               "PCCopiaArquivo",
                               "CheckBoxDelay",
                               "numericDelayQuality",
                               "checkBoxAudio",
                               "checkBoxAudioPlay",
                               "checkBoxOutput",
                               "ComboBoxRenderer",
                               "COmboSource",
                               "PanelStream",
                               "MStreamer1",
                               "StatusBar",
                               "MenuPrincipal"};
        // findChild searches all descendants, so controls nested in groups and pages are found by
        // object name.
        for (const char* name : names)
            QVERIFY2(w->findChild<QWidget*>(name), name);

        QCOMPARE(w->windowTitle(), QStringLiteral("Zoravel    - release  Vs. 5.0.12.23"));
        // Neither a close button nor minimise and maximise buttons are on the window.
        QVERIFY(!(w->windowFlags() & Qt::WindowCloseButtonHint));
        QVERIFY(!(w->windowFlags() & Qt::WindowMinMaxButtonsHint));
        // The program folder is recorded at creation.
        QCOMPARE(w->state().g_ExeDir, fx_->programDir());

        const QStringList pages{"Cadastro Ingest", "Inventário", "Time Delay", "Streaming"};
        QCOMPARE(ctl<QTabWidget>(*w, "PageControlSetup")->count(), pages.size());
        for (int i = 0; i < pages.size(); ++i)
            QCOMPARE(ctl<QTabWidget>(*w, "PageControlSetup")->tabText(i), pages[i]);
        // The first page, "Cadastro Ingest", is the one showing at start.
        QCOMPARE(ctl<QTabWidget>(*w, "PageControlSetup")->currentIndex(), 0);
        QCOMPARE(ctl<QTabWidget>(*w, "PCCopiaArquivo")->tabText(0), QStringLiteral("Storage"));
        QCOMPARE(ctl<QTabWidget>(*w, "PCCopiaArquivo")->tabText(1), QStringLiteral("FTP"));

        // At start recording can begin, while stop and export are off.
        QVERIFY(ctl<QPushButton>(*w, "BtRec")->isEnabled());
        QVERIFY(!ctl<QPushButton>(*w, "BtStopRec")->isEnabled());
        QVERIFY(!ctl<QPushButton>(*w, "BtExportar")->isEnabled());
        QCOMPARE(ctl<QSlider>(*w, "TBPlay")->minimum(), 0);
        QCOMPARE(ctl<QSlider>(*w, "TBPlay")->maximum(), 1000);
        QCOMPARE(ctl<zj8::LevelMeter>(*w, "VUIngest")->maximum(), 255);
        QCOMPARE(ctl<zj8::LevelMeter>(*w, "VUPlay")->maximum(), 255);
        // The clock label sits inside the recording preview panel.
        QCOMPARE(ctl<QLabel>(*w, "horatual")->parentWidget(),
                 ctl<zj8::PreviewPanel>(*w, "panelPreviewRec"));
        QCOMPARE(ctl<QLabel>(*w, "horatual")->text(), QStringLiteral("00:00:00"));
        QCOMPARE(ctl<QStatusBar>(*w, "StatusBar")->height(), 19);
        // The quality spin box runs from 20 to 100 and starts at its top.
        QCOMPARE(ctl<zj8::SpinEdit>(*w, "numericDelayQuality")->minimum(), 20);
        QCOMPARE(ctl<zj8::SpinEdit>(*w, "numericDelayQuality")->maximum(), 100);
        QCOMPARE(ctl<zj8::SpinEdit>(*w, "numericDelayQuality")->value(), 100);
    }

    void timers_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("interval");
        QTest::addColumn<bool>("running");
        // Intervals are in milliseconds; only TimerPlay and TimerAgenda are running at start.
        QTest::newRow("TimerPlay") << "TimerPlay" << 33 << true;
        QTest::newRow("TimerRec") << "TimerRec" << 33 << false;
        QTest::newRow("TimerDelay") << "TimerDelay" << 500 << false;
        QTest::newRow("TimerAgenda") << "TimerAgenda" << 800 << true;
    }
    void timers() {
        QFETCH(QString, name);
        QFETCH(int, interval);
        QFETCH(bool, running);
        auto w = fx_->window();
        // Timers are found by object name like the controls.
        auto* timer = w->findChild<QTimer*>(name);
        QVERIFY(timer);
        QCOMPARE(timer->interval(), interval);
        QCOMPARE(timer->isActive(), running);
    }

    void menu() {
        auto w = fx_->window();
        QStringList top;
        for (QAction* a : ctl<QMenuBar>(*w, "MenuPrincipal")->actions())
            top << a->text();
        QCOMPARE(top, (QStringList{"Cadastros", "Setup", "Sair"}));
        // The first top-level action is "Cadastros"; menu() gives its submenu, null if it has
        // none, hence the check below.
        QMenu* cadastros = ctl<QMenuBar>(*w, "MenuPrincipal")->actions().front()->menu();
        QVERIFY(cadastros);
        QStringList entries;
        for (QAction* a : cadastros->actions())
            entries << a->text();
        QCOMPARE(entries, (QStringList{"Clientes", "Tipos de mídia"}));
    }

    // Objects in creation order with their names, the player's loop off, and the renderer
    // last; with no output device (no screen registered here) the output controls stay off.
    void engineGraph() {
        auto w = fx_->window();
        QVERIFY(!w->creationFailed());
        const auto objects = fx_->engine->objects();
        // Eight objects; the casts below return null when an object is not of the kind named, so
        // each check tests the object's kind.
        QCOMPARE(objects.size(), size_t(8));
        QVERIFY(std::dynamic_pointer_cast<IMDevice>(objects[0]));
        QCOMPARE(nameOf(objects[0]), std::string("Ingest Live"));
        QVERIFY(std::dynamic_pointer_cast<IMWriter>(objects[1]));
        QCOMPARE(nameOf(objects[2]), std::string("Video Player"));
        QVERIFY(std::dynamic_pointer_cast<IMPlaylist>(objects[3]));
        // The playlist object has an empty name.
        QCOMPARE(nameOf(objects[3]), std::string());
        QVERIFY(std::dynamic_pointer_cast<IMWriter>(objects[4]));
        QCOMPARE(nameOf(objects[5]), std::string("PlayConfig"));
        QVERIFY(std::dynamic_pointer_cast<IMSenders>(objects[6]));

        // The window's state and engine members point at the same objects the engine lists, and
        // both live-device members share one object.
        QCOMPARE(objects[0], std::dynamic_pointer_cast<IMObject>(w->state().g_LiveDevice));
        QCOMPARE(w->state().g_LiveDevice, w->state().g_LiveDevice2);
        QCOMPARE(objects[2], w->engine().m_pObjectPlay);
        QCOMPARE(objects[3], w->engine().m_pObjectVerifica);
        QCOMPARE(objects[4], w->engine().myObject_Export);
        QCOMPARE(objects[5], w->engine().m_pObjectStream);

        // The renderer is the last object made.
        QCOMPARE(std::dynamic_pointer_cast<IMDevice>(objects[7]), w->engine().m_objRenderer);
        QVERIFY(w->engine().m_objRenderer);
        QVERIFY(!ctl<QCheckBox>(*w, "checkBoxOutput")->isEnabled());
        QVERIFY(!ctl<QComboBox>(*w, "ComboBoxRenderer")->isEnabled());
        QCOMPARE(ctl<QComboBox>(*w, "ComboBoxRenderer")->count(), 0);
    }

    void formatPositions_data() {
        QTest::addColumn<QString>("videoOut");
        QTest::addColumn<QString>("audioOut");
        QTest::addColumn<QString>("videoIn");
        QTest::addColumn<QString>("audioIn");
        QTest::addColumn<int>("playVideo");
        QTest::addColumn<int>("liveVideo");
        QTest::addColumn<int>("liveAudio");
        // Nothing stored and values that are not numbers both come out as position 0.
        QTest::newRow("nothing stored") << ""
                                        << ""
                                        << ""
                                        << "" << 0 << 0 << 0;
        // The output video position goes to the player, the input ones to the live source; the
        // stored output audio value is not checked here.
        QTest::newRow("out 2, in 5") << "2"
                                     << "0"
                                     << "5"
                                     << "1" << 2 << 5 << 1;
        QTest::newRow("no numbers") << "x"
                                    << "y"
                                    << "z"
                                    << "?" << 0 << 0 << 0;
    }
    // The player converts to the "_out" positions, the live source captures the input
    // positions, which are the values kept afterwards.
    void formatPositions() {
        QFETCH(QString, videoOut);
        QFETCH(QString, audioOut);
        QFETCH(QString, videoIn);
        QFETCH(QString, audioIn);
        QFETCH(int, playVideo);
        QFETCH(int, liveVideo);
        QFETCH(int, liveAudio);
        const std::pair<const char*, QString> stored[] = {{"video_format_out", videoOut},
                                                          {"audio_format_out", audioOut},
                                                          {"video_format", videoIn},
                                                          {"audio_format", audioIn}};
        // Empty values are not stored at all, so "nothing stored" leaves the keys unset rather
        // than blank.
        for (const auto& [name, value] : stored)
            if (!value.isEmpty())
                StationFixture::store(name, value);

        // Made after storing, so creation reads the stored values.
        auto w = fx_->window();
        QCOMPARE(w->state().g_VideoFormatIdx, liveVideo);
        QCOMPARE(w->state().g_AudioFormatIdx, liveAudio);
        // Starts at -1 so a call that left it untouched fails even where 0 is expected.
        int index = -1;
        M_VID_PROPS video{};
        // The player is read at its convert positions, the live source at its input positions.
        w->state().g_PlayFormat->FormatVideoGet(eMFT_Convert, video, &index);
        QCOMPARE(index, playVideo);
        w->state().g_LiveFormat->FormatVideoGet(eMFT_Input, video, &index);
        QCOMPARE(index, liveVideo);
        M_AUD_PROPS audio{};
        w->state().g_LiveFormat->FormatAudioGet(eMFT_Input, audio, &index);
        QCOMPARE(index, liveAudio);
    }

    // A kind that cannot be made ends the block there: the warning box with the reason,
    // the objects made before it stay, and the run is to end.
    void engineFailure() {
        // Every MPlaylist creation now throws, with its reason as the message.
        fx_->engine->registerKind("MPlaylist",
                                  [](const std::shared_ptr<Engine>&) -> std::shared_ptr<IMObject> {
                                      throw EngineError("sem playlist");
                                  });
        auto w = fx_->window();
        QVERIFY(w->creationFailed());
        const auto warnings = fx_->prompts.asked(ScriptedPrompts::Kind::Warning);
        QCOMPARE(warnings.size(), 1);
        // The warning is a fixed sentence, a CR LF, then the exception's message.
        QCOMPARE(warnings.front().text,
                 QStringLiteral("Não foi possível criar os objetos do sistema: \r\nsem playlist"));
        // Two objects remain, the first of them the live source.
        QCOMPARE(fx_->engine->objects().size(), size_t(2));
        QCOMPARE(nameOf(fx_->engine->objects()[0]), std::string("Ingest Live"));
        QVERIFY(!w->engine().m_pFile);
        // The program folder is recorded even though creation failed.
        QCOMPARE(w->state().g_ExeDir, fx_->programDir());
    }

    void events_data() {
        QTest::addColumn<qint64>("cookie");
        QTest::addColumn<QString>("event");
        QTest::addColumn<int>("stops");
        // Only the player's cookie with "EOF" in exactly that case stops; a lower-case or longer
        // event, or EOF from another object, runs nothing.
        QTest::newRow("player EOF") << qint64(22222) << "EOF" << 1;
        QTest::newRow("player eof, other case") << qint64(22222) << "eof" << 0;
        QTest::newRow("player other event") << qint64(22222) << "EOFX" << 0;
        QTest::newRow("export writer EOF") << qint64(33333) << "EOF" << 0;
        QTest::newRow("live source EOF") << qint64(11111) << "EOF" << 0;
    }
    // Called from an engine thread, the stop runs once, later, on the GUI thread.
    void events() {
        QFETCH(qint64, cookie);
        QFETCH(QString, event);
        QFETCH(int, stops);
        int ran = 0;
        QThread* ranOn = nullptr;
        // The context object lives on the GUI thread, where the stop is expected to run.
        QObject context;
        auto sink = std::make_shared<TEvents>(&context, [&] {
            ++ran;
            ranOn = QThread::currentThread();
        });
        // OnEvent is called on a separate thread and joined, so the call has returned before the
        // checks.
        std::thread engineThread(
            [&] { sink->OnEvent(cookie, "", event.toStdString(), "", nullptr); });
        engineThread.join();
        // Nothing has run yet: the stop is queued rather than run inside OnEvent.
        QCOMPARE(ran, 0);
        // Waiting runs the event loop, which delivers the queued stop.
        QTest::qWait(50);
        QCOMPARE(ran, stops);
        if (stops)
            QCOMPARE(ranOn, QThread::currentThread());
    }

    // The real player reaching the end of a file runs the window's stop exactly once.
    void playerEofRunsStop() {
        const QString clip = fx_->root.path() + QStringLiteral("/clip.mp4");
        // Makes a 1-second 25 fps 320x240 test clip; execute returns 0 when the tool succeeds.
        QCOMPARE(QProcess::execute(ZJ8_FFMPEG, {"-v", "error", "-y", "-f", "lavfi", "-i",
                                                "testsrc=duration=1:size=320x240:rate=25",
                                                "-pix_fmt", "yuv420p", clip}),
                 0);
        // CountingWindow counts the stops it gets and records the thread each ran on.
        auto w = fx_->window<CountingWindow>();
        w->engine().m_pFile->FileNameSet(clip.toStdString(), "");
        w->engine().m_pFile->FilePlayStart();
        QTRY_COMPARE_WITH_TIMEOUT(w->stops, 1, 10000);
        QCOMPARE(w->stopThread, QThread::currentThread());
        // The stop turns TimerPlay off.
        QVERIFY(!ctl<QTimer>(*w, "TimerPlay")->isActive());
        // Half a second more shows no second stop follows the first.
        QTest::qWait(500);
        QCOMPARE(w->stops, 1);
    }

    // The live source's test signal reaches its preview panel.
    void livePreviewShowsPictures() {
        auto w = fx_->window();
        // Waits up to 10 s for the first frame of the live source.
        QTRY_VERIFY_WITH_TIMEOUT(ctl<zj8::PreviewPanel>(*w, "panelPreviewRec")->framesShown() > 0,
                                 10000);
        QVERIFY(!ctl<zj8::PreviewPanel>(*w, "panelPreviewRec")->currentImage().isNull());
    }

    void floatingPointMasks() {
        // Turns on traps for division by zero and invalid operations, which
        // maskFloatingPointExceptions must turn off again.
        feenableexcept(FE_DIVBYZERO | FE_INVALID);
        maskFloatingPointExceptions();
        // volatile makes the divisions happen at run time, where a trap would fire.
        volatile double zero = 0.0;
        QVERIFY(std::isinf(1.0 / zero));
        QVERIFY(std::isnan(zero / zero));
        // fegetexcept returns 0 when no trap is left enabled.
        QCOMPARE(fegetexcept(), 0);
    }

  private:
    std::unique_ptr<StationFixture> fx_;
};

QTEST_MAIN(TestFrmPrincipal)
#include "tst_frmprincipal.moc"
