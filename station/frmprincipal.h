#pragma once

#include "catalogue/datamodule.h"
#include "controltag.h"
#include "engine/engine.h"
#include "enginegraph.h"
#include "mediaprobe.h"
#include "panelcontext.h"
#include "setup/stationstate.h"
#include "ui/prompts.h"

#include <QMainWindow>
#include <QPointer>
#include <QSize>

#include <memory>

class QLabel;
class QMenuBar;
class QStatusBar;
class QTabWidget;
class QTimer;

namespace zj8 {

class ClipEditor;
class InventarioPage;
class Lamp;
class PlayerGroup;
class PreviewPanel;
class InfoRepair;
class RecordingGroup;
class SearchGrid;
class StreamingPage;
class TFrmSetup;
class TimeDelayPage;

// Design size of the main window; other screens are fitted from it.
inline constexpr int c_DesignWidth = 1600;
inline constexpr int c_DesignHeight = 900;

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

// The station's main window. It assembles the panels, each of which owns the controls,
// timers and handlers of one concern, and keeps what belongs to the whole window:
//   frmprincipal.cpp           creation order, closing, warning box, what the catalogue
//                              reaches in the window
//   frmprincipal_layout.cpp    titles, previews, pages, menu and the screen fit
//   frmprincipal_settings.cpp  first showing, settings load, catalogue connection, menu,
//                              clock
//   frmprincipal_dialogs.cpp   the catalogue's dialogs opened from the menu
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
    EngineGraph& engine() { return engine_; }
    MediaProbe& probe() { return probe_; }

    // The panels, by concern.
    RecordingGroup& recording() { return *recording_; }
    PlayerGroup& player() { return *player_; }
    ClipEditor& clipEditor() { return *clipEditor_; }
    SearchGrid& search() { return *search_; }
    InventarioPage& inventory() { return *inventory_; }
    TimeDelayPage& timeDelay() { return *timeDelay_; }
    StreamingPage& streaming() { return *streaming_; }

    void FormShow();
    void leconfig();
    void FormClose();
    void Clientes1Click();
    void TipoMidiaClick();
    void Setup1Click();
    void Sair1Click();
    void TimerAgendaTimer();
    // Every key of the window passes here before its control; Esc leaves full screen.
    void FormKeyDown(int key);

  protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    // frmprincipal_layout.cpp
    void createComponents();
    void createTitles();
    void createPages();
    void createMenu();
    void fitToScreen();
    // frmprincipal.cpp
    void createEngineObjects();
    void connectPanels();
    // frmprincipal_settings.cpp
    void conectaBanco();
    void showSetupDialog();

    // The key event last seen by FormKeyDown: a key travelling up to the parents is one key.
    const QEvent* lastKey_ = nullptr;
    quint64 lastKeyTime_ = 0;
    QPointer<QWidget> lastKeyReceiver_;

    // Declared before the panels, which hold references to them.
    FrmPrincipalDeps deps_;
    TDM* DM;
    Prompts* prompts_;
    StationState state_;
    EngineGraph engine_;
    MediaProbe probe_{engine_, state_};
    PanelContext context_{DM, *prompts_, state_, engine_, probe_};
    InfoRepair* infoRepair_ = nullptr; // rows left without INFO, described at start-up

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
    QTabWidget* PageControlSetup = nullptr;
    QWidget* TabCadastroIngest = nullptr;
    QWidget* TabInventario = nullptr;
    QWidget* TabTimeDelay = nullptr;
    QWidget* TbStreaming = nullptr;
    QStatusBar* StatusBar = nullptr;
    QMenuBar* MenuPrincipal = nullptr;
    QTimer* TimerAgenda = nullptr;

    // Destroyed before the controls they hold, in the reverse order of their making.
    std::unique_ptr<RecordingGroup> recording_;
    std::unique_ptr<PlayerGroup> player_;
    std::unique_ptr<ClipEditor> clipEditor_;
    std::unique_ptr<SearchGrid> search_;
    std::unique_ptr<InventarioPage> inventory_;
    std::unique_ptr<TimeDelayPage> timeDelay_;
    std::unique_ptr<StreamingPage> streaming_;

    QPointer<TFrmSetup> FrmSetup;
    bool shown_ = false;
    bool creationFailed_ = false;
};

} // namespace zj8
