// The "Time Delay" tab: the delay's controls, the previews' settings and full screen.

#include "catalogue/funcoes.h"
#include "station/enginegraph.h"
#include "station/recordinggroup.h"
#include "station/timedelaypage.h"
#include "stationfixture.h"
#include "ui/previewpanel.h"
#include "ui/spinedit.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QRadioButton>
#include <QSignalSpy>
#include <QSlider>
#include <QStatusBar>
#include <QThreadPool>
#include <QtTest>

#include <chrono>
#include <cmath>
#include <map>
#include <mutex>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

using namespace zj8;

namespace {

// The window's live source with what the page sends it written down, and chosen readings
// answered in its place (lengths of buffer the test cannot wait for). Everything else goes
// through to the real object.
class LiveRelay final : public IMDevice, public IMProps {
  public:
    explicit LiveRelay(std::shared_ptr<IMDevice> live)
        : device_(std::move(live)), props_(query<IMProps>(device_)) {}

    int DeviceGetCount(int flags, const std::string& category) const override {
        return device_->DeviceGetCount(flags, category);
    }
    std::string DeviceGetByIndex(int flags, const std::string& category, int index,
                                 std::string* description) const override {
        return device_->DeviceGetByIndex(flags, category, index, description);
    }
    void DeviceSet(const std::string& category, const std::string& name,
                   const std::string& param) override {
        device_->DeviceSet(category, name, param);
    }
    std::string DeviceGet(const std::string& category, std::string* param,
                          int* index) const override {
        return device_->DeviceGet(category, param, index);
    }
    bool DeviceShowProps(const std::string& c, const std::string& p, std::uintptr_t w) override {
        return device_->DeviceShowProps(c, p, w);
    }
    void PropsSet(const std::string& name, const std::string& value) override {
        {
            std::lock_guard lock(mutex_);
            sent_.append(QString::fromStdString(name + "=" + value));
        }
        props_->PropsSet(name, value);
    }
    std::string PropsGet(const std::string& name) const override {
        std::lock_guard lock(mutex_);
        const auto answer = answers_.find(name);
        return answer != answers_.end() ? answer->second : props_->PropsGet(name);
    }

    void answer(const std::string& name, const std::string& value) {
        std::lock_guard lock(mutex_);
        answers_[name] = value;
    }
    // What was sent since the last call, as "name=value".
    QStringList takeSent() {
        std::lock_guard lock(mutex_);
        return std::exchange(sent_, {});
    }

  private:
    std::shared_ptr<IMDevice> device_;
    std::shared_ptr<IMProps> props_;
    mutable std::mutex mutex_;
    QStringList sent_;
    std::map<std::string, std::string> answers_;
};

QString stored(const char* name) {
    return leGravaRegistro(QStringLiteral("ler"), QString::fromLatin1(name), QStringLiteral("-"));
}

double nowSeconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

QRadioButton* item(const QObject& window, const char* group, int index) {
    const auto items = ctl<QGroupBox>(window, group)->findChildren<QRadioButton*>();
    return items.value(index);
}

} // namespace

class TestTimeDelay : public QObject {
    Q_OBJECT

    std::unique_ptr<StationFixture> fx_;
    std::unique_ptr<TFrmPrincipal> w_;
    std::shared_ptr<LiveRelay> live_;

    // Only the delay's own texts, in the order sent.
    QStringList sentDelay() {
        QStringList delay;
        for (const QString& s : live_->takeSent())
            if (s.startsWith(QLatin1String("object::mdelay.")))
                delay << s.mid(15);
        return delay;
    }

  private slots:
    void init() {
        fx_ = std::make_unique<StationFixture>();
        w_ = fx_->window();
        live_ = std::make_shared<LiveRelay>(w_->state().g_LiveDevice2);
        w_->state().g_LiveDevice2 = live_;
    }
    void cleanup() {
        QLocale::setDefault(QLocale::system());
        w_.reset();
        live_.reset();
        fx_.reset();
    }

