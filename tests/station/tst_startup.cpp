/*
 * Tests the station startup driven by runStation, with every outside effect injected through
 * StartupDeps: prompts are recorded by ScriptedPrompts, pauses are logged instead of slept, the
 * engine comes from a replaceable factory and each test gets its own instance name. init builds
 * fresh temporary folders and dependencies before each test, and cleanup deletes any top-level
 * windows left behind before removing the folders. The cases cover where the registration script
 * is found, an unreachable engine, a second start handing over to the first, a leftover socket,
 * the splash picture fallback, and a full start that a timer steers until the main window can be
 * closed.
 */
#include "station/startup.h"

#include "station/frmprincipal.h"
#include "station/frmsplash.h"
#include "station/instanceguard.h"
#include "testenv.h"
#include "ui/scriptedprompts.h"

#include <QApplication>
#include <QCoreApplication>
#include <QFile>
#include <QLabel>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <memory>

using namespace zj8;

namespace {

// Compared character for character, so the \n\r breaks and spacing must match what the
// engine-failure prompt shows.
const QString kEngineMessage = QStringLiteral(
    "bibliotecas não registradas!\n\r O Zoravel irá tentar efetuar o registro "
    "automaticamente\n\r Reinicie o sistema ou contate o suporte técnico");
// The repeated spaces are part of the expected confirm text and are compared exactly.
const QString kAlreadyOpen = QStringLiteral("O Zoravel já está aberto. A cópia   anterior será ativada. ");

// The pid keeps test processes that run at the same time apart, and the counter keeps tests within
// one process apart: pid 4242 gives /tmp/zj8-tst-startup-4242-1, then -2.
QString uniqueInstanceName()
{
    static int n = 0;
    return QDir::tempPath() + QStringLiteral("/zj8-tst-startup-%1-%2")
                                  .arg(QCoreApplication::applicationPid())
                                  .arg(++n);
}

} // namespace

class TestStartup : public QObject {
    Q_OBJECT

private slots:
    void init()
    {
        // Reset in cleanup only after root_, so it is the last thing each test releases.
        home_ = std::make_unique<TestSettingsHome>();
        root_ = std::make_unique<QTemporaryDir>();
        // prog and Lib are siblings because registrationScript looks for Lib next to the program
        // folder.
        QVERIFY(QDir(root_->path()).mkpath(QStringLiteral("prog")));
        QVERIFY(QDir(root_->path()).mkpath(QStringLiteral("Lib")));
        prompts_.clear();
        pauses_.clear();
        // Starts from a default StartupDeps, so a connectEngine replaced by an earlier test does
        // not carry over.
        deps_ = StartupDeps{};
        deps_.prompts = &prompts_;
        // The trailing slash is needed because callers append file names directly, as in
        // programDir + "logo.bmp".
        deps_.programDir = root_->path() + QStringLiteral("/prog/");
        deps_.connectEngine = [] { return Engine::create(); };
        deps_.instanceName = uniqueInstanceName();
        // Records each duration instead of waiting, so tests can assert the exact pauses and still
        // run fast.
        deps_.pause = [this](int ms) { pauses_.append(ms); };
        deps_.screenSize = QSize(1600, 900);
    }
    void cleanup()
    {
        // Removes windows left by a failing test, so that later isEmpty checks on the top-level
        // widgets start from nothing.
        qDeleteAll(QApplication::topLevelWidgets());
        root_.reset();
        home_.reset();
    }

    void scriptBesideProgramFolder()
    {
        // The folder is given with a trailing slash, and the script is expected in its parent's
        // Lib folder: bin/ maps to Lib/registra.sh.
        QCOMPARE(registrationScript(QStringLiteral("/opt/zoravel/bin/")),
                 QStringLiteral("/opt/zoravel/Lib/registra.sh"));
    }

