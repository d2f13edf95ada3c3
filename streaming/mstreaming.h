#pragma once

#include "engine/engine.h"

#include <QElapsedTimer>
#include <QFrame>

#include <memory>

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QTimer;

namespace zj8 {

class Prompts;
class UpDown;

// The streaming frame: sends the source handed to it to a network address through a writer
// of its own, with the writer's network formats, codecs, bitrates and picture size, start
// and stop, automatic reconnection every ten seconds, and settings saved under a prefix.
// Everything runs on the GUI thread, and nothing waits for the network: the writer opens
// and closes its peer on threads of its own, and `EdStatus` follows its state as it moves
// ("CONECTANDO" while it opens its target).
//
// The handlers are public so that the window and tests can run them as the controls do; a
// failure in one throws. The controls run them guarded: a failure is reported through
// `prompts`, one box at a time, and ends the action. A failure of the reconnection timer
// goes to `EdStatus` and `statusText`, and to a box once until the stream runs again.
class TMStreamer : public QFrame {
    Q_OBJECT
  public:
    TMStreamer(std::shared_ptr<Engine> engine, Prompts* prompts, QWidget* parent = nullptr);
    ~TMStreamer() override;

    // Hands the frame a source (may be empty) and the name that prefixes its settings. The
    // writer the frame held until now is stopped and let go; a new one takes its place.
    // Failures while making the writer or listing its formats are dropped; a failure of the
    // settings load reaches the caller.
    void SetControlledObject(const std::shared_ptr<IMPlaylist>& Obj, const QString& PlayListName);

    // The writer whose state the status field shows; empty before the first writer.
    std::shared_ptr<IMObject> writerObject() const { return myObject; }

    // The bitrate value the video-codec rule writes for a bitrate list's text.
    static QString videoBitrateValue(const QString& itemText);
    // The picture height for a width at aspect position 0 ("16:9") or 1 ("4:3").
    static int pictureHeight(int width, int aspectPosition);

    // ---- format, codecs and picture size ----
    void formatsChange();
    void videocodecChange();
    void audiocodecChange();
    void EdXChange();
    void formatsClick();
    void videocodecClick();
    void audiocodecClick();
    void CBVideoBitRateClick();
    void CBAudioBitRateClick();
    void BTFormatPropsClick();
    void BTVideoCodecPropsClick();
    void BTAudioCodecPropsClick();

    // ---- control, reconnection and settings ----
    void BtStreamingClick();
    void TimerStreamingTimer();
    void ChkAutoClick();
    void EdStreamUrlDblClick();
    void ChkAutenticaClick();
    void BtSaveConfigClick();
    void BtLoadConfigClick();

  signals:
    // A line for the window's status bar: why the stream stopped or could not start.
    void statusText(const QString& text);

  private:
    void createControls();
    void connectControls();
    void showProps(const std::string& type);
    void showState();
    QString stateWord();
    bool picturesFlow();
    void warn(const QString& text);
    void reconnectFailed(const QString& reason);
    void closeWriter(const std::shared_ptr<IMWriter>& writer,
                     const std::shared_ptr<IMObject>& object);
    void setAspect(int position);
    void loadSettings();
    QString setting(const QString& key, const QString& fallback = QString()) const;
    void storeSetting(const QString& key, const QString& value) const;
    bool secretKnown(const QString& key) const;
    void secretAnswered(const QString& name);
    std::function<void()> guarded(void (TMStreamer::*handler)());

    std::shared_ptr<Engine> engine_;
    Prompts* prompts_;

    QComboBox* formats = nullptr;
    QComboBox* videocodec = nullptr;
    QComboBox* audiocodec = nullptr;
    QPushButton* BTFormatProps = nullptr;
    QPushButton* BTVideoCodecProps = nullptr;
    QPushButton* BTAudioCodecProps = nullptr;
    QPlainTextEdit* MemoConfig = nullptr;
    QLineEdit* EdStreamUrl = nullptr;
    QComboBox* CBVideoBitRate = nullptr;
    QComboBox* CBAudioBitRate = nullptr;
    QButtonGroup* RgAspecto = nullptr;
    QLineEdit* EdX = nullptr;
    UpDown* UpDownX = nullptr;
    QLineEdit* EdY = nullptr;
    QCheckBox* ChkAutentica = nullptr;
    QLineEdit* EdUsuario = nullptr;
    QLineEdit* EdSenha = nullptr;
    QPushButton* BtStreaming = nullptr;
    QPushButton* BtSaveConfig = nullptr;
    QPushButton* BtLoadConfig = nullptr;
    QLineEdit* EdStatus = nullptr;
    QCheckBox* ChkAuto = nullptr;
    QTimer* TimerStreaming = nullptr;
    QTimer* statePoll_ = nullptr; // follows the writer's state while it is not closed

    std::shared_ptr<IMConfig> myConfig;
    std::shared_ptr<IMWriter> myWriter;
    std::shared_ptr<IMObject> myObject;
    std::shared_ptr<IMPlaylist> m_objPlaylist;
    QString m_PlayListName;
    int touched_ = 0; // set by the operator's first click on one of the five lists
    // A load showed these edits without the password the credential store had not given:
    // it is filled in when the store answers, and not saved over unless retyped.
    bool urlPasswordAwaited_ = false;
    QString urlShownWithoutPassword_;
    bool senhaAwaited_ = false;
    bool warningOpen_ = false;
    QString reconnectFailure_; // said once in a box until the stream runs again
    int shownState_ = eMS_Closed;
    qint64 lastFrames_ = -1;
    QElapsedTimer framesMoved_;
};

} // namespace zj8
