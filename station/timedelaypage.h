#pragma once

#include "panelcontext.h"

#include <QObject>
#include <QStringList>

class QCheckBox;
class QComboBox;
class QGroupBox;
class QTimer;
class QWidget;

namespace zj8 {

class SpinEdit;

// The "Time Delay" page: the time delay of the live source and its quality on the left;
// the preview settings of the live source ("Rec Settings") and of the player, with the
// output to a video board ("Player Settings"), on the right.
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

    void TimerDelayTimer();
    void numericDelayQualityChange();
    void checkBoxVideoClick();
    void checkBoxVideoPlayClick();

  private:
    PanelContext ctx_;

    QCheckBox* CheckBoxDelay = nullptr;
    SpinEdit* numericDelayQuality = nullptr;
    QGroupBox* GBRecSettings = nullptr;
    QCheckBox* checkBoxAudio = nullptr;
    QGroupBox* GBPlayerSettings = nullptr;
    QCheckBox* checkBoxAudioPlay = nullptr;
    QCheckBox* checkBoxOutput = nullptr;
    QComboBox* ComboBoxRenderer = nullptr;
    QTimer* TimerDelay = nullptr;
};

} // namespace zj8