    void engineUnreachable_data()
    {
        // The engine can fail in two ways, by throwing EngineError or by returning null, and both
        // rows expect the same outcome.
        QTest::addColumn<bool>("throws");
        QTest::newRow("engine raises") << true;
        QTest::newRow("engine gives nothing") << false;
    }
    // The script is started, the message follows the pause, and the run ends before the
    // instance check: a running first instance is not asked to show itself.
    void engineUnreachable()
    {
        QFETCH(bool, throws);
        const QString marker = root_->path() + QStringLiteral("/registered");
        QFile script(root_->path() + QStringLiteral("/Lib/registra.sh"));
        QVERIFY(script.open(QIODevice::WriteOnly));
        // The script only creates a marker file, so the test can see that it was actually run.
        script.write(QStringLiteral("touch '%1'\n").arg(marker).toUtf8());
        script.close();

        // A first instance already listens under the same name, and the spy checks that it is
        // never asked to activate.
        InstanceGuard first(deps_.instanceName);
        QVERIFY(first.listen());
        QSignalSpy activations(&first, &InstanceGuard::activationRequested);

        deps_.connectEngine = [throws]() -> std::shared_ptr<Engine> {
            if (throws)
                throw EngineError("no engine");
            return nullptr;
        };
        // The failed start still returns 0.
        QCOMPARE(runStation(deps_), 0);

        QCOMPARE(pauses_, QList<int>{1000});
        QCOMPARE(prompts_.asked().size(), 1);
        QCOMPARE(prompts_.asked().front().kind, ScriptedPrompts::Kind::Inform);
        QCOMPARE(prompts_.asked().front().text, kEngineMessage);
        // This waits up to five seconds because the marker appears only once the script has run.
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(marker), 5000);
        // Gives any late activation request time to arrive before the test asserts that none came.
        QTest::qWait(100);
        QCOMPARE(activations.size(), 0);
        QVERIFY(QApplication::topLevelWidgets().isEmpty());
    }

    void engineUnreachableWithoutScript()
    {
        // No registra.sh was written in this test, yet exactly one inform prompt is still
        // expected.
        deps_.connectEngine = [] { return std::shared_ptr<Engine>(); };
        QCOMPARE(runStation(deps_), 0);
        QCOMPARE(prompts_.asked(ScriptedPrompts::Kind::Inform).size(), 1);
    }

    void secondInstance_data()
    {
        QTest::addColumn<bool>("firstVisible");
        QTest::newRow("first window hidden") << false;
        QTest::newRow("first window visible") << true;
    }
    // The second run confirms, the first window is shown (restored when hidden, size
    // kept when visible) and raised, and the second run makes no window of its own.
    void secondInstance()
    {
        QFETCH(bool, firstVisible);
        // Stands in for the first instance's main window.
        QWidget firstWindow;
        firstWindow.setObjectName(QStringLiteral("first"));
        firstWindow.resize(300, 200);
        if (firstVisible) {
            firstWindow.show();
            QVERIFY(QTest::qWaitForWindowExposed(&firstWindow));
        }
        InstanceGuard first(deps_.instanceName);
        QVERIFY(first.listen());
        // Wires the activation request to bringToFront, so the test checks the window's state
        // after a handover.
        QObject::connect(&first, &InstanceGuard::activationRequested, &firstWindow,
                         [&firstWindow] { bringToFront(&firstWindow); });
        QSignalSpy activations(&first, &InstanceGuard::activationRequested);

        QCOMPARE(runStation(deps_), 0);

        QCOMPARE(prompts_.asked().size(), 1);
        const auto asked = prompts_.asked().front();
        QCOMPARE(asked.kind, ScriptedPrompts::Kind::Confirm);
        QCOMPARE(asked.text, kAlreadyOpen);
        // The confirm offers only Ok, with a question icon.
        QCOMPARE(asked.buttons, Buttons::Ok);
        QCOMPARE(asked.icon, Icon::Question);
        // The second-instance path makes no pause.
        QVERIFY(pauses_.isEmpty());

        // Activation travels through the guard's socket, so the count is polled until it reaches
        // one.
        QTRY_COMPARE(activations.size(), 1);
        QVERIFY(firstWindow.isVisible());
        QCOMPARE(firstWindow.size(), QSize(300, 200));
        QCOMPARE(QApplication::topLevelWidgets(), QWidgetList{&firstWindow});
    }

    // A socket left behind by a run that crashed does not block the next start.
    void staleSocketIsTakenOver()
    {
        {
            // The guard is destroyed at the end of this scope, and the file is created if it is
            // missing, to leave behind what a crashed run would.
            InstanceGuard crashed(deps_.instanceName);
            QVERIFY(crashed.listen());
        }
        QFile stale(deps_.instanceName);
        if (!stale.exists()) {
            QVERIFY(stale.open(QIODevice::WriteOnly));
            stale.close();
        }
        InstanceGuard next(deps_.instanceName);
        // Nobody answers on the leftover socket, so it does not count as a running instance, and
        // listen may claim the name.
        QVERIFY(!next.otherInstanceRunning());
        QVERIFY(next.listen());
    }

    void splash_data()
    {
        QTest::addColumn<QByteArray>("logo"); // "" none, "bmp" a picture, else the bytes
        QTest::addColumn<bool>("errorShown");
        QTest::addColumn<QSize>("pictureSize");
        QTest::addColumn<QString>("version");
        const QString line = QStringLiteral("Zoravel    release  Vs. 5.0.12.23");
        QTest::newRow("built-in picture") << QByteArray() << false << QSize(794, 402) << line;
        QTest::newRow("logo.bmp") << QByteArray("bmp") << false << QSize(120, 60) << line;
        // Unreadable bytes fall back to the built-in 794x402 picture, raise one confirm with an
        // error icon, and leave the version label at its default.
        QTest::newRow("unreadable logo.bmp")
            << QByteArray("not a picture") << true << QSize(794, 402) << QStringLiteral("Versão");
    }
    void splash()
    {
        QFETCH(QByteArray, logo);
        QFETCH(bool, errorShown);
        QFETCH(QSize, pictureSize);
        QFETCH(QString, version);
        const QString path = deps_.programDir + QStringLiteral("logo.bmp");
        if (logo == "bmp") {
            QImage picture(120, 60, QImage::Format_RGB32);
            picture.fill(Qt::red);
            QVERIFY(picture.save(path, "BMP"));
        } else if (!logo.isEmpty()) {
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(logo);
        }

        TFrmSplash splash(deps_.programDir, prompts_);
        QCOMPARE(splash.windowTitle(), QStringLiteral("Orvane"));
        // The window size stays fixed whatever the picture: a 120x60 logo still gives 794x425.
        QCOMPARE(splash.size(), QSize(794, 425));
        QCOMPARE(splash.LblVersao->text(), version);
        QCOMPARE(splash.SplashImage->pixmap().size(), pictureSize);
        QCOMPARE(prompts_.asked(ScriptedPrompts::Kind::Confirm).size(), errorShown ? 1 : 0);
        if (errorShown)
            QCOMPARE(prompts_.asked().front().icon, Icon::Error);
    }

    // The whole road to the message loop: splash, title, pause, forms; the catalogue
    // cannot be opened here, so its message and the setup dialog come first.
    void fullStart()
    {
        // Set to another name first, so the check after the run proves that runStation renames the
        // application.
        QCoreApplication::setApplicationName(QStringLiteral("tst_startup"));
        bool sawWindow = false;
        bool closedSetup = false;
        bool attributesHidden = false;
        QString splashVersion;
        int ticksWithSplash = 0;
        bool splashOpenBesideWindow = true;
        // Besides reporting whether the splash is visible, this records its version text while it
        // is open.
        const auto splashOpen = [&splashVersion] {
            for (QWidget* w : QApplication::topLevelWidgets())
                if (w->objectName() == QLatin1String("FrmSplash") && w->isVisible()) {
                    splashVersion = w->findChild<QLabel*>(QStringLiteral("LblVersao"))->text();
                    return true;
                }
            return false;
        };
        QTimer poll;
        // At 20 ms per tick, 50 ticks is about one second.
        poll.setInterval(20);
        QObject::connect(&poll, &QTimer::timeout, [&] {
            // Until the window shows, the splash stands in for it.
            splashOpen();
            // The first modal is the setup dialog that follows the catalogue message, and closing
            // it lets the start continue.
            if (QWidget* modal = QApplication::activeModalWidget()) {
                closedSetup = true;
                modal->close();
                return;
            }
            // The showing reads settings in nested loops; end the run once it is over.
            if (!closedSetup)
                return;
            auto* window = qobject_cast<TFrmPrincipal*>(
                [] {
                    for (QWidget* w : QApplication::topLevelWidgets())
                        if (w->objectName() == QLatin1String("FrmPrincipal"))
                            return w;
                    return static_cast<QWidget*>(nullptr);
                }());
            if (!window || !window->isVisible())
                return;
            sawWindow = true;
            auto* attributes = window->findChild<QWidget*>(QStringLiteral("FRmAttributes"));
            // The attributes panel must start hidden when the main window first shows.
            attributesHidden = attributes && attributes->isHidden();
            // The splash goes once the window has shown; a second is more than that takes.
            if (splashOpen() && ++ticksWithSplash < 50)
                return;
            splashOpenBesideWindow = splashOpen();
            // Closes the main window, which ends the message loop so that runStation returns.
            window->Sair1Click();
        });
        poll.start();

        QCOMPARE(runStation(deps_), 0);
        QVERIFY(sawWindow);
        QVERIFY(attributesHidden);
        QCOMPARE(splashVersion, QStringLiteral("Zoravel    release  Vs. 5.0.12.23"));
        QVERIFY(!splashOpenBesideWindow);
        QCOMPARE(QCoreApplication::applicationName(), QStringLiteral("Zoravel-J8"));
        QCOMPARE(pauses_, QList<int>{1000});
        // The only inform prompt is the database connection failure.
        QCOMPARE(prompts_.asked(ScriptedPrompts::Kind::Inform).size(), 1);
        QVERIFY(prompts_.asked(ScriptedPrompts::Kind::Inform)
                    .front()
                    .text.startsWith(QStringLiteral(" Não foi possível conectar com o banco \r\n")));
        // Everything of the run is gone again.
        QVERIFY(QApplication::topLevelWidgets().isEmpty());
    }

private:
    std::unique_ptr<TestSettingsHome> home_;
    std::unique_ptr<QTemporaryDir> root_;
    // Recreated by clear in init, so every test starts with no recorded prompts.
    ScriptedPrompts prompts_;
    QList<int> pauses_;
    // Rebuilt in init and handed to runStation; tests change single fields before calling it.
    StartupDeps deps_;
};

QTEST_MAIN(TestStartup)
#include "tst_startup.moc"
