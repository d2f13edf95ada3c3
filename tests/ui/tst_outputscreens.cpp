// Output windows on real X screens: an Xvfb with two screens, started by the test.

#include "twoscreens.h"
#include "ui/outputscreens.h"
#include "ui/previewpanel.h"

#include <QApplication>
#include <QImage>
#include <QProcess>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>

using namespace zj8;

namespace {

// Display name passed to runOnTwoScreens in main and used by screenshot.
QString g_display;

// Captures the given screen of that display, giving a path in dir named after the screen number.
QImage screenshot(int screen, const QString& dir) {
    return test::screenshot(g_display, screen, dir + QStringLiteral("/screen%1.png").arg(screen));
}

using test::near;

} // namespace

class TstOutputScreens : public QObject {
    Q_OBJECT
  private slots:
    void eachScreenIsAnOutputDevice();
    void theRendererShowsTheSourceOnTheSecondScreen();

  private:
    std::shared_ptr<Engine> engine_ = Engine::create();
    // Shared by both test functions, which run in declaration order. The registration made by the
    // first is what gives the second its screen 2 renderer and window.
    OutputScreens screens_;
    QTemporaryDir dir_;
};

// The scoped OutputScreens registers with no station screen, so both screens are offered: Screen 1
// at 1920x1080 first, then 1280x720. Registering screens_ with the primary screen as the station's
// removes Screen 1, so index 0 becomes Screen 2 and there is no window for screen 0.
void TstOutputScreens::eachScreenIsAnOutputDevice() {
    // Without a station screen every screen is offered; the station's never is.
    {
        OutputScreens all;
        all.registerWith(*engine_, nullptr);
        auto device = query<IMDevice>(engine_->create("MRenderer"));
        QCOMPARE(QGuiApplication::screens().size(), 2);
        QVERIFY(device->DeviceGetCount(0, "renderer") >= 2);
        QVERIFY(QString::fromStdString(device->DeviceGetByIndex(0, "renderer", 0))
                    .startsWith(QStringLiteral("Screen 1: ")));
        QVERIFY(QString::fromStdString(device->DeviceGetByIndex(0, "renderer", 0))
                    .endsWith(QStringLiteral(" 1920x1080")));
        QVERIFY(QString::fromStdString(device->DeviceGetByIndex(0, "renderer", 1))
                    .endsWith(QStringLiteral(" 1280x720")));
    }
    screens_.registerWith(*engine_, QGuiApplication::primaryScreen());
    auto device = query<IMDevice>(engine_->create("MRenderer"));
    QVERIFY(device->DeviceGetCount(0, "renderer") >= 1);
    QVERIFY(QString::fromStdString(device->DeviceGetByIndex(0, "renderer", 0))
                .startsWith(QStringLiteral("Screen 2: ")));
    QVERIFY(QString::fromStdString(device->DeviceGetByIndex(0, "renderer", 0))
                .endsWith(QStringLiteral(" 1280x720")));
    for (int i = 0; i < device->DeviceGetCount(0, "renderer"); ++i)
        QVERIFY(!QString::fromStdString(device->DeviceGetByIndex(0, "renderer", i))
                     .startsWith(QStringLiteral("Screen 1: ")));
    QCOMPARE(screens_.window(0), nullptr);
}

void TstOutputScreens::theRendererShowsTheSourceOnTheSecondScreen() {
    auto live = engine_->create("MLive"); // colour bars, 1080i59.94
    auto renderer = engine_->create("MRenderer");
    auto device = query<IMDevice>(renderer);
    // Picks the first listed renderer device, which after the first test's registration is screen
    // 2.
    device->DeviceSet("renderer", device->DeviceGetByIndex(0, "renderer", 0), "");
    renderer->ObjectStart(live);
    QCOMPARE(renderer->ObjectStateGet(), eMS_Running);
    PreviewPanel* window = screens_.window(1);
    // Waits up to 20 seconds until the window is visible and has shown more than 10 frames, then
    // half a second more before capturing.
    QVERIFY(
        QTest::qWaitFor([&] { return window->isVisible() && window->framesShown() > 10; }, 20000));
    QTest::qWait(500);

    const QImage shot = screenshot(1, dir_.path());
    QCOMPARE(shot.size(), QSize(1280, 720));
    // The bars fill the 16:9 screen: after a grey eighth, seven bars of 3/4 of the width
    // over 7; yellow is the second, blue the last (75% levels), well below the clock.
    const int bar = 1280 * 3 / 4 / 7;
    const QRgb yellow = shot.pixel(160 + bar * 3 / 2, 300);
    const QRgb blue = shot.pixel(160 + bar * 13 / 2, 300);
    QVERIFY2(near(yellow, 191, 191, 0), qPrintable(QString::number(yellow, 16)));
    QVERIFY2(near(blue, 0, 0, 191), qPrintable(QString::number(blue, 16)));
    shot.save(QStringLiteral("/tmp/zj8-output-screen2.png"));

    renderer->ObjectClose();
    // Closing the renderer must hide the window within 5 seconds.
    QVERIFY(QTest::qWaitFor([&] { return !window->isVisible(); }, 5000));
    live->ObjectClose();
}

int main(int argc, char** argv) {
    return test::runOnTwoScreens<TstOutputScreens>(argc, argv, 90, "1920x1080x24", g_display);
}

#include "tst_outputscreens.moc"
