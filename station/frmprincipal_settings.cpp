// First showing, settings load, menu, closing and the clock of the main window.

#include "frmprincipal.h"

#include "catalogue/funcoes.h"
#include "catalogue/secretstore.h"
#include "catalogue/settingsstore.h"
#include "clipeditor.h"
#include "inforepair.h"
#include "inventariopage.h"
#include "recordinggroup.h"
#include "searchgrid.h"
#include "setup/frmsetup.h"
#include "streamingpage.h"
#include "timedelaypage.h"
#include "ui/lamp.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QShowEvent>
#include <QTime>
#include <QTimer>

#include <utility>

namespace zj8 {

namespace {

// Reads one setting through leGravaRegistro's "ler" mode, returning the fallback when it is not
// stored.
QString ler(const QString& name, const QString& fallback = QString()) {
    return leGravaRegistro(QStringLiteral("ler"), name, fallback);
}

// An empty path is false without a disk check. Only directories count.
bool folderExists(const QString& path) {
    return !path.isEmpty() && QFileInfo(path).isDir();
}

// Adds exactly one slash, for example "D:/clips" or "D:/clips/" with "a" both give "D:/clips/a".
QString joinPath(const QString& folder, const QString& rest) {
    return folder.endsWith(QLatin1Char('/')) ? folder + rest : folder + QLatin1Char('/') + rest;
}

} // namespace

// The base handler runs first. shown_ makes FormShow run on the first showing only, so hiding and
// showing again does not reload settings or reconnect.
void TFrmPrincipal::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    if (shown_)
        return;
    shown_ = true;
    FormShow();
}

// Fills the screen, or a size given through deps_, and starts the secret read. It then loads
// settings and the capture card file and lists senders. Any failure there is reported and stops
// the showing before the database is opened. The grid is adjusted only when the screen width
// differs from the design width.
void TFrmPrincipal::FormShow() {
    const QSize screen = deps_.screenSize.isValid() ? deps_.screenSize : primaryScreenSize();
    move(0, 0);
    setFixedSize(screen);

    // The passwords are read from the credential store once, off this thread; the FTP
    // page and the streaming frame take them from memory.
    SecretStore::instance().read({QStringLiteral("pass1"), QStringLiteral("pass2"),
                                  QStringLiteral("pass3")});
    try {
        leconfig();

        const QString configFile = joinPath(state_.g_ExeDir, QStringLiteral("capture_card.xml"));
        // Skipped when the file is absent or no live object exists.
        if (QFileInfo::exists(configFile) && state_.g_LiveObject)
            query<IMPersist>(state_.g_LiveObject)
                ->PersistLoad("", QDir::toNativeSeparators(configFile).toStdString(), "");

        streaming_->fillSources(engine_.mySenders.get());
    } catch (const std::exception& failure) {
        // As the operator's failed action would: reported, and the showing ends here.
        context_.reportFailure(failure);
        return;
    }

    conectaBanco();
    if (screen.width() != c_DesignWidth)
        search_->ajustaGrid();
}