    // One tick of the timer over a given buffer length: the bar's range and position, the
    // buffer's length shown and what a moved bar sends.
    void timerFollowsBuffer_data() {
        QTest::addColumn<QString>("available");
        QTest::addColumn<int>("minimum");
        QTest::addColumn<int>("position");
        QTest::addColumn<QString>("length");
        QTest::addColumn<QStringList>("sent");
        QTest::newRow("130.4 s") << "130.4" << -130 << 6 << "00:02:10" << QStringList{"time=-6"};
        QTest::newRow("half to even down")
            << "250" << -250 << 12 << "00:04:10" << QStringList{"time=-12"};
        QTest::newRow("half to even up")
            << "270" << -270 << 14 << "00:04:30" << QStringList{"time=-14"};
        QTest::newRow("seconds half to even") << "10.5" << -10 << 0 << "00:00:10" << QStringList{};
        QTest::newRow("past the bar's end")
            << "25000" << -25000 << 1000 << "06:56:40" << QStringList{"time=-1000"};
        QTest::newRow("empty buffer") << "0" << 0 << 0 << "00:00:00" << QStringList{};
        QTest::newRow("no number") << "lots" << 0 << 0 << "00:00:00" << QStringList{};
        QTest::newRow("comma") << "130,4" << -130 << 6 << "00:02:10" << QStringList{"time=-6"};
    }
    void timerFollowsBuffer() {
        QFETCH(QString, available);
        QFETCH(int, minimum);
        QFETCH(int, position);
        QFETCH(QString, length);
        QFETCH(QStringList, sent);
        live_->answer("object::mdelay.available", available.toStdString());
        live_->answer("object::mdelay.time", "0");
        live_->takeSent();
        w_->timeDelay().TimerDelayTimer();
        auto* bar = ctl<QSlider>(*w_, "trackBarSeek");
        QCOMPARE(bar->minimum(), minimum);
        QCOMPARE(bar->maximum(), 1000);
        QCOMPARE(bar->value(), position);
        QCOMPARE(ctl<QLabel>(*w_, "TempoAtualRec")->text(), length);
        QCOMPARE(sentDelay(), sent);
    }

    // A position the operator chose left of live holds from tick to tick, pulled up only to a
    // shorter buffer; at or right of live the bar follows the buffer.
    void timerKeepsChosenDelay_data() {
        QTest::addColumn<int>("chosen");
        QTest::addColumn<QString>("available");
        QTest::addColumn<int>("position");
        QTest::addColumn<QStringList>("sent");
        QTest::newRow("held") << -10 << "200" << -10 << QStringList{};
        QTest::newRow("held at the minimum") << -200 << "200.3" << -200 << QStringList{};
        QTest::newRow("shorter buffer") << -10 << "6" << -6 << QStringList{"time=6"};
        QTest::newRow("at live") << 0 << "130.4" << 6 << QStringList{"time=-6"};
        QTest::newRow("right of live") << 3 << "130.4" << 6 << QStringList{"time=-6"};
    }
    void timerKeepsChosenDelay() {
        QFETCH(int, chosen);
        QFETCH(QString, available);
        QFETCH(int, position);
        QFETCH(QStringList, sent);
        live_->answer("object::mdelay.time", "0");
        live_->answer("object::mdelay.available", "200");
        w_->timeDelay().TimerDelayTimer();
        auto* bar = ctl<QSlider>(*w_, "trackBarSeek");
        bar->setValue(chosen);
        live_->answer("object::mdelay.available", available.toStdString());
        live_->takeSent();
        w_->timeDelay().TimerDelayTimer();
        w_->timeDelay().TimerDelayTimer();
        QCOMPARE(bar->value(), position);
        QCOMPARE(sentDelay(), sent);
    }

    // The position shown: now less the delay the engine reports, whole seconds. The engine
    // writes its decimals with a point whatever the operator's locale.
    void delayPosition_data() {
        QTest::addColumn<QString>("locale");
        QTest::addColumn<QString>("time");
        QTest::addColumn<int>("seconds");
        QTest::newRow("3 s") << "C"
                             << "3" << 3;
        QTest::newRow("2.5 s to even") << "C"
                                       << "2.5" << 2;
        QTest::newRow("no number") << "C"
                                   << "abc" << 0;
        QTest::newRow("empty") << "C"
                               << "" << 0;
        for (const char* locale : {"C", "pt_BR", "de_DE"}) {
            QTest::addRow("30.000 %s", locale) << locale << "30.000" << 30;
            QTest::addRow("2.500 %s", locale) << locale << "2.500" << 2;
        }
    }
    void delayPosition() {
        QFETCH(QString, locale);
        QFETCH(QString, time);
        QFETCH(int, seconds);
        QLocale::setDefault(QLocale(locale));
        live_->answer("object::mdelay.available", "0");
        live_->answer("object::mdelay.time", time.toStdString());
        const QTime before = QTime::currentTime();
        w_->timeDelay().TimerDelayTimer();
        const QTime after = QTime::currentTime();
        const QString shown = ctl<QLabel>(*w_, "LbLDelayAtual")->text();
        QVERIFY2(shown == longTimeText(before.addSecs(-seconds)) ||
                     shown == longTimeText(after.addSecs(-seconds)),
                 qPrintable(shown));
    }

