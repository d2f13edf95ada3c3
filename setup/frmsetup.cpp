/*
 * Builds the station's modal setup dialog with three tabs: file locations and FTP accounts
 * ("Dados"), live capture devices and formats ("Devices"), and the writer's format and codecs
 * ("Codecs"). The constructor lays out the widgets, wires each control to a member handler through
 * runHandler, and runs FormCreate to fill the lists from the engine objects held in the shared
 * StationState. Showing the dialog reloads the "Dados" values and runs the current tab's show
 * handler; switching tabs runs the old tab's hide handler, then the new tab's show handler. A
 * tab's "Tag" property is 1 only while its saved positions are loaded, and the save and codec
 * handlers check it before acting. Plain settings pass through ler and grava, passwords through
 * SecretStore, whose later answers arrive in passwordAnswered and passwordWritten.
 */
#include "frmsetup.h"

#include "catalogue/datamodule.h"
#include "catalogue/forms/handlerguard.h"
#include "catalogue/funcoes.h"
#include "catalogue/mediatypes.h"
#include "catalogue/secretstore.h"
#include "catalogue/settingsstore.h"
#include "engine/engine.h"
#include "setup/frmattributes.h"
#include "ui/spinedit.h"

#include <QAbstractItemView>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QGroupBox>
#include <QHideEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QShowEvent>
#include <QSqlError>
#include <QTabWidget>

#include <functional>
#include <string>

