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

} // namespace

class TestOutput : public QObject {
    Q_OBJECT

  private slots:
    // The screens are the devices, the first chosen; "PlayOut" sends the player's clip to the
    // second screen, "Time Delay" the live source's bars; the window's closing ends it.
    void outputFollowsTheChosenSource() {
        StationFixture fx;
        OutputScreens screens;
        screens.registerWith(*fx.engine);
        auto w = fx.window();
        auto* devices = ctl<QComboBox>(*w, "ComboBoxRenderer");
        auto* output = ctl<QCheckBox>(*w, "checkBoxOutput");
        QVERIFY(output->isEnabled());
        QVERIFY(devices->isEnabled());
        QCOMPARE(devices->count(), 2);
        QCOMPARE(devices->currentIndex(), 0);
        QVERIFY(devices->itemText(1).endsWith(QStringLiteral(" 1280x720")));
        devices->setCurrentIndex(1);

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
        QVERIFY(!screens.window(0)->isVisible());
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
        QVERIFY(renderer->ObjectStateGet() != eMS_Running);
        QVERIFY(QTest::qWaitFor([&] { return !screens.window(1)->isVisible(); }, 5000));
    }

    // A device gone from the machine: the warning's two lines, the box checked and disabled;
    // the source choice tries again.
    void failedStartWarns() {
        StationFixture fx;
        OutputScreens screens;
        screens.registerWith(*fx.engine);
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

        screens.registerWith(*fx.engine);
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
