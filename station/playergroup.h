#pragma once

#include "panelcontext.h"

#include <QObject>

class QAction;
class QGroupBox;
class QLabel;
class QPushButton;
class QSlider;
class QTimer;
class QWidget;

namespace zj8 {

class LevelMeter;
class UrlOpener;

// The player group under the player's preview: "iN", "PLAY", "PAUSE", "STOP", "OUT",
// "EXPORT", the seek bar with its arrow-key shortcuts, the times, the player's level meter
// and the player's timer. Cue marks store into the clip editor's row; "EXPORT" writes the
// marked stretch through the export writer.
class PlayerGroup final : public QObject {
    Q_OBJECT
  public:
    // Builds its controls at their design places on `area` (the window's client area); the
    // arrow-key actions belong to `area`'s window.
    PlayerGroup(const PanelContext& context, QWidget* area);

    // A file of the ingest list was chosen: the next stop re-reads no list (BtPlay's Tag).
    void setIngestFileChosen();
    // The player's status label also carries the FTP client's texts: whichever writes last
    // is shown.
    void setStatusText(const QString& text);
    // A network address is being opened: the status says so and PLAY waits meanwhile; then
    // the status shows again what it showed before.
    void setOpening(bool opening);
    // The address just opened at the head of the playlist plays, with the export offered.
    void playOpenedAddress();
    // Opens the player's network addresses off the GUI thread, one at a time ("URL" too).
    UrlOpener& urlOpener() { return *opener_; }

    // Also run, with no sender, by the player's end of file (queued to the GUI thread).
    void BtPlayClick(QObject* sender);
    void BtPausaClick();
    void BtStopClick(QObject* sender);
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

    // Cue marks and export.
    void BtCueInClick();
    void btCueOutClick();
    void MarcaCue(int io);
    void LblDuracaoClick();
    void BtExportarClick();

  signals:
    // The player's stop ran (button, end of file).
    void stopped();
    // The stop found no file of the ingest list chosen: the ingest list is re-read.
    void ingestListStale();
    // A clip's cue mark was posted: the clip editor has nothing to save.
    void clipPosted();
    // A text for the window's status bar.
    void statusText(const QString& text);

  private:
    void createCueControls();
    // The player's item is in place: it plays, and the status says so.
    void startPlaying(bool exportable);

    PanelContext ctx_;
    bool playTickFailing_ = false; // the tick's error is shown once while the fault lasts
    QString statusBeforeOpening_;
    bool opening_ = false; // an address is being opened for the player
    UrlOpener* opener_ = nullptr;

    LevelMeter* VUPlay = nullptr;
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
    QTimer* TimerPlay = nullptr;
};

} // namespace zj8