namespace zj8 {

namespace {

QString fromStd(const std::string& s) {
    return QString::fromStdString(s);
}

// Reads one setting by passing the "ler" mode to leGravaRegistro; `fallback` goes as the value
// argument, an empty string when omitted.
QString ler(const QString& name, const QString& fallback = QString()) {
    return leGravaRegistro(QStringLiteral("ler"), name, fallback);
}

// Writes one setting through the "gravar" mode of the same call; its result is discarded.
void grava(const QString& name, const QString& value) {
    leGravaRegistro(QStringLiteral("gravar"), name, value);
}

// The shown flag a tab carries while it is visible.
int tagOf(const QWidget* page) {
    // A page whose Tag was never set reads as 0, because an invalid QVariant converts to 0.
    return page->property("Tag").toInt();
}

void setTagOf(QWidget* page, int tag) {
    page->setProperty("Tag", tag);
}

// A position read back from the settings: a position outside the list shows no entry.
void setPosition(QComboBox* list, int position) {
    // Example: position 3 in a list of three entries selects nothing (-1), as does any negative
    // position.
    list->setCurrentIndex(position >= 0 && position < list->count() ? position : -1);
}

// Fills `list` with `count` names and selects the first entry equal to the engine's
// current name, else entry 0. An empty list is disabled.
void fillNamed(QComboBox* list, int count, const std::function<std::string(int)>& nameAt,
               const std::function<std::string()>& current) {
    list->clear();
    // A zero or negative count leaves the list cleared and disabled, with no selection.
    if (count <= 0) {
        list->setEnabled(false);
        return;
    }
    list->setEnabled(true);
    for (int i = 0; i < count; ++i)
        list->addItem(fromStd(nameAt(i)));
    // Entry 0 is chosen before the lookup, so a current name that is empty or absent from the list
    // still leaves a selection.
    list->setCurrentIndex(0);
    // Only `current` is guarded: an exception from it falls back to entry 0, while one from
    // `nameAt` reaches the caller.
    try {
        const QString name = fromStd(current());
        if (!name.isEmpty()) {
            // The match is exact and case sensitive, so "HD" and "hd" count as different names.
            const int found = list->findText(name, Qt::MatchExactly | Qt::MatchCaseSensitive);
            if (found >= 0)
                list->setCurrentIndex(found);
        }
    } catch (const std::exception&) {
        list->setCurrentIndex(0);
    }
}

QLabel* label(const QString& text, QWidget* parent, const QRect& geometry) {
    auto* l = new QLabel(text, parent);
    l->setGeometry(geometry);
    return l;
}

QComboBox* pickList(const QString& name, QWidget* parent, const QRect& geometry) {
    auto* combo = new QComboBox(parent);
    combo->setObjectName(name);
    combo->setGeometry(geometry);
    // Not editable, so the operator can only pick a listed entry.
    combo->setEditable(false);
    return combo;
}

QPushButton* button(const QString& name, const QString& caption, QWidget* parent,
                    const QRect& geometry) {
    auto* b = new QPushButton(caption, parent);
    b->setObjectName(name);
    b->setGeometry(geometry);
    // Without this, a focused button in a QDialog becomes the default one and Enter in any box
    // would press it.
    b->setAutoDefault(false);
    return b;
}

QLineEdit* edit(const QString& name, QWidget* parent, const QRect& geometry) {
    auto* e = new QLineEdit(parent);
    e->setObjectName(name);
    e->setGeometry(geometry);
    return e;
}

QWidget* page(QTabWidget* tabs, const QString& name, const QString& caption) {
    auto* p = new QWidget(tabs);
    p->setObjectName(name);
    // The tab widget owns the page and shows it under `caption`.
    tabs->addTab(p, caption);
    return p;
}

bool folderExists(const QString& path) {
    // An empty path counts as no folder.
    return !path.isEmpty() && QFileInfo(path).isDir();
}

// File name that btdadosClick proposes beside the executable.
const QString kDatabaseFile = QStringLiteral("orvane.mdb");

} // namespace

// Splits on commas and runs of blanks; a part in double quotes keeps its commas and blanks, and a
// doubled quote inside it stands for one quote. Example: `avi, "my ext", "a""b"` gives avi, my ext
// and a"b.
QStringList splitCommaText(const QString& text) {
    QStringList parts;
    qsizetype i = 0;
    const qsizetype n = text.size();
    // A comma and any blank both separate, so "mp4 mov" and "mp4,mov" split alike.
    const auto separator = [](QChar c) { return c == QLatin1Char(',') || c.isSpace(); };
    while (i < n) {
        while (i < n && separator(text[i]))
            ++i;
        // Trailing separators add no empty part.
        if (i >= n)
            break;
        QString part;
        // Only a quote that opens a part starts quoted mode; in `a"b` the quote is kept as an
        // ordinary character.
        if (text[i] == QLatin1Char('"')) {
            ++i;
            while (i < n) {
                if (text[i] == QLatin1Char('"')) {
                    // A doubled quote adds one quote and stays inside the part.
                    if (i + 1 < n && text[i + 1] == QLatin1Char('"')) {
                        part += QLatin1Char('"');
                        i += 2;
                        continue;
                    }
                    // A single quote closes the part; what follows it up to a separator starts a
                    // new part, so `"ab"cd` gives ab and cd.
                    ++i;
                    break;
                }
                // A quote that is never closed takes the rest of the text.
                part += text[i++];
            }
        } else {
            while (i < n && !separator(text[i]))
                part += text[i++];
        }
        // A quoted empty text `""` still adds an empty part.
        parts << part;
    }
    return parts;
}

TFrmSetup::TFrmSetup(StationState& state, Prompts& prompts, TDM* dm, QWidget* parent)
    : QDialog(parent), state_(state), prompts_(prompts), dm_(dm) {
    setObjectName(QStringLiteral("FrmSetup"));
    setWindowTitle(QStringLiteral("Setup do sistema Zoravel-J8"));
    setModal(true);
    // The fixed size matches the tab widget's geometry below, so the tabs fill the whole dialog.
    setFixedSize(668, 467);
    // The strip beside the tabs shows the dialog itself: the same dark as the station's.
    setStyleSheet(QStringLiteral("QDialog#FrmSetup { background: #15171b; }"));

    TsDevice = new QTabWidget(this);
    TsDevice->setObjectName(QStringLiteral("TsDevice"));
    TsDevice->setGeometry(0, 0, 668, 467);
    TsDados = page(TsDevice, QStringLiteral("TsDados"), QStringLiteral("Dados"));
    TbDevices = page(TsDevice, QStringLiteral("TbDevices"), QStringLiteral("Devices"));
    TsCodecs = page(TsDevice, QStringLiteral("TsCodecs"), QStringLiteral("Codecs"));
    // Both tags start at 0, so the save handlers write no positions until the tab has been shown.
    setTagOf(TbDevices, 0);
    setTagOf(TsCodecs, 0);
    buildDadosTab(TsDados);
    buildDevicesTab(TbDevices);
    buildCodecsTab(TsCodecs);
    // Done before the connection below, so no tab handler runs while the dialog is being built.
    TsDevice->setCurrentWidget(TsDados);
    connect(TsDevice, &QTabWidget::currentChanged, this, [this](int index) {
        // A tab change while hidden runs nothing; showEvent handles the visible tab when the
        // dialog appears.
        if (!isVisible())
            return;
        // The old tab is hidden before the new one is shown; shownTab_ may be null, in which case
        // only the new show runs.
        tabHidden(shownTab_);
        tabShown(TsDevice->widget(index));
    });

    SecretStore& secrets = SecretStore::instance();
    // Connected before FormCreate and FormShow, so no answer from the store arrives unheard.
    connect(&secrets, &SecretStore::answered, this, &TFrmSetup::passwordAnswered);
    connect(&secrets, &SecretStore::writeFinished, this, &TFrmSetup::passwordWritten);

    // FormCreate runs under runHandler like every handler here, so an exception from the engine is
    // reported through prompts_ instead of leaving the constructor.
    runHandler(prompts_, [this] { FormCreate(); });
}

TFrmSetup::~TFrmSetup() = default;

// ---- layout ---------------------------------------------------------------------------

void TFrmSetup::buildDevicesTab(QWidget* tab) {
    auto* video = new QGroupBox(QStringLiteral("Video device IN"), tab);
    video->setGeometry(8, 8, 318, 126);
    auto* audio = new QGroupBox(QStringLiteral("Audio device IN"), tab);
    audio->setGeometry(334, 8, 318, 126);
    // Builds the three rows of one input group and hands the new widgets back through the
    // reference parameters.
    const auto deviceRows = [](QGroupBox* group, const QString& prefix, QComboBox*& device,
                               QComboBox*& line, QComboBox*& format, QPushButton*& deviceProps,
                               QPushButton*& formatProps, const QString& deviceName,
                               const QString& lineName, const QString& formatName,
                               const QString& devicePropsName, const QString& formatPropsName) {
        label(prefix, group, {10, 26, 48, 23});
        device = pickList(deviceName, group, {60, 26, 190, 23});
        deviceProps = button(devicePropsName, QStringLiteral("Props"), group, {256, 25, 54, 25});
        label(QStringLiteral("Line:"), group, {10, 58, 48, 23});
        line = pickList(lineName, group, {60, 58, 190, 23});
        label(QStringLiteral("Format:"), group, {10, 90, 48, 23});
        format = pickList(formatName, group, {60, 90, 190, 23});
        formatProps = button(formatPropsName, QStringLiteral("Props"), group, {256, 89, 54, 25});
    };
    deviceRows(video, QStringLiteral("Video:"), comboBoxVideo, comboBoxVL, comboBoxVF, buttonVPr,
               buttonVFPr, QStringLiteral("comboBoxVideo"), QStringLiteral("comboBoxVL"),
               QStringLiteral("comboBoxVF"), QStringLiteral("buttonVPr"),
               QStringLiteral("buttonVFPr"));
    deviceRows(audio, QStringLiteral("Audio:"), comboBoxAudio, comboBoxAL, comboBoxAF, buttonAPr,
               buttonAFPr, QStringLiteral("comboBoxAudio"), QStringLiteral("comboBoxAL"),
               QStringLiteral("comboBoxAF"), QStringLiteral("buttonAPr"),
               QStringLiteral("buttonAFPr"));

    auto* out = new QGroupBox(QStringLiteral("OutPut Device format"), tab);
    out->setGeometry(8, 142, 644, 62);
    label(QStringLiteral("Video:"), out, {10, 26, 48, 23});
    comboBoxVFOUT = pickList(QStringLiteral("comboBoxVFOUT"), out, {60, 26, 250, 23});
    label(QStringLiteral("Audio:"), out, {336, 26, 48, 23});
    comboBoxAFOUT = pickList(QStringLiteral("comboBoxAFOUT"), out, {386, 26, 250, 23});

    buttonInit =
        button(QStringLiteral("buttonInit"), QStringLiteral("Init"), tab, {8, 216, 90, 28});
    buttonClose =
        button(QStringLiteral("buttonClose"), QStringLiteral("Close"), tab, {106, 216, 90, 28});
    BtSaveConfig =
        button(QStringLiteral("BtSaveConfig"), QStringLiteral("Salvar"), tab, {204, 216, 90, 28});
    checkBoxVideo = new QCheckBox(QStringLiteral("Video Preview"), tab);
    checkBoxVideo->setObjectName(QStringLiteral("checkBoxVideo"));
    checkBoxVideo->setGeometry(320, 220, 120, 22);
    // Video preview starts checked and audio unchecked; neither state reaches the engine until one
    // of the boxes is clicked.
    checkBoxVideo->setChecked(true);
    checkBoxAudio = new QCheckBox(QStringLiteral("Audio Preview"), tab);
    checkBoxAudio->setObjectName(QStringLiteral("checkBoxAudio"));
    checkBoxAudio->setGeometry(450, 220, 120, 22);
    checkBoxAudio->setChecked(false);

    // Only the operator's pick runs a list's handler; a guarded handler reports what it
    // does not catch itself.
    const auto bind = [this](QComboBox* list, void (TFrmSetup::*handler)()) {
        connect(list, &QComboBox::activated, this,
                [this, handler] { runHandler(prompts_, [this, handler] { (this->*handler)(); }); });
    };
    bind(comboBoxVideo, &TFrmSetup::comboBoxVideoChange);
    bind(comboBoxVL, &TFrmSetup::comboBoxVLChange);
    bind(comboBoxVF, &TFrmSetup::comboBoxVFChange);
    bind(comboBoxAudio, &TFrmSetup::comboBoxAudioChange);
    bind(comboBoxAL, &TFrmSetup::comboBoxALChange);
    bind(comboBoxAF, &TFrmSetup::comboBoxAFChange);
    bind(comboBoxVFOUT, &TFrmSetup::comboBoxVFOUTChange);
    bind(comboBoxAFOUT, &TFrmSetup::comboBoxAFOUTChange);
    // Clicks on buttons and check boxes run guarded the same way as the lists above.
    const auto click = [this](QAbstractButton* b, void (TFrmSetup::*handler)()) {
        connect(b, &QAbstractButton::clicked, this,
                [this, handler] { runHandler(prompts_, [this, handler] { (this->*handler)(); }); });
    };
    click(buttonVPr, &TFrmSetup::buttonVPrClick);
    click(buttonVFPr, &TFrmSetup::buttonVFPrClick);
    click(buttonAPr, &TFrmSetup::buttonAPrClick);
    click(buttonAFPr, &TFrmSetup::buttonAFPrClick);
    click(buttonInit, &TFrmSetup::buttonInitClick);
    click(buttonClose, &TFrmSetup::buttonCloseClick);
    click(BtSaveConfig, &TFrmSetup::BtSaveConfigClick);
    // checkBoxVideoClick reads both boxes, so either click applies the full preview state.
    click(checkBoxVideo, &TFrmSetup::checkBoxVideoClick);
    click(checkBoxAudio, &TFrmSetup::checkBoxAudioClick);
}

void TFrmSetup::buildCodecsTab(QWidget* tab) {
    label(QStringLiteral("Formato"), tab, {12, 16, 80, 23});
    formats = pickList(QStringLiteral("formats"), tab, {100, 16, 250, 23});
    BTFormatProps = button(QStringLiteral("BTFormatProps"), QStringLiteral("Show Props"), tab,
                           {360, 15, 100, 25});
    label(QStringLiteral("Video"), tab, {12, 48, 80, 23});
    videocodec = pickList(QStringLiteral("videocodec"), tab, {100, 48, 250, 23});
    BTVideoCodecProps = button(QStringLiteral("BTVideoCodecProps"), QStringLiteral("Show Props"),
                               tab, {360, 47, 100, 25});
    label(QStringLiteral("Audio"), tab, {12, 80, 80, 23});
    audiocodec = pickList(QStringLiteral("audiocodec"), tab, {100, 80, 250, 23});
    BtAudioCodecProps = button(QStringLiteral("BtAudioCodecProps"), QStringLiteral("Show Props"),
                               tab, {360, 79, 100, 25});

    label(QStringLiteral("Parâmetros do Codec "), tab, {12, 116, 200, 20});
    EdParCodec = edit(QStringLiteral("EdParCodec"), tab, {12, 136, 640, 23});

    auto* bitrates = new QGroupBox(QStringLiteral("Audio e video Bitrate (kbps)"), tab);
    bitrates->setGeometry(12, 172, 300, 92);
    // Builds one labelled SpinEdit inside the bitrate group with the given range, step and start
    // value.
    const auto bitrate = [bitrates](const QString& name, const QString& caption, int y, int min,
                                    int max, int step, int initial) {
        label(caption, bitrates, {12, y, 50, 23});
        auto* spin = new SpinEdit(bitrates);
        spin->setObjectName(name);
        spin->setGeometry(70, y, 110, 23);
        spin->setRange(min, max);
        spin->setSingleStep(step);
        spin->setGroupSeparatorShown(false);
        spin->setValue(initial);
        // A bitrate outside the arrows' range goes to the engine as typed.
        spin->setDigitsAsTyped();
        return spin;
    };
    // Video: 256 to 35000 in steps of 256, starting at 2000; audio: 10 to 128 in steps of 8,
    // starting at 64.
    EdVideoBitRate = bitrate(QStringLiteral("EdVideoBitRate"), QStringLiteral("Video"), 26, 256,
                             35000, 256, 2000);
    EdAudioBitRate =
        bitrate(QStringLiteral("EdAudioBitRate"), QStringLiteral("Audio"), 58, 10, 128, 8, 64);

    label(QStringLiteral("Extensão"), tab, {330, 198, 70, 23});
    ComboExt = new QComboBox(tab);
    ComboExt->setObjectName(QStringLiteral("ComboExt"));
    ComboExt->setGeometry(400, 198, 120, 23);
    // Editable with NoInsert, so a typed extension is kept as edit text without being added to the
    // list.
    ComboExt->setEditable(true);
    ComboExt->setInsertPolicy(QComboBox::NoInsert);

    BtSaveCodec =
        button(QStringLiteral("BtSaveCodec"), QStringLiteral("Salvar"), tab, {560, 380, 92, 28});

    const auto guard = [this](void (TFrmSetup::*handler)()) {
        return [this, handler] { runHandler(prompts_, [this, handler] { (this->*handler)(); }); };
    };
    connect(formats, &QComboBox::activated, this, guard(&TFrmSetup::formatsChange));
    connect(videocodec, &QComboBox::activated, this, guard(&TFrmSetup::videocodecChange));
    connect(audiocodec, &QComboBox::activated, this, guard(&TFrmSetup::audiocodecChange));
    // Each change of a bitrate's text applies it to the selected codec, including the change
    // TsCodecsShow makes when it loads the saved value.
    connect(EdVideoBitRate, &SpinEdit::editTextChanged, this, guard(&TFrmSetup::videocodecChange));
    connect(EdAudioBitRate, &SpinEdit::editTextChanged, this, guard(&TFrmSetup::audiocodecChange));
    connect(BTFormatProps, &QPushButton::clicked, this, guard(&TFrmSetup::BTFormatPropsClick));
    connect(BTVideoCodecProps, &QPushButton::clicked, this,
            guard(&TFrmSetup::BTVideoCodecPropsClick));
    connect(BtAudioCodecProps, &QPushButton::clicked, this,
            guard(&TFrmSetup::BtAudioCodecPropsClick));
    connect(BtSaveCodec, &QPushButton::clicked, this, guard(&TFrmSetup::BtSaveCodecClick));
}

void TFrmSetup::buildDadosTab(QWidget* tab) {
    auto* files = new QGroupBox(QStringLiteral("Localização de arquivos"), tab);
    files->setGeometry(8, 8, 644, 132);
    label(QStringLiteral("Banco de dados"), files, {12, 28, 170, 23});
    EdBanco = edit(QStringLiteral("EdBanco"), files, {184, 28, 352, 23});
    btdados = button(QStringLiteral("btdados"), QStringLiteral("Dados"), files, {544, 27, 88, 25});
    label(QStringLiteral("Armazenamento de clipes:"), files, {12, 62, 170, 23});
    EdStorage = edit(QStringLiteral("EdStorage"), files, {184, 62, 352, 23});
    // Storage and ingest folders are set only through their folder buttons; the database box can
    // also be typed into.
    EdStorage->setReadOnly(true);
    BtStorage =
        button(QStringLiteral("BtStorage"), QStringLiteral("Storage"), files, {544, 61, 88, 25});
    label(QStringLiteral("Local de captura:"), files, {12, 96, 170, 23});
    EdIngest = edit(QStringLiteral("EdIngest"), files, {184, 96, 352, 23});
    EdIngest->setReadOnly(true);
    BtIngest =
        button(QStringLiteral("BtIngest"), QStringLiteral("Ingest"), files, {544, 95, 88, 25});

    auto* ftp = new QGroupBox(QStringLiteral("Servidores Ftp"), tab);
    ftp->setGeometry(8, 148, 644, 196);
    PageControl1 = new QTabWidget(ftp);
    PageControl1->setObjectName(QStringLiteral("PageControl1"));
    PageControl1->setGeometry(12, 24, 620, 160);
    // Builds one account page in PageControl1 with server, login and password boxes named after
    // the given object names.
    const auto account = [this](const QString& caption, const QString& server, const QString& login,
                                const QString& pass, QLineEdit*& edServer, QLineEdit*& edLogin,
                                QLineEdit*& edPass) {
        auto* p = new QWidget(PageControl1);
        PageControl1->addTab(p, caption);
        label(QStringLiteral("Server"), p, {12, 16, 50, 23});
        edServer = edit(server, p, {70, 16, 400, 23});
        label(QStringLiteral("Login"), p, {12, 50, 50, 23});
        edLogin = edit(login, p, {70, 50, 250, 23});
        label(QStringLiteral("Pass"), p, {12, 84, 50, 23});
        edPass = edit(pass, p, {70, 84, 250, 23});
        edPass->setEchoMode(QLineEdit::Password);
        edPass->setStyleSheet(QStringLiteral("lineedit-password-character: 42;"));
        // A pasted line break (any control character) would reach the FTP server as a
        // command of its own: such text is refused whole.
        for (QLineEdit* box : {edServer, edLogin, edPass})
            box->setValidator(new QRegularExpressionValidator(
                QRegularExpression(QStringLiteral("[^\\x00-\\x1f]*")), box));
    };
    // The three pages, in this order, give the captions accountOf reports for a failed password.
    account(QStringLiteral("Playout I"), QStringLiteral("EdServer1"), QStringLiteral("EdLogin1"),
            QStringLiteral("EdPass1"), EdServer1, EdLogin1, EdPass1);
    account(QStringLiteral("Playout II"), QStringLiteral("EdServer2"), QStringLiteral("Edlogin2"),
            QStringLiteral("Edpass2"), EdServer2, Edlogin2, Edpass2);
    account(QStringLiteral("Rede"), QStringLiteral("EdServer3"), QStringLiteral("EdLogin3"),
            QStringLiteral("EdPass3"), EdServer3, EdLogin3, EdPass3);

    BtSalvar =
        button(QStringLiteral("BtSalvar"), QStringLiteral("Salvar"), tab, {560, 380, 92, 28});

    const auto guard = [this](void (TFrmSetup::*handler)()) {
        return [this, handler] { runHandler(prompts_, [this, handler] { (this->*handler)(); }); };
    };
    // The "Dados" controls are also guarded, so a failed save or database switch is reported
    // instead of escaping.
    connect(BtSalvar, &QPushButton::clicked, this, guard(&TFrmSetup::BtSalvarClick));
    connect(btdados, &QPushButton::clicked, this, guard(&TFrmSetup::btdadosClick));
    connect(BtIngest, &QPushButton::clicked, this, guard(&TFrmSetup::BtIngestClick));
    connect(BtStorage, &QPushButton::clicked, this, guard(&TFrmSetup::BtStorageClick));
}

// ---- creation and showing -------------------------------------------------------------

void TFrmSetup::FormCreate() {
    // The video handler applies the selected device and refills its lines, formats and the audio
    // device list; the audio list is then filled and applied in turn.
    FillVideoDeviceList();
    comboBoxVideoChange();
    FillAudioDeviceList();
    comboBoxAudioChange();
    // The output lists come from g_PlayFormat, independent of the input device chosen above.
    FillVideoFormatsOUT();
    FillAudioFormatsOUT();

    formats->clear();
    // Without a writer configuration the format list stays empty and no format is set.
    if (const auto config = state_.g_WriterConfig) {
        // Probing selects every format in turn; a saved position that lists nothing puts
        // back the format the writer held, rather than the last one probed.
        const std::string held = config->ConfigGet("format").name;
        const int n = config->ConfigGetCount("format");
        for (int i = 0; i < n; ++i) {
            const std::string name = config->ConfigGetByIndex("format", i);
            bool network = true;
            try {
                const auto set = config->ConfigSet("format", name);
                // A format counts as network when its set is null, its "network" attribute is true
                // or ConfigSet throws; only the others are listed.
                network = !set || set->AttributesBoolGet("network");
            } catch (const std::exception&) {
                network = true;
            }
            if (!network)
                formats->addItem(fromStd(name));
        }
        // The saved position indexes the filtered list, not the engine's. Example: engine formats
        // A (network), B, C give the list B, C, and a saved 1 selects C.
        const int saved = settingNumber(ler(QStringLiteral("formato"), QStringLiteral("0")));
        if (saved >= 0 && saved < formats->count())
            config->ConfigSet("format", formats->itemText(saved).toStdString());
        else if (!held.empty())
            config->ConfigSet("format", held);
    }
    // No format is shown selected until TsCodecsShow restores the saved position.
    formats->setCurrentIndex(-1);

    // Filled after the format is set, so the codec lists are those of that format.
    fillCodecList(videocodec, "format::video");
    fillCodecList(audiocodec, "format::audio");
    for (QComboBox* list : {formats, videocodec, audiocodec})
        list->view()->setMinimumWidth(200);
}

void TFrmSetup::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // Spontaneous shows, as when the window system restores the dialog, reload nothing; only show
    // calls do.
    if (event->spontaneous())
        return;
    // The "Dados" values reload on every show, dropping anything typed and not saved.
    runHandler(prompts_, [this] { FormShow(); });
    tabShown(TsDevice->currentWidget());
}

