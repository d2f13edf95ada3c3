#include "startup.h"

#include "cataloguehostrelay.h"
#include "frmprincipal.h"
#include "frmsplash.h"
#include "instanceguard.h"
#include "setup/frmattributes.h"
#include "ui/outputscreens.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QPointer>
#include <QScopeGuard>
#include <QProcess>
#include <QThread>

#include <algorithm>

namespace zj8 {

namespace {

std::shared_ptr<Engine> connectDefaultEngine()
{
    auto engine = Engine::create();
    const auto kinds = engine->kinds();
    if (std::find(kinds.begin(), kinds.end(), "MLive") == kinds.end())
        return nullptr;
    return engine;
}

void startRegistration(const QString& script)
{
    // Started through the shell and left alone: its outcome is the script's own matter.
    QProcess process;
    process.setProgram(QStringLiteral("/bin/sh"));
    process.setArguments({script});
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    process.startDetached();
}

} // namespace

void bringToFront(QWidget* window)
{
    if (!window)
        return;
    if (!window->isVisible())
        window->showNormal();
    window->raise();
    window->activateWindow();
}

QString registrationScript(const QString& programDir)
{
    return QDir::cleanPath(programDir + QStringLiteral("../Lib/registra.sh"));
}

StartupDeps defaultStartupDeps(Prompts& prompts)
{
    StartupDeps deps;
    deps.prompts = &prompts;
    deps.programDir = QCoreApplication::applicationDirPath() + QLatin1Char('/');
    deps.connectEngine = connectDefaultEngine;
    deps.instanceName = InstanceGuard::defaultName();
    deps.pause = [](int ms) { QThread::msleep(static_cast<unsigned long>(ms)); };
    return deps;
}

int runStation(const StartupDeps& deps)
{
    Prompts& prompts = *deps.prompts;

    std::shared_ptr<Engine> engine;
    try {
        engine = deps.connectEngine();
    } catch (const std::exception&) {
        engine = nullptr;
    }
    if (!engine) {
        startRegistration(registrationScript(deps.programDir));
        deps.pause(1000);
        prompts.inform(QStringLiteral(
            "bibliotecas não registradas!\n\r O Zoravel irá tentar efetuar o registro "
            "automaticamente\n\r Reinicie o sistema ou contate o suporte técnico"));
        return 0;
    }

    InstanceGuard guard(deps.instanceName);
    if (guard.otherInstanceRunning()) {
        prompts.confirm(QStringLiteral("O Zoravel já está aberto. A cópia   anterior será ativada. "),
                        Buttons::Ok, Icon::Question);
        guard.requestActivation();
        return 0;
    }
    guard.listen();

    TFrmSplash splash(deps.programDir, prompts);
    splash.show();
    splash.repaint();
    QCoreApplication::processEvents();

    QCoreApplication::setApplicationName(QStringLiteral("Zoravel-J8"));
    deps.pause(1000);

    // The screens become output devices before the window fills its device list; the main
    // window opens on the primary screen, which is no output.
    OutputScreens outputs;
    outputs.registerWith(*engine, QGuiApplication::primaryScreen());

    CatalogueHostRelay host;
    auto DM = std::make_unique<TDM>(prompts, host);

    FrmPrincipalDeps windowDeps;
    windowDeps.engine = engine;
    windowDeps.dm = DM.get();
    windowDeps.prompts = &prompts;
    windowDeps.programDir = deps.programDir;
    windowDeps.screenSize = deps.screenSize;
    auto FrmPrincipal = std::make_unique<TFrmPrincipal>(windowDeps);
    host.setTarget(FrmPrincipal.get());
    // The window goes before the data module; nothing may reach it after that.
    const auto forgetWindow = qScopeGuard([&host] { host.setTarget(nullptr); });
    auto FRmAttributes = std::make_unique<TFRmAttributes>(FrmPrincipal.get());

    QPointer<TFrmPrincipal> window = FrmPrincipal.get();
    QObject::connect(&guard, &InstanceGuard::activationRequested, window,
                     [window] { bringToFront(window); });

    // A window whose engine objects could not be made ends the run once the loop starts.
    if (FrmPrincipal->creationFailed())
        return 1;
    FrmPrincipal->show();
    // Left open, the splash would stay a window of its own that the desktop offers first.
    splash.close();
    return QApplication::exec();
}

} // namespace zj8
