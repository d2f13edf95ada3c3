#pragma once

#include "panelcontext.h"

#include "catalogue/recordinglock.h"

#include <QObject>
#include <QPointer>

#include <memory>
#include <vector>

class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTimer;
class QWidget;

namespace zj8 {

class IMItem;
class InventarioPage;
class LevelMeter;
class PlayerGroup;
class TFrmAddUrl;

// The recording group under the live preview: the clip code, "REC" and "STOP" of the
// recording, "CADASTRA VÍDEO" (a file of the ingest folder registered as a clip) and
// "URL", with the recorded time and the live level meter. The three actions that add a
// clip share the code rules here.
class RecordingGroup final : public QObject {
    Q_OBJECT
  public:
    // Builds its controls at their design places on `area` (the window's client area).
    RecordingGroup(const PanelContext& context, QWidget* area);

    // The Inventário page that CADASTRA VÍDEO takes its file and folder from.
    void setInventory(InventarioPage* inventory) { inventory_ = inventory; }
    // The player group that plays an address added with "URL".
    void setPlayer(PlayerGroup* player) { player_ = player; }

    // Narrow calls of other concerns: the player's stop clears the code; the settings
    // load gives the code box the focus.
    void clearCode();
    void focusCode();

    void BtRecClick();
    void BtStopRecClick();
    void TimerRecTimer();
    void EdCodigoClick();
    void btCadastraVideoClick();
    // "URL": a network address added to the player and catalogued (recordinggroup_url.cpp).
    void BtURLClick();

  signals:
    // A recording started (true) or stopped (false).
    void recordingChanged(bool recording);
    // The ingest folder may hold new files.
    void ingestListStale();
    // A clip was posted, or its append undone: the clip editor has nothing to save.
    void clipPosted();
    // A text for the window's status bar.
    void statusText(const QString& text);

  private:
    // Shows the warning and returns true while DM.Sql_Clips has a clip in edit or insert.
    bool clipEmEdicao();
    // The typed code, or the next free one when the box is empty.
    int typedOrNextCode();
    void cadastraArquivo(const QString& file);
    void storeRecordingInfo();
    // Pictures the writer could not keep (an encoder or a source behind on a busy machine):
    // told once on the status bar; the final count goes to the log at STOP.
    void reportDroppedPictures(bool stopped);
    // A recording's description, waiting for the catalogue when another program holds its
    // write lock.
    struct PendingInfo {
        qint64 id;
        QString code;
        QString info;
        QString resolution;
    };
    // Writes it by key; false when the catalogue is locked by another writer (waiting for
    // the connection's busy time, or not at all).
    bool writeInfo(const PendingInfo& row, bool wait);
    void retryPendingInfo();
    void deleteClipRow(qint64 id);
    void urlOpened(const QString& url, const QString& title, std::shared_ptr<IMItem> item);

    PanelContext ctx_;
    InventarioPage* inventory_ = nullptr;
    PlayerGroup* player_ = nullptr;
    qint64 recClipId_ = 0;           // ID of the clip that the running recording writes
    RecordingLock recLock_;          // held on its file while it is written
    bool recFailureShown_ = false;   // one warning per failed recording
    bool recDropsShown_ = false;     // one note per recording that lost pictures
    int recFileCheckTick_ = 0;
    std::vector<PendingInfo> pendingInfo_;
    QTimer* pendingInfoTimer_ = nullptr;

    LevelMeter* VUIngest = nullptr;
    QGroupBox* GroupBox1 = nullptr;
    QLineEdit* EdCodigo = nullptr;
    QPushButton* BtRec = nullptr;
    QPushButton* BtStopRec = nullptr;
    QPushButton* btCadastraVideo = nullptr;
    QPushButton* BtURL = nullptr;
    QPointer<TFrmAddUrl> FrmAddUrl; // made on first use, kept for the run
    QLabel* LblStatusRec = nullptr;
    QLabel* LabelTempoIngest = nullptr;
    QTimer* TimerRec = nullptr;
};

} // namespace zj8