void TFrmSetup::hideEvent(QHideEvent* event) {
    QDialog::hideEvent(event);
    if (event->spontaneous())
        return;
    // Hiding clears the current tab's Tag, so a later save needs the tab shown again.
    tabHidden(shownTab_);
}

void TFrmSetup::tabShown(QWidget* tab) {
    // Recorded for every tab, including "Dados", which has no show handler, so the next change or
    // hide knows what was shown.
    shownTab_ = tab;
    if (tab == TbDevices)
        runHandler(prompts_, [this] { TbDevicesShow(); });
    else if (tab == TsCodecs)
        runHandler(prompts_, [this] { TsCodecsShow(); });
}

void TFrmSetup::tabHidden(QWidget* tab) {
    // The hide handlers only reset a Tag, so they run without a guard.
    if (tab == TbDevices)
        TbDevicesHide();
    else if (tab == TsCodecs)
        TsCodecsHide();
    shownTab_ = nullptr;
}

// ---- "Devices" ------------------------------------------------------------------------

void TFrmSetup::fillDeviceList(QComboBox* list, const char* category) {
    const auto device = state_.g_LiveDevice;
    // Without a live device the list is left as it was, not even cleared.
    if (!device)
        return;
    // The lambdas capture by reference and are only called during fillNamed.
    fillNamed(
        list, device->DeviceGetCount(0, category),
        [&](int i) { return device->DeviceGetByIndex(0, category, i); },
        [&] { return device->DeviceGet(category); });
}

