#pragma once

#include "catalogue/datamodule.h"
#include "engine/engine.h"
#include "formbuilders.h"
#include "setup/stationstate.h"
#include "ui/prompts.h"

#include <QMainWindow>
#include <QPointer>
#include <QSize>

#include <functional>
#include <memory>

class QAction;
class QCheckBox;
class QColor;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QMenuBar;
class QPushButton;
class QSlider;
class QStatusBar;
class QProgressBar;
class QTabBar;
class QTabWidget;
class QTimer;
class QToolButton;
class QTreeView;

namespace zj8 {

class DataGrid;
class FileListBox;
class Lamp;
class LevelMeter;
class PreviewPanel;
class SpinEdit;
class TMStreamer;
class TFrmSetup;
class DataEdit;
class DataLookup;
class DataMemo;
class DataNavigator;
class FileCopy;
class FtpPage;
class TFrmAddUrl;
class UrlOpener;

// Design size of the main window; other screens are fitted from it.
inline constexpr int c_DesignWidth = 1600;
inline constexpr int c_DesignHeight = 900;

// Engine callback sink. The engine calls it on its own threads; the only event acted on
// is the player's "EOF", which runs the player's stop on the GUI thread.
class TEvents final : public IMCallback {
public:
    static constexpr std::int64_t kLiveCookie = 11111;
    static constexpr std::int64_t kPlayerCookie = 22222;
    static constexpr std::int64_t kExportCookie = 33333;

    // `stopPlayer` runs on `guiContext`'s thread.
    TEvents(QObject* guiContext, std::function<void()> stopPlayer);

    // Runs on an engine thread.
    void OnEvent(std::int64_t userData, const std::string& channelId,
                 const std::string& eventName, const std::string& eventParam,
                 const std::shared_ptr<IMObject>& eventObject) override;
    // Runs on an engine thread, for every frame: returns at once.
    void OnFrame(std::int64_t, const std::string&, const MFrameInfo&) override {}

private:
    QPointer<QObject> guiContext_;
    std::function<void()> stopPlayer_;
};

// What the main window is given by the start-up.
struct FrmPrincipalDeps {
    std::shared_ptr<Engine> engine;
    TDM* dm = nullptr; // the catalogue data module, made before the window
    Prompts* prompts = nullptr;
    QString programDir; // folder of the executable, with its trailing separator
    QSize screenSize;   // the screen the window fills
};

// Size of the screen the station starts on.
QSize primaryScreenSize();

// The station's main window. Its methods live in files named after what they do:
//   frmprincipal.cpp           creation order, closing, warning box
//   frmprincipal_layout.cpp    components and their places, screen fit
//   frmprincipal_engine.cpp    engine object graph, callbacks, previews
//   frmprincipal_settings.cpp  first showing, settings load, timers, menu, clock
//   frmprincipal_<concern>.cpp the handlers of one concern (recording, player, ...)
class TFrmPrincipal : public QMainWindow, public CatalogueHost {
    Q_OBJECT
public:
    explicit TFrmPrincipal(const FrmPrincipalDeps& deps, QWidget* parent = nullptr);
    ~TFrmPrincipal() override;

    // True when the engine objects could not all be created: the run is to end.
    bool creationFailed() const { return creationFailed_; }

    // The warning box: caption "Zoravel", exclamation icon, OK.
    void mostraAviso(const QString& text);

    // What the catalogue's rules reach in the window.
    void setSaveButtonEnabled(bool enabled) override;
    void refreshIngestList() override;

    StationState& state() { return state_; }
    Prompts& prompts() { return *prompts_; }

    // ---- creation and showing (frmprincipal.cpp, frmprincipal_settings.cpp) ----
    void FormShow();
    void leconfig();
    void FormClose();

    // ---- menu (frmprincipal_settings.cpp; the two dialogs' handlers: clients and types) ----
    void Clientes1Click();
    void TipoMidiaClick();
    void Setup1Click();
    void Sair1Click();
    void TimerAgendaTimer();

    // ---- media probe (frmprincipal_probe.cpp) ----
    // What the engine knows of a media file, as one line; empty when it finds no media.
    // Sets g_FileInfoText, g_ResolutionClass and g_FileSizeText only when it finds some.
    QString verificaIngest(const QString& arquivo);

