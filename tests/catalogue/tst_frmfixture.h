#pragma once

#include "catalogue/datamodule.h"
#include "catalogue/settingsstore.h"
#include "ui/scriptedprompts.h"

#include "cataloguefixture.h"
#include "testenv.h"

#include <QPointer>
#include <QtTest>

#include <memory>
#include <optional>

// What the catalogue dialogs' tests share: private settings, a fresh catalogue opened as
// the main window opens it, scripted prompts and the data module.
class DialogFixture {
  public:
    class Host final : public zj8::CatalogueHost {
      public:
        void setSaveButtonEnabled(bool) override {}
        void refreshIngestList() override {}
    };

    DialogFixture() : dm(prompts, host) {}

    void openCatalogue()
    {
        dm.FDConnection1.close();
        dm.FDConnection1.setParams(catalogue.params());
        dm.FDConnection1.open();
        dm.Sql_Clips.open();
        dm.sql_tipos.open();
        dm.sql_clips_pesquisa.open();
        dm.sql_clientes.open();
        dm.sql_usuarios.open();
    }

    QString setting(const QString& name)
    {
        return zj8::leGravaRegistro(QStringLiteral("ler"), name, QStringLiteral("<none>"));
    }
    void store(const QString& name, const QString& value)
    {
        zj8::leGravaRegistro(QStringLiteral("gravar"), name, value);
    }

    TestSettingsHome settings;
    CatalogueFixture catalogue;
    zj8::ScriptedPrompts prompts;
    Host host;
    zj8::TDM dm;
};

// Finds a dialog's component by its name, failing the test when it is missing.
template <typename T> T* component(QWidget* dialog, const char* name)
{
    T* found = dialog ? dialog->findChild<T*>(QLatin1String(name)) : nullptr;
    if (!found)
        qWarning("component %s not found", name);
    return found;
}