void TFrmSetup::FillVideoDeviceList() {
    fillDeviceList(comboBoxVideo, "video");
}

void TFrmSetup::FillVideoInputLines() {
    fillDeviceList(comboBoxVL, "video::line-in");
}

void TFrmSetup::FillAudioDeviceList() {
    fillDeviceList(comboBoxAudio, "ext_audio");
}

void TFrmSetup::FillAudioInputLines() {
    fillDeviceList(comboBoxAL, "audio::line-in");
}

void TFrmSetup::FillVideoFormats() {
    const auto format = state_.g_LiveFormat;
    // Input formats are listed only when both a live device and a live format exist.
    if (!state_.g_LiveDevice || !format)
        return;
    fillNamed(
        comboBoxVF, format->FormatVideoGetCount(eMFT_Input),
        [&](int i) {
            // A fresh record for each call, so the engine fills it from scratch.
            M_VID_PROPS props{};
            return format->FormatVideoGetByIndex(eMFT_Input, i, props);
        },
        [&] {
            M_VID_PROPS props{};
            return format->FormatVideoGet(eMFT_Input, props);
        });
}

void TFrmSetup::FillAudioFormats() {
    const auto format = state_.g_LiveFormat;
    if (!state_.g_LiveDevice || !format)
        return;
    fillNamed(
        comboBoxAF, format->FormatAudioGetCount(eMFT_Input),
        [&](int i) {
            M_AUD_PROPS props{};
            return format->FormatAudioGetByIndex(eMFT_Input, i, props);
        },
        [&] {
            M_AUD_PROPS props{};
            return format->FormatAudioGet(eMFT_Input, props);
        });
}