    // The bar sends the negated position, also while the delay is off.
    void barSendsTime() {
        auto* bar = ctl<QSlider>(*w_, "trackBarSeek");
        live_->answer("object::mdelay.available", "100");
        w_->timeDelay().TimerDelayTimer();
        live_->takeSent();
        bar->setValue(-30);
        bar->setValue(0);
        const QStringList sent = sentDelay();
        QCOMPARE(sent, (QStringList{"time=30", "time=0"}));
    }

    // On: the four settings in order, the timer, the start shown; off: labels back to zero,
    // the bar and the buffer's length as they were. The buffer goes under the storage folder,
    // or under the program folder when that folder is missing.
    void switchOnAndOff_data() {
        QTest::addColumn<bool>("storageExists");
        QTest::newRow("storage folder") << true;
        QTest::newRow("no storage folder") << false;
    }
    void switchOnAndOff() {
        QFETCH(bool, storageExists);
        const QString storage = fx_->root.path() + QStringLiteral("/storage");
        if (storageExists)
            QDir().mkpath(storage);
        w_->state().g_StorageDir = storage;
        const QString path = storageExists
                                 ? storage + QStringLiteral("/TimeDelay/live.sbe")
                                 : fx_->programDir() + QStringLiteral("TimeDelay/live.sbe");
        QCOMPARE(w_->timeDelay().bufferPath(), path);

        auto* timer = ctl<QTimer>(*w_, "TimerDelay");
        QCOMPARE(timer->interval(), 500);
        QVERIFY(!timer->isActive());
        live_->takeSent();
        const QTime before = QTime::currentTime();
        ctl<QCheckBox>(*w_, "CheckBoxDelay")->click();
        QCOMPARE(sentDelay(), (QStringList{"enabled=true", "live_preview=false",
                                           "buffer_path=" + path, "buffer_size_mem=100M"}));
        QVERIFY(timer->isActive());
        QVERIFY(w_->state().g_DelayStart >= before.addMSecs(-1));
        QCOMPARE(ctl<QLabel>(*w_, "LblStartDelay")->text(), longTimeText(w_->state().g_DelayStart));
        // The folder is the engine's to make, once its memory is full.
        QVERIFY(!QFileInfo::exists(QFileInfo(path).path()));

        live_->answer("object::mdelay.available", "130.4");
        live_->answer("object::mdelay.time", "6");
        w_->timeDelay().TimerDelayTimer();
        auto* bar = ctl<QSlider>(*w_, "trackBarSeek");
        bar->setValue(-20);
        live_->takeSent();

        ctl<QCheckBox>(*w_, "CheckBoxDelay")->click();
        QCOMPARE(sentDelay(), QStringList{"enabled=false"});
        QVERIFY(!timer->isActive());
        QCOMPARE(ctl<QLabel>(*w_, "LblStartDelay")->text(), QStringLiteral("00:00:00"));
        QCOMPARE(ctl<QLabel>(*w_, "LbLDelayAtual")->text(), QStringLiteral("00:00:00"));
        QCOMPARE(ctl<QLabel>(*w_, "TempoAtualRec")->text(), QStringLiteral("00:02:10"));
        QCOMPARE(bar->minimum(), -130);
        QCOMPARE(bar->value(), -20);
        QVERIFY(fx_->prompts.asked(ScriptedPrompts::Kind::Confirm).isEmpty());
    }

