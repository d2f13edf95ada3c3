#pragma once

#include "station/cataloguehostrelay.h"
#include "station/frmprincipal.h"
#include "ui/scriptedprompts.h"

#include <QSize>
#include <QString>

// A shown main window at the design size over a fresh engine, with its program folder in
// `programDir` and scripted prompts.
struct BenchStation {
    zj8::ScriptedPrompts prompts;
    zj8::CatalogueHostRelay host;
    zj8::TDM dm{prompts, host};
    zj8::FrmPrincipalDeps deps; // outlives the window, and so does its engine
    zj8::TFrmPrincipal w;

    explicit BenchStation(const QString& programDir) : deps(depsFor(programDir)), w(deps)
    {
        host.setTarget(&w);
        w.show();
    }

private:
    zj8::FrmPrincipalDeps depsFor(const QString& programDir)
    {
        zj8::FrmPrincipalDeps d;
        d.engine = zj8::Engine::create();
        d.dm = &dm;
        d.prompts = &prompts;
        d.programDir = programDir;
        d.screenSize = QSize(1600, 900);
        return d;
    }
};