void TFrmSetup::FillVideoFormatsOUT() {
    const auto format = state_.g_PlayFormat;
    if (!format)
        return;
    comboBoxVFOUT->clear();
    const int n = format->FormatVideoGetCount(eMFT_Convert);
    if (n <= 0) {
        comboBoxVFOUT->setEnabled(false);
        return;
    }
    comboBoxVFOUT->setEnabled(true);
    for (int i = 0; i < n; ++i) {
        // A fresh record per entry, so an entry the engine cannot fill never passes for
        // the one before it.
        M_VID_PROPS props{};
        comboBoxVFOUT->addItem(fromStd(format->FormatVideoGetByIndex(eMFT_Convert, i, props)));
        // An entry whose format is eMVF_HD1080_5994i is applied to the engine's conversion format
        // and selected; if several match, the last one ends selected and applied.
        if (props.eVideoFormat == eMVF_HD1080_5994i) {
            format->FormatVideoSet(eMFT_Convert, props);
            comboBoxVFOUT->setCurrentIndex(i);
        } else if (i == 0) {
            comboBoxVFOUT->setCurrentIndex(-1); // the first entry added is not a choice
        }
    }
}

void TFrmSetup::FillAudioFormatsOUT() {
    const auto format = state_.g_PlayFormat;
    if (!format)
        return;
    comboBoxAFOUT->clear();
    const int n = format->FormatAudioGetCount(eMFT_Convert);
    if (n <= 0) {
        comboBoxAFOUT->setEnabled(false);
        return;
    }
    comboBoxAFOUT->setEnabled(true);
    for (int i = 0; i < n; ++i) {
        M_AUD_PROPS props{};
        comboBoxAFOUT->addItem(fromStd(format->FormatAudioGetByIndex(eMFT_Convert, i, props)));
    }
    // No selection unless the engine's current format is found below.
    comboBoxAFOUT->setCurrentIndex(-1);
    try {
        M_AUD_PROPS props{};
        // An empty name keeps no selection, and a name not in the list gives findText's -1, also
        // none; only an exception selects entry 0.
        const QString name = fromStd(format->FormatAudioGet(eMFT_Convert, props));
        if (!name.isEmpty())
            comboBoxAFOUT->setCurrentIndex(
                comboBoxAFOUT->findText(name, Qt::MatchExactly | Qt::MatchCaseSensitive));
    } catch (const std::exception&) {
        comboBoxAFOUT->setCurrentIndex(0);
    }
}

template <typename Step> void TFrmSetup::deviceStep(const QString& warning, Step&& step) {
    // Without a live device the step is skipped and nothing is reported.
    if (!state_.g_LiveDevice)
        return;
    try {
        step(*state_.g_LiveDevice);
    } catch (const std::exception& e) {
        // The engine's message follows the given warning text, read as UTF-8.
        prompts_.warning(warning + QString::fromUtf8(e.what()));
    }
}

void TFrmSetup::comboBoxVideoChange() {
    deviceStep(QStringLiteral("Can't set this device: \r\n"), [this](IMDevice& device) {
        // The device is set before the dependent lists are refilled, so they list the new device's
        // lines and formats.
        device.DeviceSet("video", comboBoxVideo->currentText().toStdString(), "");
        FillVideoInputLines();
        FillVideoFormats();
        FillAudioDeviceList();
    });
}

void TFrmSetup::comboBoxVLChange() {
    deviceStep(QStringLiteral("Can't set this line: \r\n"), [this](IMDevice& device) {
        device.DeviceSet("video::line-in", comboBoxVL->currentText().toStdString(), "");
    });
}

void TFrmSetup::comboBoxVFChange() {
    deviceStep(QStringLiteral("Can't set this format: \r\n"), [this](IMDevice&) {
        // The live device is unused here; deviceStep supplies the null check and the warning.
        const auto format = query<IMFormat>(state_.g_LiveFormat);
        M_VID_PROPS props{};
        // The chosen position fetches its properties again from the engine, and those are what
        // gets applied.
        format->FormatVideoGetByIndex(eMFT_Input, comboBoxVF->currentIndex(), props);
        format->FormatVideoSet(eMFT_Input, props);
    });
}

void TFrmSetup::comboBoxAudioChange() {
    deviceStep(QStringLiteral("Can't set this device: \r\n"), [this](IMDevice& device) {
        device.DeviceSet("ext_audio", comboBoxAudio->currentText().toStdString(), "");
        FillAudioInputLines();
        FillAudioFormats();
    });
}

void TFrmSetup::comboBoxALChange() {
    deviceStep(QStringLiteral("Can't set this line: \r\n"), [this](IMDevice& device) {
        device.DeviceSet("audio::line-in", comboBoxAL->currentText().toStdString(), "");
    });
}

void TFrmSetup::comboBoxAFChange() {
    deviceStep(QStringLiteral("Can't set this format: \r\n"), [this](IMDevice&) {
        const auto format = query<IMFormat>(state_.g_LiveFormat);
        M_AUD_PROPS props{};
        format->FormatAudioGetByIndex(eMFT_Input, comboBoxAF->currentIndex(), props);
        format->FormatAudioSet(eMFT_Input, props);
    });
}

void TFrmSetup::comboBoxVFOUTChange() {
    // Not wrapped in deviceStep: an engine exception reaches runHandler, which reports it.
    const auto format = query<IMFormat>(state_.g_PlayFormat);
    M_VID_PROPS props{};
    format->FormatVideoGetByIndex(eMFT_Convert, comboBoxVFOUT->currentIndex(), props);
    format->FormatVideoSet(eMFT_Convert, props);
}

void TFrmSetup::comboBoxAFOUTChange() {
    const auto format = query<IMFormat>(state_.g_PlayFormat);
    M_AUD_PROPS props{};
    format->FormatAudioGetByIndex(eMFT_Convert, comboBoxAFOUT->currentIndex(), props);
    format->FormatAudioSet(eMFT_Convert, props);
}

