#pragma once

#include "catalogue/settingsstore.h"
#include "station/cataloguehostrelay.h"
#include "station/frmprincipal.h"
#include "station/playergroup.h"
#include "testenv.h"
#include "ui/scriptedprompts.h"

#include <QApplication>
#include <QDir>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <memory>

// A control of the window found by its name; a missing one ends the test program.
template <class T> T* ctl(const QObject& window, const char* name) {
    T* found = window.findChild<T*>(QString::fromLatin1(name));
    if (!found)
        qFatal("no control %s of class %s", name, T::staticMetaObject.className());
    return found;
}

// The player's stop, counted: how often and on which thread it ran.
class CountingWindow : public zj8::TFrmPrincipal {
  public:
    explicit CountingWindow(const zj8::FrmPrincipalDeps& deps) : zj8::TFrmPrincipal(deps) {
        QObject::connect(&player(), &zj8::PlayerGroup::stopped, this, [this] {
            ++stops;
            stopThread = QThread::currentThread();
        });
    }
    int stops = 0;
    QThread* stopThread = nullptr;
};

// A main window over a real engine, with its own program folder, settings and scripted
// prompts. Modal dialogs that the window opens are closed as soon as they show.
struct StationFixture {
    TestSettingsHome home;
    QTemporaryDir root;
    zj8::ScriptedPrompts prompts;
    std::shared_ptr<zj8::Engine> engine = zj8::Engine::create();
    zj8::CatalogueHostRelay host;
    std::unique_ptr<zj8::TDM> dm = std::make_unique<zj8::TDM>(prompts, host);
    QStringList modalTitles; // captions of the modal dialogs closed, in order
    QTimer modalCloser;

    StationFixture() {
        QDir(root.path()).mkpath(QStringLiteral("prog"));
        modalCloser.setInterval(10);
        QObject::connect(&modalCloser, &QTimer::timeout, [this] {
            if (QWidget* modal = QApplication::activeModalWidget()) {
                modalTitles.append(modal->windowTitle());
                modal->close();
            }
        });
        modalCloser.start();
    }

    ~StationFixture() { host.setTarget(nullptr); }

    QString programDir() const { return root.path() + QStringLiteral("/prog/"); }

    static void store(const QString& name, const QString& value) {
        zj8::leGravaRegistro(QStringLiteral("escrever"), name, value);
    }

    template <class Window = zj8::TFrmPrincipal>
    std::unique_ptr<Window> window(QSize screen = QSize(1600, 900)) {
        zj8::FrmPrincipalDeps deps;
        deps.engine = engine;
        deps.dm = dm.get();
        deps.prompts = &prompts;
        deps.programDir = programDir();
        deps.screenSize = screen;
        auto window = std::make_unique<Window>(deps);
        host.setTarget(window.get());
        return window;
    }
};