    // A ring a crashed run left goes at start, or when the delay is next switched on when it
    // came after; a ring a running buffer holds (its lock) stays.
    void ringLeftByAnEarlierRun_data() {
        QTest::addColumn<QString>("when");
        QTest::newRow("at start") << "start";
        QTest::newRow("at the next switch on") << "switch";
        QTest::newRow("held by a running buffer") << "held";
    }
    void ringLeftByAnEarlierRun() {
        QFETCH(QString, when);
        const QString storage = fx_->root.path() + QStringLiteral("/storage");
        QVERIFY(QDir().mkpath(storage + QStringLiteral("/TimeDelay")));
        StationFixture::store(QStringLiteral("storage"), storage);
        const QString ring = storage + QStringLiteral("/TimeDelay/live.sbe");
        const auto leave = [&ring] {
            QFile file(ring);
            QVERIFY(file.open(QIODevice::WriteOnly));
            QVERIFY(file.write(QByteArray(1 << 20, 'x')) == 1 << 20);
        };
        int holder = -1;
        const auto release = qScopeGuard([&holder] {
            if (holder >= 0)
                ::close(holder);
        });
        if (when != "switch")
            leave();
        if (when == "held") {
            holder = ::open(QFile::encodeName(ring).constData(), O_RDWR | O_CLOEXEC);
            QVERIFY(holder >= 0 && ::flock(holder, LOCK_EX | LOCK_NB) == 0);
        }
        w_->show();
        QVERIFY(QTest::qWaitForWindowExposed(w_.get()));
        if (when == "start") {
            QTRY_VERIFY(!QFileInfo::exists(ring));
            return;
        }
        QThreadPool::globalInstance()->waitForDone();
        if (when == "switch")
            leave();
        QVERIFY(QFileInfo::exists(ring));
        auto* delay = ctl<QCheckBox>(*w_, "CheckBoxDelay");
        delay->click();
        if (when == "switch") {
            QTRY_VERIFY(!QFileInfo::exists(ring));
        } else {
            QThreadPool::globalInstance()->waitForDone();
            QCOMPARE(QFileInfo(ring).size(), 1 << 20);
        }
        delay->click();
    }

    // "Real Time" is sent whether or not the delay is on, and switching on sends the choice.
    void previewChoice() {
        item(*w_, "RgDelayPreview", 1)->click();
        QCOMPARE(sentDelay(), QStringList{"live_preview=true"});
        ctl<QCheckBox>(*w_, "CheckBoxDelay")->click();
        QCOMPARE(sentDelay().value(1), QStringLiteral("live_preview=true"));
        item(*w_, "RgDelayPreview", 0)->click();
        QCOMPARE(sentDelay(), QStringList{"live_preview=false"});
        item(*w_, "RgDelayPreview", 0)->click(); // the same item again: nothing new
        QCOMPARE(sentDelay(), QStringList{});
    }

    // Typed text goes out as typed, each step of it, to the engine and to the settings; a
    // number outside the range becomes the nearer bound when the box loses the focus.
    void qualityTyped() {
        auto* quality = ctl<SpinEdit>(*w_, "numericDelayQuality");
        w_->show();
        quality->setFocus();
        quality->selectAll();
        QTest::keyClicks(quality, QStringLiteral("5"));
        QCOMPARE(stored("delay_quality"), QStringLiteral("5"));
        QTest::keyClicks(quality, QStringLiteral("0"));
        QCOMPARE(sentDelay(), (QStringList{"quality=5", "quality=50"}));
        QCOMPARE(stored("delay_quality"), QStringLiteral("50"));
        QCOMPARE(query<IMProps>(fx_->engine->objects().front())->PropsGet("object::mdelay.quality"),
                 "50");

        quality->selectAll();
        QTest::keyClicks(quality, QStringLiteral("5"));
        QFocusEvent out(QEvent::FocusOut, Qt::TabFocusReason);
        QApplication::sendEvent(quality, &out);
        QCOMPARE(quality->text(), QStringLiteral("20"));
        QCOMPARE(sentDelay(), (QStringList{"quality=5", "quality=20"}));
        QCOMPARE(stored("delay_quality"), QStringLiteral("20"));
    }