void TFrmSetup::showDeviceSettings(const char* category, const char* pageType) {
    // The engine has no pages of its own to show; its settings of the device open in the
    // attribute editor. Nothing here is reported: a device without settings shows an empty one.
    const auto device = state_.g_LiveDevice;
    if (!device)
        return;
    QString caption;
    std::shared_ptr<IMAttributes> settings;
    try {
        // When DeviceShowProps returns true the attribute editor does not open.
        if (device->DeviceShowProps(category, pageType, 0))
            return;
        caption = fromStd(device->DeviceGet(category));
        settings = device->DevicePropsGet(category, pageType);
    } catch (const std::exception&) {
        // Any engine failure here closes nothing and reports nothing.
        return;
    }
    // The editor opens outside the try, so an exception from it reaches runHandler.
    showAttributesEditor(this, caption, settings);
}

void TFrmSetup::buttonVPrClick() {
    showDeviceSettings("video", "device");
}

void TFrmSetup::buttonVFPrClick() {
    showDeviceSettings("video", "stream");
}

void TFrmSetup::buttonAPrClick() {
    showDeviceSettings("ext_audio", "device");
}

void TFrmSetup::buttonAFPrClick() {
    showDeviceSettings("ext_audio", "stream");
}

void TFrmSetup::buttonInitClick() {
    // Starts the live object; Close below ends it.
    query<IMObject>(state_.g_LiveObject)->ObjectStart(nullptr);
}

void TFrmSetup::buttonCloseClick() {
    query<IMObject>(state_.g_LiveObject)->ObjectClose();
}

void TFrmSetup::checkBoxVideoClick() {
    query<IMPreview>(state_.g_LivePreview)
        ->PreviewEnable("", checkBoxAudio->isChecked(), checkBoxVideo->isChecked());
}

void TFrmSetup::checkBoxAudioClick() {
    checkBoxVideoClick(); // each box applies both boxes' states
}

void TFrmSetup::TbDevicesShow() {
    // Tag 1 lets BtSaveConfigClick write the positions.
    setTagOf(TbDevices, 1);
    const std::pair<const char*, QComboBox*> positions[] = {
        {"video_device", comboBoxVideo},     {"video_line", comboBoxVL},
        {"video_format", comboBoxVF},        {"audio_device", comboBoxAudio},
        {"audio_line", comboBoxAL},          {"audio_format", comboBoxAF},
        {"video_format_out", comboBoxVFOUT}, {"audio_format_out", comboBoxAFOUT},
    };
    // setCurrentIndex does not emit activated, so restored positions only select entries and apply
    // nothing to the engine. Example: a saved 2 for a two-entry list selects nothing.
    for (const auto& [name, list] : positions)
        setPosition(list, settingNumber(ler(QLatin1String(name))));
}

void TFrmSetup::TbDevicesHide() {
    setTagOf(TbDevices, 0);
}

void TFrmSetup::BtSaveConfigClick() {
    // Positions are written only while they reflect what was loaded; the engine's own file below
    // is written in any case.
    if (tagOf(TbDevices) == 1) {
        const auto position = [](const QComboBox* list) {
            return QString::number(list->currentIndex());
        };
        grava(QStringLiteral("video_device"), position(comboBoxVideo));
        // Stores the device's name too, empty when none is selected.
        grava(QStringLiteral("dispositivo"),
              comboBoxVideo->currentIndex() >= 0 ? comboBoxVideo->currentText() : QString());
        grava(QStringLiteral("video_line"), position(comboBoxVL));
        grava(QStringLiteral("video_format"), position(comboBoxVF));
        grava(QStringLiteral("audio_device"), position(comboBoxAudio));
        grava(QStringLiteral("audio_line"), position(comboBoxAL));
        grava(QStringLiteral("audio_format"), position(comboBoxAF));
        grava(QStringLiteral("video_format_out"), position(comboBoxVFOUT));
        grava(QStringLiteral("audio_format_out"), position(comboBoxAFOUT));
    }
    // QDir adds the separator, and the native form is what the engine receives.
    const QString file = QDir(state_.g_ExeDir).filePath(QStringLiteral("capture_card.xml"));
    query<IMPersist>(state_.g_LiveObject)
        ->PersistSaveToFile("", QDir::toNativeSeparators(file).toStdString(),
                            "separate-files=true");
}

// ---- "Codecs" -------------------------------------------------------------------------

void TFrmSetup::fillCodecList(QComboBox* list, const char* type) {
    // Cleared even without a writer configuration, so a missing one leaves the list empty.
    list->clear();
    const auto config = state_.g_WriterConfig;
    if (!config)
        return;
    const int n = config->ConfigGetCount(type);
    for (int i = 0; i < n; ++i)
        list->addItem(fromStd(config->ConfigGetByIndex(type, i)));
    // Only the list's selection moves; no codec is applied to the engine here.
    list->setCurrentIndex(n > 0 ? 0 : -1);
}

void TFrmSetup::TsCodecsShow() {
    setTagOf(TsCodecs, 1);
    // "avi" is the extension shown when none was saved.
    ComboExt->setEditText(ler(QStringLiteral("extensao"), QStringLiteral("avi")));
    setPosition(formats, settingNumber(ler(QStringLiteral("formato"), QStringLiteral("0"))));
    setPosition(videocodec, settingNumber(ler(QStringLiteral("video_codec"), QStringLiteral("0"))));
    setPosition(audiocodec, settingNumber(ler(QStringLiteral("audio_codec"), QStringLiteral("0"))));
    // The state is set before the boxes, so codecChange, triggered by setText, reads and writes
    // back the same values.
    state_.g_RecVideoBitRate = ler(QStringLiteral("RecVideoBitRate"), QStringLiteral("20000"));
    state_.g_RecAudioBitRate = ler(QStringLiteral("RecAudioBitRate"), QStringLiteral("64"));
    // Each text that differs from the one shown runs its codec handler.
    EdVideoBitRate->setText(state_.g_RecVideoBitRate);
    EdAudioBitRate->setText(state_.g_RecAudioBitRate);
    state_.g_CodecParams = ler(QStringLiteral("Parametros_Codec"));
    // Set last, so the stored parameter line replaces the one codecChange generated from the
    // engine.
    EdParCodec->setText(state_.g_CodecParams);
}

void TFrmSetup::TsCodecsHide() {
    setTagOf(TsCodecs, 0);
}

void TFrmSetup::formatsChange() {
    const auto config = state_.g_WriterConfig;
    // Ignored until the tab has been shown, so FormCreate and restored positions cannot switch the
    // writer's format.
    if (tagOf(TsCodecs) == 0 || !config)
        return;
    const auto set = config->ConfigSet("format", formats->currentText().toStdString());
    // The codec lists depend on the format and are refilled after ConfigSet.
    fillCodecList(videocodec, "format::video");
    fillCodecList(audiocodec, "format::audio");
    const QString line = fromStd(config->ConfigGetAll());
    // A null set leaves no extensions. Example: "mp4, mov" lists mp4 and mov and selects mp4.
    const QString extensions = set ? fromStd(set->AttributesHave("extensions").value) : QString();
    ComboExt->clear();
    ComboExt->addItems(splitCommaText(extensions));
    if (ComboExt->count() > 0)
        ComboExt->setCurrentIndex(0);
    else
        ComboExt->setEditText(QString());
    // The line is taken after the format is set, so it shows the new format's configuration.
    EdParCodec->setText(line);
}

