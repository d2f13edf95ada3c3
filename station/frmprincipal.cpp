/*
 * Builds the station's main window. The constructor makes the panels and wires them together,
 * fixes the window's flags and size, then creates the engine objects and attaches the previews to
 * the panels' surfaces. The concerns (recording, player, inventory, search, clip editor, time
 * delay, streaming) act on each other only through the connections made in connectPanels, and
 * every status text they emit reaches the status bar. A failed engine creation is shown as a
 * warning and recorded in creationFailed_, and the constructor carries on. The window closes only
 * on a close the program asks for, which runs FormClose and ends the event loop.
 */
#include "frmprincipal.h"

#include "clipeditor.h"
#include "fpmask.h"
#include "inforepair.h"
#include "inventariopage.h"
#include "playergroup.h"
#include "recordinggroup.h"
#include "searchgrid.h"
#include "streamingpage.h"
#include "timedelaypage.h"
#include "ui/previewpanel.h"

#include <QApplication>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QScreen>
#include <QStatusBar>

namespace zj8 {

QSize primaryScreenSize() {
    const QScreen* screen = QGuiApplication::primaryScreen();
    // Without a primary screen, the design size stands in as the screen size.
    return screen ? screen->geometry().size() : QSize(c_DesignWidth, c_DesignHeight);
}

TFrmPrincipal::TFrmPrincipal(const FrmPrincipalDeps& deps, QWidget* parent)
    : QMainWindow(parent), deps_(deps), DM(deps.dm), prompts_(deps.prompts) {
    Q_ASSERT(prompts_);
    setObjectName(QStringLiteral("FrmPrincipal"));
    // Components come before connectPanels, which needs every panel object to exist.
    createComponents();
    connectPanels();

    maskFloatingPointExceptions();
    // No close box and no minimise or maximise box: the station is left through "Sair".
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint);
    // setWindowFlags recreates and hides the native window, so the size is fitted after it.
    fitToScreen();

    createEngineObjects();
    infoRepair_ = new InfoRepair(deps_.engine, this);
    infoRepair_->setObjectName(QStringLiteral("InfoRepair"));
    // The message appears only when at least one description was completed.
    connect(infoRepair_, &InfoRepair::finished, this, [this](int filled) {
        if (filled > 0)
            StatusBar->showMessage(
                QStringLiteral("Ao iniciar: a descrição de %1 clipe(s) foi completada.")
                    .arg(filled));
    });
    // This also runs after a failed creation; attachPreviews skips the objects that were not made.
    engine_.attachPreviews(panelPreviewRec->surface(), panelPreviewPlay->surface(),
                           streaming_->previewSurface());
    // Key preview: the window sees every key before the control that has the focus.
    qApp->installEventFilter(this);

    setWindowTitle(QStringLiteral("Zoravel    - release  Vs. 5.0.12.23"));
    state_.g_ExeDir = deps_.programDir;
}

TFrmPrincipal::~TFrmPrincipal() = default;

void TFrmPrincipal::createEngineObjects() {
    try {
        // The player's end of file runs its stop on this window's thread.
        engine_.create(*deps_.engine, state_, this, [this] { player_->BtStopClick(nullptr); });
        // The time delay page gets its device names only when create did not throw.
        timeDelay_->setOutputDevices(engine_.outputDevices());
    } catch (const std::exception& failure) {
        mostraAviso(QStringLiteral("Não foi possível criar os objetos do sistema: \r\n") +
                    QString::fromUtf8(failure.what()));
        // The constructor goes on after a failure; the flag records it.
        creationFailed_ = true;
    }
}

// Where one concern acts on another.
void TFrmPrincipal::connectPanels() {
    recording_->setInventory(inventory_.get());
    recording_->setPlayer(player_.get());
    // A time delay is allowed only while no recording is running.
    connect(recording_.get(), &RecordingGroup::recordingChanged, timeDelay_.get(),
            [this](bool recording) { timeDelay_->setDelayAllowed(!recording); });
    // The player's stop clears the recording group's code.
    connect(player_.get(), &PlayerGroup::stopped, recording_.get(), &RecordingGroup::clearCode);
    connect(panelPreviewRec, &PreviewPanel::doubleClicked, this,
            context_.guarded([this] { timeDelay_->panelPreviewRecDblClick(); }));
    connect(panelPreviewPlay, &PreviewPanel::doubleClicked, this,
            context_.guarded([this] { timeDelay_->panelPreviewPlayDblClick(); }));
    connect(inventory_.get(), &InventarioPage::ingestFileChosen, player_.get(),
            &PlayerGroup::setIngestFileChosen);
    connect(inventory_.get(), &InventarioPage::ftpStatus, player_.get(),
            &PlayerGroup::setStatusText);
    connect(search_.get(), &SearchGrid::playRequested, player_.get(),
            [this] { player_->BtPlayClick(nullptr); });

    connect(recording_.get(), &RecordingGroup::ingestListStale, this,
            &TFrmPrincipal::refreshIngestList);
    connect(player_.get(), &PlayerGroup::ingestListStale, this, &TFrmPrincipal::refreshIngestList);
    // A clip posted by either the recording group or the player turns "Salvar" off.
    const auto saved = [this] { clipEditor_->setSaveButtonEnabled(false); };
    connect(recording_.get(), &RecordingGroup::clipPosted, this, saved);
    connect(player_.get(), &PlayerGroup::clipPosted, this, saved);

    const auto status = [this](const QString& text) { StatusBar->showMessage(text); };
    connect(recording_.get(), &RecordingGroup::statusText, this, status);
    connect(player_.get(), &PlayerGroup::statusText, this, status);
    connect(search_.get(), &SearchGrid::statusText, this, status);
    connect(clipEditor_.get(), &ClipEditor::statusText, this, status);
    connect(inventory_.get(), &InventarioPage::statusText, this, status);
    connect(timeDelay_.get(), &TimeDelayPage::statusText, this, status);
    connect(streaming_.get(), &StreamingPage::statusText, this, status);
}

void TFrmPrincipal::mostraAviso(const QString& text) {
    prompts_->warning(text);
}

void TFrmPrincipal::setSaveButtonEnabled(bool enabled) {
    if (clipEditor_)
        clipEditor_->setSaveButtonEnabled(enabled);
}

void TFrmPrincipal::FormKeyDown(int key) {
    // Escape is the only key acted on here.
    if (key == Qt::Key_Escape)
        context_.guarded([this] { timeDelay_->leaveFullScreen(); })();
}

void TFrmPrincipal::refreshIngestList() {
    // Nothing is refreshed before the inventory page exists.
    if (inventory_)
        inventory_->refreshIngestList();
}

void TFrmPrincipal::closeEvent(QCloseEvent* event) {
    // The window system's close (title bar, keyboard) stays disabled; a close asked for
    // by the program runs the closing step and ends the run.
    if (event->spontaneous()) {
        event->ignore();
        return;
    }
    FormClose();
    event->accept();
    // After FormClose, the event loop ends with exit code 0.
    QCoreApplication::exit(0);
}

} // namespace zj8