    // The box's edges: a stored text shows as stored; on leaving, a number outside 20..100
    // becomes the nearer bound and any other text stays as typed.
    void qualityEdges_data() {
        QTest::addColumn<QString>("saved"); // "-": none
        QTest::addColumn<QString>("typed"); // "-": nothing typed
        QTest::addColumn<QString>("left");
        QTest::newRow("emptied") << "-"
                                 << ""
                                 << "";
        QTest::newRow("over") << "-"
                              << "150"
                              << "100";
        QTest::newRow("under") << "-"
                               << "5"
                               << "20";
        QTest::newRow("in range") << "-"
                                  << "75"
                                  << "75";
        QTest::newRow("no number") << "-"
                                   << "abc"
                                   << "abc";
        QTest::newRow("stored over") << "150"
                                     << "-"
                                     << "100";
        QTest::newRow("stored no number") << "abc"
                                          << "-"
                                          << "abc";
    }
    void qualityEdges() {
        QFETCH(QString, saved);
        QFETCH(QString, typed);
        QFETCH(QString, left);
        auto* quality = ctl<SpinEdit>(*w_, "numericDelayQuality");
        if (saved != "-")
            w_->timeDelay().setDelayQuality(saved);
        w_->show();
        QVERIFY(QTest::qWaitForWindowExposed(w_.get()));
        QCOMPARE(quality->text(), saved == "-" ? QStringLiteral("100") : saved);
        quality->setFocus();
        if (typed != "-") {
            quality->selectAll();
            QTest::keyClick(quality, Qt::Key_Backspace);
            QTest::keyClicks(quality, typed);
            QCOMPARE(quality->text(), typed);
        }
        live_->takeSent();
        QFocusEvent out(QEvent::FocusOut, Qt::TabFocusReason);
        QApplication::sendEvent(quality, &out);
        QCOMPARE(quality->text(), left);
        QCOMPARE(stored("delay_quality"), left);
        if (left != (typed == "-" ? saved : typed))
            QCOMPARE(sentDelay(), QStringList{"quality=" + left});
        else
            QCOMPARE(sentDelay(), QStringList{});
    }

    // The buffer's reason to stop growing, or its being full, shows on the status bar once
    // per switching on.
    void bufferStopShownOnce_data() {
        QTest::addColumn<QString>("error");
        QTest::addColumn<QString>("full");
        QTest::addColumn<QString>("shown"); // "": nothing
        QTest::newRow("cannot grow") << "the delay buffer file cannot grow: No space left on device"
                                     << "true"
                                     << "Time Delay: o buffer parou de crescer: the delay buffer "
                                        "file cannot grow: No space left on device";
        QTest::newRow("full") << ""
                              << "true"
                              << "Time Delay: buffer cheio, guarda 00:01:00";
        QTest::newRow("growing") << ""
                                 << "false"
                                 << "";
    }
    void bufferStopShownOnce() {
        QFETCH(QString, error);
        QFETCH(QString, full);
        QFETCH(QString, shown);
        live_->answer("object::mdelay.available", "60");
        live_->answer("object::mdelay.time", "0");
        live_->answer("object::mdelay.stat::error", error.toStdString());
        live_->answer("object::mdelay.stat::full", full.toStdString());
        QSignalSpy status(&w_->timeDelay(), &TimeDelayPage::statusText);
        auto* box = ctl<QCheckBox>(*w_, "CheckBoxDelay");
        box->click();
        for (int round = 1; round <= 2; ++round) {
            for (int tick = 0; tick < 3; ++tick)
                w_->timeDelay().TimerDelayTimer();
            QCOMPARE(status.size(), shown.isEmpty() ? 0 : round);
            if (!shown.isEmpty()) {
                QCOMPARE(status.back().front().toString(), shown);
                QCOMPARE(ctl<QStatusBar>(*w_, "StatusBar")->currentMessage(), shown);
            }
            box->click(); // off and on again: shown anew
            box->click();
        }
    }

    // A recording keeps the switch from being used and leaves the delay as it was.
    void recordingLocksSwitch() {
        auto* box = ctl<QCheckBox>(*w_, "CheckBoxDelay");
        box->click();
        emit w_->recording().recordingChanged(true);
        QVERIFY(!box->isEnabled());
        QVERIFY(box->isChecked());
        QVERIFY(ctl<QTimer>(*w_, "TimerDelay")->isActive());
        emit w_->recording().recordingChanged(false);
        QVERIFY(box->isEnabled());
        QVERIFY(box->isChecked());
    }