void TFrmSetup::codecChange(QComboBox* list, SpinEdit* bitrate, const char* type,
                            QString& bitrateValue) {
    const auto config = state_.g_WriterConfig;
    // Nothing is applied while the tab is hidden, no codec is selected or no writer configuration
    // exists.
    if (tagOf(TsCodecs) == 0 || list->currentIndex() < 0 || !config)
        return;
    const auto set = config->ConfigSet(type, list->currentText().toStdString());
    // The typed digits become the station's bitrate even when the set is null.
    bitrateValue = bitrate->digits();
    if (set)
        set->AttributesStringSet("b", (bitrateValue + QLatin1Char('K')).toStdString());
    EdParCodec->setText(fromStd(config->ConfigGetAll()));
}

void TFrmSetup::videocodecChange() {
    codecChange(videocodec, EdVideoBitRate, "format::video", state_.g_RecVideoBitRate);
}

void TFrmSetup::audiocodecChange() {
    codecChange(audiocodec, EdAudioBitRate, "format::audio", state_.g_RecAudioBitRate);
}

void TFrmSetup::showWriterProps(const char* type) {
    const auto config = state_.g_WriterConfig;
    if (!config)
        return;
    const MConfigEntry entry = config->ConfigGet(type);
    showAttributesEditor(this, fromStd(entry.name), entry.attributes);
    // The editor is modal and writes to the engine directly, so the line is refreshed only after
    // it closes.
    EdParCodec->setText(fromStd(config->ConfigGetAll()));
}

void TFrmSetup::BTFormatPropsClick() {
    showWriterProps("format");
}

void TFrmSetup::BTVideoCodecPropsClick() {
    showWriterProps("format::video");
}

void TFrmSetup::BtAudioCodecPropsClick() {
    showWriterProps("format::audio");
}

void TFrmSetup::BtSaveCodecClick() {
    // Saves only while the tab is shown, so every position written was loaded first.
    if (tagOf(TsCodecs) != 1)
        return;
    // Positions are stored as indices; no selection is stored as -1.
    grava(QStringLiteral("formato"), QString::number(formats->currentIndex()));
    grava(QStringLiteral("video_codec"), QString::number(videocodec->currentIndex()));
    grava(QStringLiteral("RecVideoBitRate"), EdVideoBitRate->digits());
    grava(QStringLiteral("audio_codec"), QString::number(audiocodec->currentIndex()));
    grava(QStringLiteral("RecAudioBitRate"), EdAudioBitRate->digits());
    grava(QStringLiteral("Parametros_Codec"), EdParCodec->text());
    grava(QStringLiteral("extensao"), ComboExt->currentText());
    // The parameter line reaches the station's state only here, on save.
    state_.g_CodecParams = EdParCodec->text();
}

// ---- "Dados" --------------------------------------------------------------------------

std::array<std::pair<const char*, QLineEdit*>, 12> TFrmSetup::dadosValues() const {
    // Each setting name is paired with its box; isSecretSetting decides which pairs go through
    // SecretStore instead of ler and grava.
    return {{
        {"server1", EdServer1},
        {"login1", EdLogin1},
        {"pass1", EdPass1},
        {"server2", EdServer2},
        {"login2", Edlogin2},
        {"pass2", Edpass2},
        {"server3", EdServer3},
        {"login3", EdLogin3},
        {"pass3", EdPass3},
        {"database", EdBanco},
        {"storage", EdStorage},
        {"ingest", EdIngest},
    }};
}

void TFrmSetup::FormShow() {
    for (const auto& [name, control] : dadosValues()) {
        // Passwords are never read from the settings file; showPassword asks the credential store.
        if (isSecretSetting(QLatin1String(name)))
            showPassword(QLatin1String(name), control);
        else
            control->setText(ler(QLatin1String(name)));
    }
}

// Shows the store's current answer and records it in passwordShown_, the text later compared to
// find what the operator changed.
void TFrmSetup::showPassword(const QString& name, QLineEdit* edit) {
    const SecretStore::Answer answer = SecretStore::instance().answer(name);
    edit->setText(answer.text);
    // Recorded whatever the state, so a later answer replaces this text only while the box still
    // holds it.
    passwordShown_[name] = answer.text;
    switch (answer.state) {
    case SecretStore::State::Known:
        edit->setPlaceholderText(QString());
        break;
    case SecretStore::State::Reading:
        edit->setPlaceholderText(QStringLiteral("lendo a senha guardada..."));
        break;
    case SecretStore::State::Unreadable:
        edit->setPlaceholderText(QStringLiteral("a senha guardada não pôde ser lida"));
        break;
    }
    // The store's error, if any, is shown as the box's tooltip.
    edit->setToolTip(answer.error);
}

void TFrmSetup::passwordAnswered(const QString& name) {
    // What the operator typed stays until it is saved or the dialog is shown again.
    for (const auto& [setting, control] : dadosValues()) {
        // Only a box still holding the text shown before takes the new answer.
        if (name == QLatin1String(setting) && control->text() == passwordShown_.value(name))
            showPassword(name, control);
    }
}

// Returns the caption of the account page holding the setting's box. Example: "pass2" gives
// "Playout II"; a name not in dadosValues comes back unchanged.
QString TFrmSetup::accountOf(const QString& name) const {
    for (const auto& [setting, control] : dadosValues()) {
        if (name == QLatin1String(setting))
            return PageControl1->tabText(PageControl1->indexOf(control->parentWidget()));
    }
    return name;
}

void TFrmSetup::BtSalvarClick() {
    // Plain values go to the settings file now; passwords reach the credential store
    // later, and only those the operator changed: one that could not be read stays stored.
    SecretStore& secrets = SecretStore::instance();
    QStringList passwords;
    for (const auto& [name, control] : dadosValues()) {
        // Non-secret values are written at once, whether changed or not.
        if (!isSecretSetting(QLatin1String(name))) {
            grava(QLatin1String(name), control->text());
            continue;
        }
        // Every password name is listed for the re-read below, changed or not.
        passwords << QLatin1String(name);
        // Unchanged passwords are not written, so a password the store could not read is not
        // overwritten with an empty box.
        if (control->text() != passwordShown_.value(QLatin1String(name))) {
            passwordsSaving_ << QLatin1String(name);
            secrets.write(QLatin1String(name), control->text());
        }
    }
    // The re-read answers arrive through passwordAnswered and refresh the boxes the operator left
    // alone.
    secrets.read(passwords);
}

