#pragma once

#include "setup/stationstate.h"
#include "ui/prompts.h"

#include <QDialog>
#include <QHash>
#include <QStringList>

#include <array>
#include <utility>

class QCheckBox;
class QComboBox;
class QLineEdit;
class QPushButton;
class QTabWidget;
class QWidget;

namespace zj8 {

class SpinEdit;
class TDM;

// The station's setup dialog: capture devices, input lines and formats ("Devices"), the
// recording format, codecs and bitrates ("Codecs"), and the catalogue, folders and FTP
// accounts ("Dados"). Made once per run by the main window and shown modally; every choice
// acts on the main window's engine objects at once, and each tab's "Salvar" stores what
// the tab shows in the settings. `dm` may be null (no catalogue module): the catalogue
// buttons then report that the catalogue cannot be reached.
class TFrmSetup : public QDialog {
    Q_OBJECT
  public:
    TFrmSetup(StationState& state, Prompts& prompts, TDM* dm, QWidget* parent = nullptr);
    ~TFrmSetup() override;

    // ---- creation and showing ----
    void FormCreate();
    void FormShow();

    // ---- "Devices" ----
    void FillVideoDeviceList();
    void FillVideoInputLines();
    void FillVideoFormats();
    void FillAudioDeviceList();
    void FillAudioInputLines();
    void FillAudioFormats();
    void FillVideoFormatsOUT();
    void FillAudioFormatsOUT();
    void comboBoxVideoChange();
    void comboBoxVLChange();
    void comboBoxVFChange();
    void comboBoxAudioChange();
    void comboBoxALChange();
    void comboBoxAFChange();
    void comboBoxVFOUTChange();
    void comboBoxAFOUTChange();
    void buttonVPrClick();
    void buttonVFPrClick();
    void buttonAPrClick();
    void buttonAFPrClick();
    void buttonInitClick();
    void buttonCloseClick();
    void checkBoxVideoClick();
    void checkBoxAudioClick();
    void TbDevicesShow();
    void TbDevicesHide();
    void BtSaveConfigClick();

    // ---- "Codecs" ----
    void TsCodecsShow();
    void TsCodecsHide();
    void formatsChange();
    void videocodecChange();
    void audiocodecChange();
    void BTFormatPropsClick();
    void BTVideoCodecPropsClick();
    void BtAudioCodecPropsClick();
    void BtSaveCodecClick();

    // ---- "Dados" ----
    void BtSalvarClick();
    void btdadosClick();
    void BtIngestClick();
    void BtStorageClick();

  protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

  private:
    void buildDevicesTab(QWidget* page);
    void buildCodecsTab(QWidget* page);
    void buildDadosTab(QWidget* page);
    void tabShown(QWidget* page);
    void tabHidden(QWidget* page);

    // One device category into `list`: the guard, the entries and the current name.
    void fillDeviceList(QComboBox* list, const char* category);
    // A device handler's engine step under its warning text.
    template <typename Step> void deviceStep(const QString& warning, Step&& step);
    void showDeviceSettings(const char* category, const char* pageType);
    void showWriterProps(const char* type);
    void codecChange(QComboBox* list, SpinEdit* bitrate, const char* type, QString& bitrateValue);
    void fillCodecList(QComboBox* list, const char* type);
    // The folder a folder button starts at: `current`, else the station's own fallback,
    // created when missing.
    QString startFolder(const QString& current, const QString& fallback) const;
    void rewriteMediaTypes(const QString& folder);
    // The "Dados" settings and their texts, in the order they are read and written.
    std::array<std::pair<const char*, QLineEdit*>, 12> dadosValues() const;
    // A password's edit shows what memory holds of it, or why it cannot show it.
    void showPassword(const QString& name, QLineEdit* edit);
    void passwordAnswered(const QString& name);
    void passwordWritten(const QString& name, const QString& error);
    // The account a password belongs to, as its tab names it.
    QString accountOf(const QString& name) const;

    QHash<QString, QString> passwordShown_; // what each password edit last showed
    QStringList passwordsSaving_;           // written by "Salvar", not yet stored
    QStringList accountsNotSaved_;
    QString notSavedReason_; // the store's word on the last password it refused

    StationState& state_;
    Prompts& prompts_;
    TDM* dm_;
    QWidget* shownTab_ = nullptr; // the page whose show handler ran last

    // Components; tests reach them by these names as object names.
    QTabWidget* TsDevice;
    QWidget* TsDados;
    QWidget* TbDevices;
    QWidget* TsCodecs;

    QComboBox* comboBoxVideo;
    QComboBox* comboBoxVL;
    QComboBox* comboBoxVF;
    QComboBox* comboBoxAudio;
    QComboBox* comboBoxAL;
    QComboBox* comboBoxAF;
    QComboBox* comboBoxVFOUT;
    QComboBox* comboBoxAFOUT;
    QPushButton* buttonVPr;
    QPushButton* buttonVFPr;
    QPushButton* buttonAPr;
    QPushButton* buttonAFPr;
    QPushButton* buttonInit;
    QPushButton* buttonClose;
    QPushButton* BtSaveConfig;
    QCheckBox* checkBoxVideo;
    QCheckBox* checkBoxAudio;

    QComboBox* formats;
    QComboBox* videocodec;
    QComboBox* audiocodec;
    QPushButton* BTFormatProps;
    QPushButton* BTVideoCodecProps;
    QPushButton* BtAudioCodecProps;
    QLineEdit* EdParCodec;
    SpinEdit* EdVideoBitRate;
    SpinEdit* EdAudioBitRate;
    QComboBox* ComboExt;
    QPushButton* BtSaveCodec;

    QLineEdit* EdBanco;
    QLineEdit* EdStorage;
    QLineEdit* EdIngest;
    QPushButton* btdados;
    QPushButton* BtStorage;
    QPushButton* BtIngest;
    QTabWidget* PageControl1;
    QLineEdit* EdServer1;
    QLineEdit* EdLogin1;
    QLineEdit* EdPass1;
    QLineEdit* EdServer2;
    QLineEdit* Edlogin2;
    QLineEdit* Edpass2;
    QLineEdit* EdServer3;
    QLineEdit* EdLogin3;
    QLineEdit* EdPass3;
    QPushButton* BtSalvar;
};

// The parts of a comma list: commas and blanks separate items, a part in double quotes is
// one item (a doubled quote inside stands for one quote).
QStringList splitCommaText(const QString& text);

} // namespace zj8