    // Each shaping box sends its one property to its preview's object.
    void shaping_data() {
        QTest::addColumn<QString>("box");
        QTest::addColumn<bool>("player");
        QTest::addColumn<QString>("property");
        QTest::addColumn<QString>("first"); // after the first click
        QTest::addColumn<QString>("second");
        QTest::newRow("AR") << "CheckBoxAR" << false << "maintain_ar"
                            << "none"
                            << "letter-box";
        QTest::newRow("AR player") << "CheckBoxARPlay" << true << "maintain_ar"
                                   << "none"
                                   << "letter-box";
        QTest::newRow("deinterlace") << "CheckBoxDeinterlace" << false << "deinterlace"
                                     << "1"
                                     << "0";
        QTest::newRow("deinterlace player") << "CheckBoxDeinterlacePlay" << true << "deinterlace"
                                            << "1"
                                            << "0";
        QTest::newRow("waveform") << "ChKWavePlay" << true << "object::overlay_waveform"
                                  << "1"
                                  << "0";
    }
    void shaping() {
        QFETCH(QString, box);
        QFETCH(bool, player);
        QFETCH(QString, property);
        QFETCH(QString, first);
        QFETCH(QString, second);
        auto props = player ? query<IMProps>(w_->engine().m_pPreviewPlay)
                            : query<IMProps>(w_->state().g_LivePreview);
        auto* check = ctl<QCheckBox>(*w_, box.toLatin1().constData());
        check->click();
        QCOMPARE(QString::fromStdString(props->PropsGet(property.toStdString())), first);
        check->click();
        QCOMPARE(QString::fromStdString(props->PropsGet(property.toStdString())), second);
        QVERIFY(fx_->prompts.asked(ScriptedPrompts::Kind::Confirm).isEmpty());
    }

    // The live boxes store both audio choices; the player's box stores its own.
    void audioChoicesStored() {
        ctl<QCheckBox>(*w_, "checkBoxAudioPlay")->click();
        QCOMPARE(stored("PreviewAudioIngest"), QStringLiteral("-"));
        QCOMPARE(stored("PreviewAudioPlayer"), QStringLiteral("1"));
        ctl<QCheckBox>(*w_, "checkBoxVideo")->click();
        QCOMPARE(stored("PreviewAudioIngest"), QStringLiteral("0"));
        QCOMPARE(stored("PreviewAudioPlayer"), QStringLiteral("1"));
        ctl<QCheckBox>(*w_, "checkBoxAudio")->click();
        QCOMPARE(stored("PreviewAudioIngest"), QStringLiteral("1"));
        ctl<QCheckBox>(*w_, "checkBoxAudioPlay")->click();
        QCOMPARE(stored("PreviewAudioPlayer"), QStringLiteral("0"));
    }

    // At the load the live box's handler runs first and stores the player's box, still off,
    // before the player's value is read.
    void loadOrder() {
        StationFixture::store("PreviewAudioIngest", "1");
        StationFixture::store("PreviewAudioPlayer", "1");
        w_->leconfig();
        QVERIFY(ctl<QCheckBox>(*w_, "checkBoxAudio")->isChecked());
        QVERIFY(!ctl<QCheckBox>(*w_, "checkBoxAudioPlay")->isChecked());
        QCOMPARE(stored("PreviewAudioPlayer"), QStringLiteral("0"));
    }