void TFrmSetup::passwordWritten(const QString& name, const QString& error) {
    // Ignores names this dialog did not ask to write; removeOne drops one pending entry per
    // answer.
    if (!passwordsSaving_.removeOne(name))
        return;
    if (!error.isEmpty()) {
        accountsNotSaved_ << accountOf(name); // the typed text stays for the next "Salvar"
        notSavedReason_ = error;
    } else {
        for (const auto& [setting, control] : dadosValues()) {
            // On success the box counts as unchanged only when it equals what the store now
            // answers.
            if (name == QLatin1String(setting) &&
                control->text() == SecretStore::instance().answer(name).text)
                passwordShown_[name] = control->text();
        }
    }
    // Reports once every pending write has answered. Example: failures for pass1 and pass3 name
    // "Playout I, Rede", with the last error's text.
    if (passwordsSaving_.isEmpty() && !accountsNotSaved_.isEmpty()) {
        const QString accounts = accountsNotSaved_.join(QStringLiteral(", "));
        accountsNotSaved_.clear();
        prompts_.inform(QStringLiteral("Não foi possível guardar no cofre de credenciais do "
                                       "sistema a senha de: %1.\n%2")
                            .arg(accounts, notSavedReason_));
    }
}

void TFrmSetup::btdadosClick() {
    // What a refused switch leaves as it was: the box, and with it what "Salvar" stores.
    const QString boxBefore = EdBanco->text();
    const QString pathBefore = state_.g_DatabasePath;
    // Joined as text, with no separator added between folder and file name.
    const QString proposed = state_.g_ExeDir + kDatabaseFile;
    const std::optional<QString> chosen = prompts_.openFile(
        QStringLiteral("Banco de dados"), proposed, QStringLiteral("Base de dados|*.mdb"));
    if (chosen) {
        QString path = QFileInfo(*chosen).absoluteFilePath();
        // A chosen name without an extension gets ".mdb": "C:/x/cat" becomes "C:/x/cat.mdb".
        if (QFileInfo(path).suffix().isEmpty())
            path += QStringLiteral(".mdb");
        EdBanco->setText(path);
    } else {
        // Cancelling still proposes and tries the file beside the executable.
        EdBanco->setText(proposed);
    }

    // `switched` marks that the old connection may be gone, deciding below whether to reconnect
    // it.
    bool switched = false;
    QStringList previous;
    // Opens the connection first, then the six datasets that depend on it.
    const auto connectTo = [this](const QStringList& params) {
        dm_->FDConnection1.setParams(params);
        dm_->FDConnection1.open();
        dm_->Sql_Clips.open();
        dm_->sql_tipos.open();
        dm_->sql_clips_pesquisa.open();
        dm_->sql_clientes.open();
        dm_->sql_log.open();
        dm_->sql_usuarios.open();
    };
    try {
        state_.g_DatabasePath = EdBanco->text();
        if (!dm_)
            throw DatabaseError("no catalogue data module");
        // A file that is no catalogue is refused, untouched, before the catalogue connected
        // now is let go.
        if (const QString refused = Connection::refusal(state_.g_DatabasePath);
            !refused.isEmpty())
            throw DatabaseError(refused.toStdString());
        // The old parameters are kept only when a catalogue is connected, so a failure can return
        // to it.
        if (dm_->FDConnection1.connected())
            previous = dm_->FDConnection1.params();
        // Set before connectTo, since a failure inside it may already have left the old catalogue.
        switched = true;
        connectTo({QStringLiteral("Database=") + state_.g_DatabasePath,
                 QStringLiteral("DriverID=SQLite")});
        EdBanco->setText(state_.g_DatabasePath);
    } catch (const std::exception&) {
        prompts_.inform(QStringLiteral(" Não foi possível conectar com o banco ") +
                        state_.g_DatabasePath);
        // The catalogue connected before stays the station's, also for the next start.
        EdBanco->setText(boxBefore);
        state_.g_DatabasePath = pathBefore;
        // A refusal came before the parameters were read, so they are read here to restore the
        // path.
        if (!switched && dm_ && dm_->FDConnection1.connected())
            previous = dm_->FDConnection1.params(); // refused before it was let go
        const QLatin1String database("Database=");
        // Takes the path from the "Database=" parameter: "Database=C:/a/b.mdb" gives "C:/a/b.mdb".
        for (const QString& param : previous) {
            if (param.startsWith(database)) {
                state_.g_DatabasePath = param.mid(database.size());
                EdBanco->setText(state_.g_DatabasePath);
            }
        }
        // Reconnects only if the old catalogue was let go and there was one.
        if (switched && !previous.isEmpty()) {
            try {
                connectTo(previous);
            } catch (const std::exception&) {
                // Gone meanwhile: the station runs without a catalogue, as at a failed start.
            }
        }
        return;
    }
    // Reached only on success; a read-only catalogue is reported to the operator.
    if (dm_->FDConnection1.readOnly())
        prompts_.inform(readOnlyCatalogueText(state_.g_DatabasePath));
}

QString TFrmSetup::startFolder(const QString& current, const QString& fallback) const {
    if (folderExists(current))
        return current;
    // The station's own data folder stands in for a folder at the file system's root,
    // which an operator cannot create.
    QDir().mkpath(fallback);
    return fallback;
}

void TFrmSetup::BtIngestClick() {
    const QString folder =
        startFolder(state_.g_IngestDir, stationStorageFolder() + QStringLiteral("/Ingest"));
    if (const std::optional<QString> chosen =
            prompts_.chooseFolder(QStringLiteral("Local de captura:"), folder))
        EdIngest->setText(*chosen);
}

void TFrmSetup::BtStorageClick() {
    // The start folder is also what the media types get when the operator cancels.
    QString folder = startFolder(state_.g_StorageDir, stationStorageFolder());
    if (const std::optional<QString> chosen =
            prompts_.chooseFolder(QStringLiteral("Armazenamento de clipes:"), folder)) {
        folder = *chosen;
        EdStorage->setText(folder);
    }
    // The media types are rewritten whether or not a folder was chosen.
    try {
        rewriteMediaTypes(folder);
    } catch (const std::exception&) {
        prompts_.inform(QStringLiteral("Não foi possível acessar a base de dados"));
    }
}

void TFrmSetup::rewriteMediaTypes(const QString& folder) {
    if (!dm_)
        throw DatabaseError("no catalogue data module");
    Dataset& tipos = dm_->sql_tipos;
    QSqlDatabase db = dm_->FDConnection1.database();
    // A closed dataset is refused before any change is made.
    if (!tipos.isActive())
        throw DatabaseError("the media types are not open");
    // All six or none: a failure half-way leaves the types as they were.
    if (!db.transaction())
        throw DatabaseError(db.lastError().text().toStdString());
    try {
        // Deletes every row, then appends one per standard type with the chosen folder.
        tipos.first();
        while (!tipos.isEmpty())
            tipos.remove();
        for (const StandardType& type : kStandardTypes) {
            tipos.append();
            dm_->sql_tiposTIPO.setAsString(QLatin1String(type.tipo));
            dm_->sql_tiposDIRETORIO.setAsString(folder);
            dm_->sql_tiposFONT_COLOR.setAsString(QLatin1String(type.fontColor));
            dm_->sql_tiposFONT_BACK_COLOR.setAsString(QLatin1String(type.backColor));
            tipos.post();
        }
        if (!db.commit())
            throw DatabaseError(db.lastError().text().toStdString());
    } catch (...) {
        // An append left half done is cancelled before the rollback.
        if (tipos.isEditing())
            tipos.cancel();
        db.rollback();
        // The rows held in memory follow the table back.
        tipos.close();
        tipos.open();
        // Rethrown so BtStorageClick tells the operator.
        throw;
    }
}

} // namespace zj8
