// Output of the "Time Delay" tab to a screen: an Xvfb with two screens, started by the test,
// a clip made by the ffmpeg command line, the station's window over the real engine.

#include "station/enginegraph.h"
#include "stationfixture.h"
#include "twoscreens.h"
#include "ui/outputscreens.h"
#include "ui/previewpanel.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QGuiApplication>
#include <QImage>
#include <QProcess>
#include <QRadioButton>
#include <QtTest>

using namespace zj8;

namespace {

QString g_display;

QImage screenshot(int screen, const QString& file) {
    return test::screenshot(g_display, screen, file);
}

using test::near;

// The second screen shows `r, g, b` at `where`, within the time a source needs to start.
bool screenShows(const QString& dir, QPoint where, int r, int g, int b) {
    return QTest::qWaitFor(
        [&] {
            QTest::qWait(300);
            const QImage shot = screenshot(1, dir + QStringLiteral("/screen1.png"));
            return !shot.isNull() && near(shot.pixel(where), r, g, b);
        },
        20000);
}

QRadioButton* item(const QObject& window, const char* group, int index) {
    return ctl<QGroupBox>(window, group)->findChildren<QRadioButton*>().value(index);
}

// A screen output whose screen can be pulled out while it shows: its pictures then fail as
// a window on a screen that is gone does.
class UnpluggableScreen final : public IMOutputSurface {
  public:
    // Runs on the renderer's thread.
    void PreviewImage(std::shared_ptr<const MPreviewImage>) override {
        if (unplugged_)
            throw std::runtime_error("the screen was unplugged");
        ++shown_;
    }
    void PreviewFullScreen(bool, int) override {}
    MSize PreviewSize() const override { return {640, 360}; }
    void OutputShow(bool) override {}
    int shown() const { return shown_; }
    void unplug() { unplugged_ = true; }
    void plugIn() { unplugged_ = false; }

  private:
    std::atomic<int> shown_{0};
    std::atomic<bool> unplugged_{false};
};

} // namespace

class TestOutput : public QObject {
    Q_OBJECT

  private slots:
    // The screens other than the station's are the devices, the first chosen; "PlayOut"
    // sends the player's clip to the second screen, "Time Delay" the live source's bars; the
    // window's closing ends it.
    void outputFollowsTheChosenSource() {
        StationFixture fx;
        OutputScreens screens;
        screens.registerWith(*fx.engine, QGuiApplication::primaryScreen());
        auto w = fx.window();
        auto* devices = ctl<QComboBox>(*w, "ComboBoxRenderer");
        auto* output = ctl<QCheckBox>(*w, "checkBoxOutput");
        QVERIFY(output->isEnabled());
        QVERIFY(devices->isEnabled());
        QCOMPARE(devices->count(), 1);
        QCOMPARE(devices->currentIndex(), 0);
        QVERIFY(devices->itemText(0).startsWith(QStringLiteral("Screen 2: ")));
        QVERIFY(devices->itemText(0).endsWith(QStringLiteral(" 1280x720")));
        QCOMPARE(screens.window(0), nullptr);

        const QString clip = fx.root.path() + QStringLiteral("/red.mp4");
        QCOMPARE(
            QProcess::execute(QStringLiteral(ZJ8_FFMPEG), {"-v", "error", "-f", "lavfi", "-i",
                                                           "color=c=red:size=640x360:rate=25", "-t",
                                                           "30", "-pix_fmt", "yuv420p", clip}),
            0);
        w->engine().m_pFile->FileNameSet(clip.toStdString(), "");
        w->engine().m_pFile->FilePlayStart();

        item(*w, "RGDeviceInput", 1)->click();
        QVERIFY(output->isChecked());
        auto renderer = query<IMObject>(w->engine().m_objRenderer);
        QCOMPARE(renderer->ObjectStateGet(), eMS_Running);
        QVERIFY(screens.window(1)->isVisible());
        QVERIFY2(screenShows(fx.root.path(), QPoint(640, 360), 255, 0, 0), "no red clip shown");
        screenshot(1, QStringLiteral("/tmp/zj8-output-playout.png"));

        // The bars fill the 16:9 screen: yellow is the second of seven over 3/4 of the width.
        const int bar = 1280 * 3 / 4 / 7;
        item(*w, "RGDeviceInput", 0)->click();
        QCOMPARE(renderer->ObjectStateGet(), eMS_Running);
        QVERIFY2(screenShows(fx.root.path(), QPoint(160 + bar * 3 / 2, 300), 191, 191, 0),
                 "no live bars shown");
        screenshot(1, QStringLiteral("/tmp/zj8-output-live.png"));
        QVERIFY(fx.prompts.asked(ScriptedPrompts::Kind::Warning).isEmpty());

        w->FormClose();
        QCOMPARE(renderer->ObjectStateGet(), eMS_Closed);
        const QString frames =
            QString::fromStdString(query<IMProps>(renderer)->PropsGet("stat::frames"));
        QVERIFY(frames.toLongLong() > 0);
        QVERIFY(QTest::qWaitFor([&] { return !screens.window(1)->isVisible(); }, 5000));
        QTest::qWait(500);
        QCOMPARE(QString::fromStdString(query<IMProps>(renderer)->PropsGet("stat::frames")),
                 frames);
    }