    // ---- clip search and grid (frmprincipal_search.cpp) ----
    void montaFiltro();
    void EdpesquisaChange();
    void EdpesquisaClick();
    void SpeedButton3Click();
    void SpeedButton4Click();
    void TabTiposClick();
    void DBGrid1CellClick();
    void DBGrid1DblClick();
    void DBGrid1DrawColumnCell(int recNo, bool selected, QColor& text, QColor& background);

    // ---- recording (frmprincipal_recording.cpp) ----
    void BtRecClick();
    void BtStopRecClick();
    void TimerRecTimer();
    void EdCodigoClick();
    // "URL": a network address added to the player and catalogued (frmprincipal_url.cpp).
    void BtURLClick();
    // Shows the warning and returns true while DM.Sql_Clips has a clip in edit or insert.
    bool clipEmEdicao();
    // The next clip code free in the search list as it stands (its last row's ID plus one,
    // raised past taken codes); leaves the list on the last row it looked at.
    int proximoCodigoLivre();
    // A clip code: at least eight digits, zero padded.
    static QString formataCodigo(int n);
    // A live level in dB as the position of a 0..255 level bar (−60 dB and below give 0).
    static int nivelVu(double db);

    // ---- player (frmprincipal_player.cpp) ----
    void BtPlayClick(QObject* sender);
    void BtPausaClick();
    virtual void BtStopClick(QObject* sender);
    void TimerPlayTimer();
    void controlaVu();
    void TBPlayChange();
    void TBPlayMouseDown();
    void TBPlayMouseUp();
    void ForwardExecute();
    void RewindExecute();
    // The seek bar's position for file time t of a length: 1000 × t / length, halves to
    // even, within 0..1000; 0 when the quotient is no number (length 0).
    static int posicaoBarra(double t_s, double length_s);

    // ---- cue marks and export (frmprincipal_cue.cpp) ----
    void BtCueInClick();
    void btCueOutClick();
    void MarcaCue(int io);
    void LblDuracaoClick();
    void BtExportarClick();

    // ---- file lists (frmprincipal_filelists.cpp) ----
    void FileListBoxIngestClick();
    void FileListBoxStorageClick();
    void BtDeletarIngestClick();
    void BtDeletarArquivoClick();
    void BtCopyFromIngestClick();
    void BtCopyFromStorageClick();
    void VrCopyFileBeforeOpen(qint64 sourceSize);
    void VrCopyFileProgress(qint64 copiedBytes);
    void VrCopyFileAfterCopy();
    void DriveComboBox1Change();
    void DirectoryListBox1Change();
    void BtLocalDefaultClick();
    void ChKInterrogarClick();

    // ---- clip registration and clip editor (frmprincipal_clipeditor.cpp) ----
    void btCadastraVideoClick();
    void btarquivoClick();
    void btsalvarClick();
    void BtDeletarAusentesClick();
    void btclienteClick();

    // ---- time delay (frmprincipal_delay.cpp) ----
    void TimerDelayTimer();
    void numericDelayQualityChange();

    // ---- streaming source choice (frmprincipal_streaming.cpp) ----
    void COmboSourceClick();
    void ChkVirtualStreamClick();

    // ---- previews and output (frmprincipal_previews.cpp) ----
    void checkBoxVideoClick();
    void checkBoxVideoPlayClick();

    // ---- components, by area of the window ----
    QWidget* client = nullptr; // the client area under the menu
    QLabel* Image1 = nullptr;
    QLabel* LblRecord = nullptr;
    QLabel* LblPlayer = nullptr;
    QLabel* LblZoravel = nullptr;
    QLabel* LblJ8 = nullptr;
    Lamp* LedPlay = nullptr;
    PreviewPanel* panelPreviewRec = nullptr;
    PreviewPanel* panelPreviewPlay = nullptr;
    QLabel* horatual = nullptr;
    LevelMeter* VUIngest = nullptr;
    LevelMeter* VUPlay = nullptr;

