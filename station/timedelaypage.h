#pragma once

#include "engine/interfaces.h"
#include "panelcontext.h"

#include <QObject>
#include <QStringList>

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QSlider;
class QTimer;
class QWidget;

namespace zj8 {

class SpinEdit;

// The "Time Delay" page: the time delay of the live source with its quality, preview choice
// and seek bar, and the live preview's settings ("Rec Settings"); the player's preview
// settings and the output to a video board ("Player Settings").
class TimeDelayPage final : public QObject {
    Q_OBJECT
  public:
    // Builds its controls at their design places on `page`.
    TimeDelayPage(const PanelContext& context, QWidget* page);

    // A recording runs: the delay cannot be switched meanwhile.
    void setDelayAllowed(bool allowed);
    // The renderer's output devices; none disables the output controls.
    void setOutputDevices(const QStringList& names);
    // The settings load, one value at a time; each handler runs when its control's state
    // changes.
    void setAudioPreviewIngest(bool on);
    void setAudioPreviewPlayer(bool on);
    void setDelayQuality(const QString& text);
    // Removes the ring file a crashed run left at the buffer path, off this thread; a ring a
    // running buffer holds stays. At start and whenever the delay is switched on.
    void removeLeftRing() const;

    // Where the delay buffer keeps what does not fit in memory.
    QString bufferPath() const;

    void CheckBoxDelayClick();
    void numericDelayQualityChange();
    void RgDelayPreviewClick();
    void TimerDelayTimer();
    void trackBarSeekChange();

    void panelPreviewRecDblClick();
    void panelPreviewPlayDblClick();
    // Esc anywhere in the window: both previews leave full screen.
    void leaveFullScreen();
    void CheckBoxARClick();
    void CheckBoxARPlayClick();
    void CheckBoxDeinterlaceClick();
    void CheckBoxDeinterlacePlayClick();
    void ChKWavePlayClick();
    void checkBoxVideoClick();
    void checkBoxVideoPlayClick();
    void checkBoxOutputClick();
    void RGDeviceInputClick();

  signals:
    // A text for the window's status bar.
    void statusText(const QString& text);

  private:
    // Once per switching on: the buffer cannot grow any more, or holds all it may.
    void reportBuffer(IMProps& live);
    // The output's warning; the box stays checked and is disabled.
    void outputFailed(const QString& reason);
    // Tick of the output's watch: a renderer that failed after its start.
    void watchOutput();
    IMProps& liveProps() const;
    IMProps& playerPreviewProps() const;
    IMPreview& livePreview() const;
    IMPreview& playerPreview() const;
    void buildDelay(QGroupBox* group);
    void buildLivePreview(QGroupBox* group);
    void buildPlayer(QGroupBox* group);

    PanelContext ctx_;

    QGroupBox* GBRecSettings = nullptr;
    QCheckBox* CheckBoxDelay = nullptr;
    SpinEdit* numericDelayQuality = nullptr;
    QGroupBox* RgDelayPreview = nullptr;
    QButtonGroup* delayPreviewItems_ = nullptr;
    QSlider* trackBarSeek = nullptr;
    QLabel* TempoAtualRec = nullptr;
    QLabel* LblStartDelay = nullptr;
    QLabel* LbLDelayAtual = nullptr;
    QCheckBox* CheckBoxAR = nullptr;
    QCheckBox* CheckBoxDeinterlace = nullptr;
    QCheckBox* checkBoxVideo = nullptr;
    QCheckBox* checkBoxAudio = nullptr;

    QGroupBox* GBPlayerSettings = nullptr;
    QCheckBox* CheckBoxARPlay = nullptr;
    QCheckBox* CheckBoxDeinterlacePlay = nullptr;
    QCheckBox* checkBoxVideoPlay = nullptr;
    QCheckBox* checkBoxAudioPlay = nullptr;
    QCheckBox* ChKWavePlay = nullptr;
    QCheckBox* checkBoxOutput = nullptr;
    QComboBox* ComboBoxRenderer = nullptr;
    QGroupBox* RGDeviceInput = nullptr;
    QButtonGroup* deviceInputItems_ = nullptr;

    QTimer* TimerDelay = nullptr;
    QTimer* TimerOutput = nullptr;
    bool bufferErrorShown_ = false;
    bool bufferFullShown_ = false;
};

} // namespace zj8