    // An output that fails once it runs (its screen unplugged): the warning once, the box
    // checked and disabled; the source choice tries again.
    void laterFailureWarnsOnce() {
        StationFixture fx;
        auto screen = std::make_shared<UnpluggableScreen>();
        fx.engine->OutputScreensSet({{"Screen 2: unpluggable 640x360", {640, 360}, screen}});
        auto w = fx.window();
        auto* output = ctl<QCheckBox>(*w, "checkBoxOutput");
        output->click();
        auto renderer = query<IMObject>(w->engine().m_objRenderer);
        QCOMPARE(renderer->ObjectStateGet(), eMS_Running);
        QVERIFY(QTest::qWaitFor([&] { return screen->shown() > 5; }, 20000));
        QVERIFY(fx.prompts.asked(ScriptedPrompts::Kind::Warning).isEmpty());

        screen->unplug();
        QVERIFY(QTest::qWaitFor(
            [&] { return !fx.prompts.asked(ScriptedPrompts::Kind::Warning).isEmpty(); }, 5000));
        QTest::qWait(1500); // more ticks: still one warning
        const auto warnings = fx.prompts.asked(ScriptedPrompts::Kind::Warning);
        QCOMPARE(warnings.size(), 1);
        const QStringList lines = warnings.front().text.split(QStringLiteral("\r\n"));
        QCOMPARE(lines.size(), 2);
        QCOMPARE(lines[0], QStringLiteral("Can't initiate output to Decklink: "));
        QVERIFY2(lines[1].contains(QStringLiteral("unplugged")), qPrintable(lines[1]));
        QVERIFY(output->isChecked());
        QVERIFY(!output->isEnabled());

        screen->plugIn();
        item(*w, "RGDeviceInput", 1)->click();
        QCOMPARE(renderer->ObjectStateGet(), eMS_Running);
        QTest::qWait(1500);
        QCOMPARE(fx.prompts.asked(ScriptedPrompts::Kind::Warning).size(), 1);
        w->FormClose();
    }

    // A device gone from the machine: the warning's two lines, the box checked and disabled;
    // the source choice tries again.
    void failedStartWarns() {
        StationFixture fx;
        OutputScreens screens;
        screens.registerWith(*fx.engine, QGuiApplication::primaryScreen());
        auto w = fx.window();
        const QString name = ctl<QComboBox>(*w, "ComboBoxRenderer")->currentText();
        fx.engine->OutputScreensSet({});
        auto* output = ctl<QCheckBox>(*w, "checkBoxOutput");
        output->click();
        const auto warnings = fx.prompts.asked(ScriptedPrompts::Kind::Warning);
        QCOMPARE(warnings.size(), 1);
        const QStringList lines = warnings.front().text.split(QStringLiteral("\r\n"));
        QCOMPARE(lines.size(), 2);
        QCOMPARE(lines[0], QStringLiteral("Can't initiate output to Decklink: "));
        QVERIFY2(lines[1].contains(name), qPrintable(lines[1]));
        QVERIFY(output->isChecked());
        QVERIFY(!output->isEnabled());

        screens.registerWith(*fx.engine, QGuiApplication::primaryScreen());
        item(*w, "RGDeviceInput", 1)->click();
        QCOMPARE(fx.prompts.asked(ScriptedPrompts::Kind::Warning).size(), 1);
        QCOMPARE(query<IMObject>(w->engine().m_objRenderer)->ObjectStateGet(), eMS_Running);
        QVERIFY(output->isChecked());
        w->FormClose();
    }
};

int main(int argc, char** argv) {
    return test::runOnTwoScreens<TestOutput>(argc, argv, 500, "1600x900x24", g_display);
}

#include "tst_output.moc"