    QGroupBox* GroupBox1 = nullptr;
    QLineEdit* EdCodigo = nullptr;
    QPushButton* BtRec = nullptr;
    QPushButton* BtStopRec = nullptr;
    QPushButton* btCadastraVideo = nullptr;
    QPushButton* BtURL = nullptr;
    QPointer<TFrmAddUrl> FrmAddUrl; // made on first use, kept for the run
    QLabel* LblStatusRec = nullptr;
    QLabel* LabelTempoIngest = nullptr;

    QGroupBox* GBPlay = nullptr;
    QPushButton* BtCueIn = nullptr;
    QPushButton* BtPlay = nullptr;
    QPushButton* BtPausa = nullptr;
    QPushButton* BtStop = nullptr;
    QPushButton* btCueOut = nullptr;
    QPushButton* BtExportar = nullptr;
    QSlider* TBPlay = nullptr;
    QLabel* LblStatusPlay = nullptr;
    QLabel* TempoAtual = nullptr;
    QLabel* LblDuracao = nullptr;
    QLabel* LblParcial = nullptr;
    QAction* Forward = nullptr; // Right arrow: nudges the seek bar, whatever has the focus
    QAction* Rewind = nullptr;  // Left arrow

    QTabWidget* PageControlSetup = nullptr;
    QWidget* TabCadastroIngest = nullptr;
    QWidget* TabInventario = nullptr;
    QWidget* TabTimeDelay = nullptr;
    QWidget* TabStreaming = nullptr;

    // "Cadastro Ingest"
    QGroupBox* GBClipEditor = nullptr;
    QPushButton* btsalvar = nullptr; // the clip editor's save button, with the clip editor
    QCheckBox* ChKInterrogar = nullptr;
    DataEdit* DBEdit1 = nullptr;
    DataLookup* DBLookupTIPO = nullptr;
    DataEdit* DBEdit6 = nullptr;
    DataLookup* DBLookupCliente = nullptr;
    QPushButton* btcliente = nullptr;
    DataEdit* DBEditArquivo = nullptr;
    QPushButton* btarquivo = nullptr;
    DataMemo* DBMemo1 = nullptr;
    DataNavigator* DBNavigator4 = nullptr;
    QPushButton* BtDeletarAusentes = nullptr;
    DataGrid* DBGrid1 = nullptr;
    QLineEdit* Edpesquisa = nullptr;
    QPushButton* SpeedButton3 = nullptr; // "OK": text search
    QPushButton* SpeedButton4 = nullptr; // "Todos"
    QTabBar* TabTipos = nullptr;

    // "Inventário"
    FileListBox* FileListBoxIngest = nullptr;
    QTabWidget* PCCopiaArquivo = nullptr;
    QWidget* TabStorage = nullptr;
    QWidget* TabFtp = nullptr;
    FileListBox* FileListBoxStorage = nullptr;
    QLabel* LabelStorage = nullptr;
    QComboBox* DriveComboBox1 = nullptr;
    QTreeView* DirectoryListBox1 = nullptr;
    QPushButton* BtDeletarIngest = nullptr;
    QPushButton* BtLocalDefault = nullptr;
    QToolButton* BtCopyFromIngest = nullptr;
    QToolButton* BtCopyFromStorage = nullptr;
    QPushButton* BtDeletarArquivo = nullptr;
    QProgressBar* ProgressCopy = nullptr;
    FtpPage* ftpPage = nullptr;       // the "FTP" page
    QPushButton* BtDeletar = nullptr; // on the "FTP" page
    FileCopy* VrCopyFile = nullptr;

    // "Time Delay"
    QCheckBox* CheckBoxDelay = nullptr;
    SpinEdit* numericDelayQuality = nullptr;
    QGroupBox* GBRecSettings = nullptr;
    QCheckBox* checkBoxAudio = nullptr;
    QGroupBox* GBPlayerSettings = nullptr;
    QCheckBox* checkBoxAudioPlay = nullptr;
    QCheckBox* checkBoxOutput = nullptr;
    QComboBox* ComboBoxRenderer = nullptr;

    // "Streaming"
    QComboBox* COmboSource = nullptr;
    PreviewPanel* PanelStream = nullptr;
    QCheckBox* ChkVirtualStream = nullptr;
    QWidget* PanelStreaming = nullptr;
    TMStreamer* MStreamer1 = nullptr;

    QStatusBar* StatusBar = nullptr;
    QMenuBar* MenuPrincipal = nullptr;