void TFrmPrincipal::leconfig() {
    state_.g_RecVideoBitRate = ler(QStringLiteral("RecVideoBitRate"));
    state_.g_RecAudioBitRate = ler(QStringLiteral("RecAudioBitRate"));
    state_.g_CodecParams = ler(QStringLiteral("Parametros_Codec"));

    // Fallback folders live in memory only: nothing is written back or created. They are
    // the station's own data folder, as the setup dialog's, and not the file system's root,
    // where an operator cannot create one.
    state_.g_StorageDir = ler(QStringLiteral("storage"));
    if (!folderExists(state_.g_StorageDir))
        state_.g_StorageDir = stationStorageFolder();
    state_.g_IngestDir = ler(QStringLiteral("ingest"));
    if (!folderExists(state_.g_IngestDir))
        state_.g_IngestDir = stationStorageFolder() + QStringLiteral("/Ingest");

    // The inventory page gets the folders before the trailing slash is cut.
    inventory_->showFolders(state_.g_IngestDir, state_.g_StorageDir);
    // Recording paths add their own '/', so "D:/clips/" becomes "D:/clips" to avoid a double
    // slash.
    if (state_.g_StorageDir.endsWith(QLatin1Char('/')))
        state_.g_StorageDir.chop(1);

    state_.g_Server1 = ler(QStringLiteral("server1"));
    state_.g_Login1 = ler(QStringLiteral("login1"));
    state_.g_Server2 = ler(QStringLiteral("server2"));
    state_.g_Login2 = ler(QStringLiteral("login2"));
    state_.g_Server3 = ler(QStringLiteral("server3"));
    state_.g_Login3 = ler(QStringLiteral("login3"));

    // Setting a box runs its handler only when its state changes (toggled).
    clipEditor_->setInterrogar(
        settingSwitchStrict(ler(QStringLiteral("interrogar"), QStringLiteral("0"))));
    recording_->focusCode();
    timeDelay_->setAudioPreviewIngest(
        settingSwitchStrict(ler(QStringLiteral("PreviewAudioIngest"), QStringLiteral("0"))));
    timeDelay_->setAudioPreviewPlayer(
        settingSwitchStrict(ler(QStringLiteral("PreviewAudioPlayer"), QStringLiteral("0"))));
    timeDelay_->setDelayQuality(ler(QStringLiteral("delay_quality"), QStringLiteral("100")));
    timeDelay_->removeLeftRing();
}

// Any failure, from a missing data module to a dataset that will not open, ends in the same
// message and the setup dialog, with montaFiltro not reached. A read-only catalogue is reported
// but still used. A failed info repair is reported while the open connection stays in use.
void TFrmPrincipal::conectaBanco() {
    try {
        if (!DM)
            throw DatabaseError("no catalogue data module");
        DM->FDConnection1.close();
        state_.g_DatabasePath = ler(QStringLiteral("database"));
        // The default name is appended to g_ExeDir with no separator added.
        if (state_.g_DatabasePath.isEmpty())
            state_.g_DatabasePath = state_.g_ExeDir + QStringLiteral("orvane.mdb");
        DM->FDConnection1.close();
        DM->FDConnection1.setParams({QStringLiteral("Database=") + state_.g_DatabasePath,
                                     QStringLiteral("DriverID=SQLite")});
        DM->FDConnection1.open();
        DM->Sql_Clips.open();
        DM->sql_tipos.open();
        DM->sql_clips_pesquisa.open();
        DM->sql_clientes.open();
        DM->sql_usuarios.open();
        search_->montaFiltro();
    } catch (const std::exception&) {
        prompts_->inform(QStringLiteral(" Não foi possível conectar com o banco \r\n") +
                         state_.g_DatabasePath + QStringLiteral("\r\n") +
                         QStringLiteral(" configure o caminho do banco de dados "));
        showSetupDialog();
        return;
    }
    if (DM->FDConnection1.readOnly())
        prompts_->inform(readOnlyCatalogueText(state_.g_DatabasePath));
    try {
        infoRepair_->start(*DM, state_.g_DatabasePath);
    } catch (const std::exception& failure) {
        context_.reportFailure(failure);
    }
}

// Created on first use and reused afterwards, so the dialog keeps its state between openings.
void TFrmPrincipal::showSetupDialog() {
    if (!FrmSetup)
        FrmSetup = new TFrmSetup(state_, *prompts_, DM, this);
    FrmSetup->exec();
}

// After the dialog closes only leconfig reruns. The database connection is not reopened here.
void TFrmPrincipal::Setup1Click() {
    showSetupDialog();
    try {
        leconfig();
    } catch (const std::exception& failure) {
        context_.reportFailure(failure);
    }
}

void TFrmPrincipal::Sair1Click() {
    // Ends at once: the closing step does not run.
    QCoreApplication::exit(0);
}

// Closes the live source and renderer through the engine.
void TFrmPrincipal::FormClose() {
    engine_.closeLiveAndRenderer();
}

// Each tick writes the current time and flips the play lamp, so the lamp blinks at the timer's
// rate.
void TFrmPrincipal::TimerAgendaTimer() {
    horatual->setText(longTimeText(QTime::currentTime()));
    LedPlay->toggle();
}

} // namespace zj8