    // On the real engine, with the timer running: the bar moved to -10 holds the live preview
    // ten seconds late, and "Delay Position" shows the time of day it shows; "Real Time"
    // shows live at once.
    void delayedPreview() {
        w_->show();
        auto* rec = ctl<PreviewPanel>(*w_, "panelPreviewRec");
        // The lag of the pictures shown behind the clock, median over two seconds.
        const auto lag = [rec]() -> double {
            QTest::qWait(300); // pictures already on their way
            std::vector<double> lags;
            qint64 seen = rec->framesShown();
            QElapsedTimer span;
            span.start();
            while (span.elapsed() < 2000) {
                QTest::qWait(5);
                if (rec->framesShown() == seen)
                    continue;
                seen = rec->framesShown();
                lags.push_back(nowSeconds() - rec->currentTime());
            }
            if (lags.size() < 10)
                return NAN;
            std::nth_element(lags.begin(), lags.begin() + lags.size() / 2, lags.end());
            return lags[lags.size() / 2];
        };
        // One frame of the slowest format the live source offers.
        constexpr double kFrame = 0.04;

        item(*w_, "RgDelayPreview", 1)->click();
        ctl<QCheckBox>(*w_, "CheckBoxDelay")->click();
        const double live = lag();
        QVERIFY(!std::isnan(live));
        item(*w_, "RgDelayPreview", 0)->click();
        auto* length = ctl<QLabel>(*w_, "TempoAtualRec");
        QVERIFY(
            QTest::qWaitFor([&] { return length->text() >= QStringLiteral("00:00:12"); }, 40000));
        QVERIFY(ctl<QTimer>(*w_, "TimerDelay")->isActive());
        auto* bar = ctl<QSlider>(*w_, "trackBarSeek");
        // Live as the delayed preview shows it with no delay: through the buffer's thread, as
        // every delayed picture comes.
        QVERIFY(bar->value() >= 0);
        const double undelayed = lag();
        QVERIFY(!std::isnan(undelayed));
        live_->takeSent();
        bar->setValue(-10);
        QCOMPARE(sentDelay(), QStringList{"time=10"});

        auto* position = ctl<QLabel>(*w_, "LbLDelayAtual");
        QElapsedTimer held;
        held.start();
        while (held.elapsed() < 30000) {
            const double delayed = lag();
            // Ten seconds as whole frames of the source (300 at 29.97 are 10.01 s).
            const double frames =
                QString::fromStdString(live_->PropsGet("object::mdelay.time")).toDouble();
            QVERIFY2(std::abs(frames - 10) <= kFrame / 2, qPrintable(QString::number(frames)));
            QVERIFY2(std::abs(delayed - undelayed - frames) <= kFrame,
                     qPrintable(QStringLiteral("live %1 delayed %2 (%3 s) after %4 ms")
                                    .arg(undelayed)
                                    .arg(delayed)
                                    .arg(frames)
                                    .arg(held.elapsed())));
            QCOMPARE(bar->value(), -10);
            // The label is as old as the last tick: within a second.
            const QTime now = QTime::currentTime();
            const QString shown = position->text();
            QVERIFY2(shown == longTimeText(now.addSecs(-10)) ||
                         shown == longTimeText(now.addSecs(-11)),
                     qPrintable(shown + QStringLiteral(" at ") + longTimeText(now)));
        }
        QVERIFY(sentDelay().isEmpty()); // the timer sent nothing of its own
        item(*w_, "RgDelayPreview", 1)->click();
        const double realTime = lag();
        QVERIFY2(std::abs(realTime - live) <= kFrame,
                 qPrintable(QStringLiteral("live %1 then %2").arg(live).arg(realTime)));
    }

    // Esc leaves full screen for both previews, also when none is, and still reaches the
    // control with the focus; a double click puts one preview on the whole screen.
    void fullScreen() {
        w_->show();
        auto* rec = ctl<PreviewPanel>(*w_, "panelPreviewRec");
        auto* play = ctl<PreviewPanel>(*w_, "panelPreviewPlay");
        QSignalSpy recAsked(rec, &PreviewPanel::fullScreenAsked);
        QSignalSpy playAsked(play, &PreviewPanel::fullScreenAsked);
        auto* quality = ctl<SpinEdit>(*w_, "numericDelayQuality");
        quality->setFocus();
        int keysSeen = 0;
        class Counter : public QObject {
          public:
            explicit Counter(int& n) : n_(n) {}
            bool eventFilter(QObject*, QEvent* e) override {
                if (e->type() == QEvent::KeyPress &&
                    static_cast<QKeyEvent*>(e)->key() == Qt::Key_Escape)
                    ++n_;
                return false;
            }
            int& n_;
        } counter(keysSeen);
        quality->installEventFilter(&counter);
        QTest::keyClick(quality, Qt::Key_Escape);
        QCOMPARE(recAsked.size(), 1);
        QCOMPARE(playAsked.size(), 1);
        QCOMPARE(recAsked.front().front().toBool(), false);
        QCOMPARE(playAsked.front().front().toBool(), false);
        QCOMPARE(keysSeen, 1);
        QTest::keyClick(quality, Qt::Key_A);
        QCOMPARE(recAsked.size(), 1);

        const QRect home = rec->geometry();
        QTest::mouseDClick(rec, Qt::LeftButton);
        QCOMPARE(recAsked.size(), 2);
        QCOMPARE(playAsked.size(), 1);
        QVERIFY(rec->isFullScreenPreview());
        QVERIFY(rec->isWindow());
        QTest::keyClick(rec, Qt::Key_Escape);
        QVERIFY(!rec->isFullScreenPreview());
        QVERIFY(!rec->isWindow());
        QCOMPARE(rec->geometry(), home);
        QCOMPARE(playAsked.size(), 2);
    }
};

QTEST_MAIN(TestTimeDelay)
#include "tst_timedelay.moc"