    QTimer* TimerPlay = nullptr;
    QTimer* TimerRec = nullptr;
    QTimer* TimerDelay = nullptr;
    QTimer* TimerAgenda = nullptr;

    // ---- engine references, held for the whole run ----
    std::shared_ptr<IMWriter> myWriter;
    std::shared_ptr<IMWriter> myWriter_Export;
    std::shared_ptr<IMObject> m_pObjectPlay;
    std::shared_ptr<IMPreview> m_pPreviewPlay;
    std::shared_ptr<IMProps> m_pProps;
    std::shared_ptr<TEvents> m_objEvents;
    std::shared_ptr<TEvents> m_objEvents_Export;
    std::shared_ptr<TEvents> m_objEvents_Player;
    std::shared_ptr<IMPlaylist> m_objPlaylist;
    std::shared_ptr<IMFile> m_pFile;
    std::shared_ptr<IMObject> myObject;
    std::shared_ptr<IMObject> myObject_Export;
    std::shared_ptr<IMPlaylist> m_objVerifica;
    std::shared_ptr<IMObject> m_pObjectVerifica;
    std::shared_ptr<IMFile> m_pFileVerifica;
    std::shared_ptr<IMDevice> m_objRenderer;
    std::shared_ptr<IMSenders> mySenders;
    std::shared_ptr<IMPreview> m_pPreviewStream;
    std::shared_ptr<IMPlaylist> myPlaylist;
    std::shared_ptr<IMFile> m_FileStream;
    std::shared_ptr<IMObject> m_pObjectStream;

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // frmprincipal_layout.cpp
    void createComponents();
    void createTitles();
    void createRecordingGroup();
    void createPlayerGroup();
    void createPages();
    void createCadastroPage();
    void createInventarioPage();
    void createTimeDelayPage();
    void createStreamingPage();
    void createMenu();
    void createTimers();
    void fitToScreen();

    // frmprincipal_player.cpp, frmprincipal_cue.cpp
    void createPlayerControls();
    void createCueControls();

    // frmprincipal_engine.cpp
    void createEngineObjects();
    void formata_video();
    void formata_audio();
    void attachPreviews();
    void detachCallbacks();

    // frmprincipal_filelists.cpp
    void createFileListControls();
    void copyFile(FileListBox* from, FileListBox* to);
    void showFolderInTree(const QString& folder);
    QString probeForStatus(const QString& file);

    // frmprincipal_streaming.cpp
    // The running sender of the combo box's name, or a warning and nullptr.
    std::shared_ptr<IMObject> chosenSender();
    void switchVirtualSource(const std::shared_ptr<IMObject>& sender);

    // frmprincipal_clipeditor.cpp
    void createClipEditor();
    void cadastraArquivo(const QString& file);

    // frmprincipal_recording.cpp, frmprincipal_search.cpp
    void connectRecording();
    void connectUrl();
    void urlOpened(const QString& url, const QString& title, std::shared_ptr<IMItem> item);
    // A clip row just appended: its file, code and title, and no cue marks yet.
    void setNewClipFields(const QString& file, const QString& code, const QString& title);
    void storeRecordingInfo();
    void createSearchArea();

    // frmprincipal_settings.cpp
    void conectaBanco();
    void ajustaGrid();
    void showSetupDialog();
    void reportFailure(const std::exception& failure);
    // A handler whose failure ends the action and is reported, as the application's handler
    // would.
    std::function<void()> guarded(std::function<void()> handler);
    std::function<void()> guarded(void (TFrmPrincipal::*handler)());

    FrmPrincipalDeps deps_;
    TDM* DM;
    Prompts* prompts_;
    StationState state_;
    QPointer<TFrmSetup> FrmSetup;
    bool shown_ = false;
    bool creationFailed_ = false;
    bool playTickFailing_ = false; // the tick's error is shown once while the fault lasts
    qint64 recClipId_ = 0; // ID of the clip that the running recording writes
    UrlOpener* urlOpener_ = nullptr; // opens addresses off the GUI thread
    int copyShift_ = 0; // bytes per progress step, as a shift: the bar counts in int
    bool treeFollowsList_ = false; // the folder tree is being moved to the list's folder
};

} // namespace zj8
