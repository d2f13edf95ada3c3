/*
 * Configures and runs a network stream writer made by the engine, inside a frame of fixed-position
 * controls. connectControls wraps most handlers in guarded, which turns a std::exception into a
 * single error box. SetControlledObject takes the playlist source, builds a writer, offers only
 * formats that report a network attribute, and loads settings stored under a playlist-name prefix.
 * A change of format, codec, bitrate or width runs formatsChange, then videocodecChange, then
 * audiocodecChange, and each rewrites the config text shown in MemoConfig. BtStreamingClick starts
 * or stops the writer, a 250 ms poll shows its state, and with auto connect on a 10 s timer
 * restarts a writer that has stopped.
 */
#include "mstreaming.h"

#include "catalogue/funcoes.h"
#include "catalogue/secretstore.h"
#include "catalogue/settingsstore.h"
#include "setup/frmattributes.h"
#include "streaming/streamurl.h"
#include "streaming/updown.h"
#include "ui/prompts.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpressionValidator>
#include <QSignalBlocker>
#include <QTimer>
#include <QUrl>

namespace zj8 {

namespace {

// Pictures that stop reaching a running writer for this long: it sends nothing.
constexpr qint64 kStillMs = 1500;
// How often the state word follows a writer that is not closed.
constexpr int kStatePollMs = 250;

// A local server of the usual RTMP layout: application "live", one stream key.
const QString kDefaultStreamUrl = QStringLiteral("rtmp://127.0.0.1:1935/live/zoravelj8");

// Text items for the video list; videoBitrateValue turns the chosen one into the "b" attribute.
const QStringList kVideoBitrates = {
    QStringLiteral("50"),    QStringLiteral("100"),   QStringLiteral("150"),
    QStringLiteral("200"),   QStringLiteral("300"),   QStringLiteral("400"),
    QStringLiteral("500"),   QStringLiteral("750"),   QStringLiteral("1000"),
    QStringLiteral("2000"),  QStringLiteral("3000"),  QStringLiteral("4000"),
    QStringLiteral("5000"),  QStringLiteral("6000"),  QStringLiteral("10000"),
    QStringLiteral("15000"), QStringLiteral("20000"), QStringLiteral("30000"),
    QStringLiteral("50000"), QStringLiteral("75000"), QStringLiteral("10000")};
// audiocodecChange appends 'K', so "128" is stored as "128K".
const QStringList kAudioBitrates = {QStringLiteral("32"),  QStringLiteral("44"),
                                    QStringLiteral("48"),  QStringLiteral("64"),
                                    QStringLiteral("128"), QStringLiteral("256")};

QString fromStd(const std::string& s) {
    return QString::fromStdString(s);
}

// The parameter line: Return belongs to the window, Tab is typed.
class ConfigMemo final : public QPlainTextEdit {
  public:
    using QPlainTextEdit::QPlainTextEdit;

  protected:
    void keyPressEvent(QKeyEvent* event) override {
        if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
            // Ignoring the event passes it on to the parent widgets, so these keys never add a
            // line break to the parameters.
            event->ignore();
            return;
        }
        QPlainTextEdit::keyPressEvent(event);
    }
};

class DoubleClickEdit final : public QLineEdit {
    Q_OBJECT
  public:
    using QLineEdit::QLineEdit;

  signals:
    void doubleClicked();

  protected:
    void mouseDoubleClickEvent(QMouseEvent* event) override {
        // The base handler runs first, so the usual selection on a double click still happens
        // before the signal that EdStreamUrlDblClick listens to.
        QLineEdit::mouseDoubleClickEvent(event);
        emit doubleClicked();
    }
};

// Shows every text in capitals, typed or set.
class UpperCaseValidator final : public QValidator {
  public:
    using QValidator::QValidator;
    State validate(QString& input, int&) const override {
        // The text is rewritten in place and always accepted, so nothing typed is ever refused.
        input = input.toUpper();
        return Acceptable;
    }
};

// A list's selected position set by the program: no handler runs.
void setPosition(QComboBox* list, int position) {
    // Blocks every signal of the list, currentIndexChanged included, so onPick's moved flag stays
    // unset.
    const QSignalBlocker quiet(list);
    list->setCurrentIndex(position);
}

// Refills a list with the names of one option type of the configuration, position 0.
void fillOptions(QComboBox* list, IMConfig& config, const std::string& type) {
    // Without the blocker, clear and each add could emit currentIndexChanged while the list is
    // being rebuilt.
    const QSignalBlocker quiet(list);
    list->clear();
    const int count = config.ConfigGetCount(type);
    for (int i = 0; i < count; ++i)
        list->addItem(fromStd(config.ConfigGetByIndex(type, i)));
    // When the count is zero the list stays empty and keeps no selection.
    list->setCurrentIndex(0);
}

QLabel* label(QWidget* parent, const QString& text, const QRect& geometry) {
    auto* l = new QLabel(text, parent);
    l->setGeometry(geometry);
    return l;
}

// Returns the same pointer with its own type, so callers can keep using members of the derived
// widget.
template <class W> W* named(W* widget, const QString& name, const QRect& geometry) {
    widget->setObjectName(name);
    widget->setGeometry(geometry);
    return widget;
}

QComboBox* dropDownList(QWidget* parent, const QString& name, const QRect& geometry) {
    auto* list = named(new QComboBox(parent), name, geometry);
    list->setEditable(false);
    return list;
}

QPushButton* button(QWidget* parent, const QString& name, const QString& text,
                    const QRect& geometry) {
    return named(new QPushButton(text, parent), name, geometry);
}

} // namespace

TMStreamer::TMStreamer(std::shared_ptr<Engine> engine, Prompts* prompts, QWidget* parent)
    : QFrame(parent), engine_(std::move(engine)), prompts_(prompts) {
    setObjectName(QStringLiteral("MStreamer"));
    createControls();
    connectControls();
}

TMStreamer::~TMStreamer() {
    // Nobody else can stop the stream once the frame is gone.
    closeWriter(myWriter, myObject);
}

void TMStreamer::createControls() {
    // Fixed design size; every child below is placed by an absolute rectangle.
    resize(894, 236);

    label(this, QStringLiteral("Format"), QRect(8, 8, 50, 24));
    formats = dropDownList(this, QStringLiteral("formats"), QRect(60, 8, 280, 24));
    // Stays 0 until the operator picks in any of the five lists; until then videocodecChange and
    // audiocodecChange do nothing, so loading settings does not rewrite codec attributes.
    formats->setProperty("Tag", 0);
    BTFormatProps = button(this, QStringLiteral("BTFormatProps"), QStringLiteral("Props"),
                           QRect(346, 8, 60, 24));
    label(this, QStringLiteral("Video"), QRect(8, 36, 50, 24));
    videocodec = dropDownList(this, QStringLiteral("videocodec"), QRect(60, 36, 280, 24));
    BTVideoCodecProps = button(this, QStringLiteral("BTVideoCodecProps"), QStringLiteral("Props"),
                               QRect(346, 36, 60, 24));
    label(this, QStringLiteral("Audio"), QRect(8, 64, 50, 24));
    audiocodec = dropDownList(this, QStringLiteral("audiocodec"), QRect(60, 64, 280, 24));
    BTAudioCodecProps = button(this, QStringLiteral("BTAudioCodecProps"), QStringLiteral("Props"),
                               QRect(346, 64, 60, 24));

    label(this, QStringLiteral("Config"), QRect(8, 92, 50, 24));
    MemoConfig = named(new ConfigMemo(this), QStringLiteral("MemoConfig"), QRect(60, 92, 346, 100));
    // Tab inserts a tab character here instead of moving focus.
    MemoConfig->setTabChangesFocus(false);
    // Initial text; formatsChange replaces it with the configuration's own text, and loadSettings
    // with the stored one.
    MemoConfig->setPlainText(QStringLiteral("format='mpegts' protocol='udp://' \n"
                                            "video::codec='mpeg2video' video::b='2M' \n"
                                            "audio::codec='libmp3lame' audio::b='128K'"));

    label(this, QStringLiteral("URL"), QRect(8, 200, 50, 24));
    EdStreamUrl =
        named(new DoubleClickEdit(this), QStringLiteral("EdStreamUrl"), QRect(60, 200, 346, 24));
    EdStreamUrl->setText(kDefaultStreamUrl);

    auto* bitrate = named(new QGroupBox(QStringLiteral("Bitrate"), this),
                          QStringLiteral("GbBitrate"), QRect(416, 4, 220, 84));
    label(bitrate, QStringLiteral("vídeo-Kbp/s"), QRect(10, 22, 90, 24));
    CBVideoBitRate =
        dropDownList(bitrate, QStringLiteral("CBVideoBitRate"), QRect(104, 22, 106, 24));
    CBVideoBitRate->addItems(kVideoBitrates);
    label(bitrate, QStringLiteral("audio-Khz"), QRect(10, 52, 90, 24));
    CBAudioBitRate =
        dropDownList(bitrate, QStringLiteral("CBAudioBitRate"), QRect(104, 52, 106, 24));
    CBAudioBitRate->addItems(kAudioBitrates);
    // Position -1 leaves both bitrate lists with no selection until loadSettings finds the stored
    // or default text.
    setPosition(CBVideoBitRate, -1);
    setPosition(CBAudioBitRate, -1);

    auto* size = named(new QGroupBox(QStringLiteral("Video size"), this),
                       QStringLiteral("GbVideoSize"), QRect(416, 92, 220, 140));
    auto* aspect = named(new QGroupBox(QStringLiteral("Relação aspecto"), size),
                         QStringLiteral("GbAspecto"), QRect(8, 20, 204, 52));
    RgAspecto = new QButtonGroup(aspect);
    RgAspecto->setObjectName(QStringLiteral("RgAspecto"));
    RgAspecto->addButton(named(new QRadioButton(QStringLiteral("16:9"), aspect),
                               QStringLiteral("RgAspecto169"), QRect(10, 22, 90, 22)),
                         0);
    RgAspecto->addButton(named(new QRadioButton(QStringLiteral("4:3"), aspect),
                               QStringLiteral("RgAspecto43"), QRect(106, 22, 90, 22)),
                         1);
    // Button ids 0 and 1 are the aspect positions that pictureHeight and setAspect use.
    RgAspecto->button(0)->setChecked(true);

    // Shared by both size boxes; the pattern also accepts an empty text.
    auto* digits =
        new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), this);
    label(size, QStringLiteral("X"), QRect(10, 84, 14, 24));
    EdX = named(new QLineEdit(size), QStringLiteral("EdX"), QRect(26, 84, 62, 24));
    EdX->setValidator(digits);
    EdX->setText(QStringLiteral("640"));
    UpDownX = named(new UpDown(size), QStringLiteral("UpDownX"), QRect(88, 84, 18, 24));
    UpDownX->setRange(80, 1920);
    UpDownX->setIncrement(80);
    UpDownX->setAssociate(EdX);
    UpDownX->setPosition(640);
    label(size, QStringLiteral("Y"), QRect(118, 84, 14, 24));
    EdY = named(new QLineEdit(size), QStringLiteral("EdY"), QRect(134, 84, 70, 24));
    EdY->setValidator(digits);
    // Only EdXChange writes the height, from the width and the aspect.
    EdY->setReadOnly(true);
    EdY->setText(QStringLiteral("360"));

    auto* streaming = named(new QGroupBox(QStringLiteral("Streaming"), this),
                            QStringLiteral("GbStreaming"), QRect(644, 4, 242, 228));
    ChkAutentica = named(new QCheckBox(QStringLiteral("Autenticado"), streaming),
                         QStringLiteral("ChkAutentica"), QRect(10, 20, 150, 22));
    label(streaming, QStringLiteral("Usuário"), QRect(10, 46, 60, 24));
    EdUsuario =
        named(new QLineEdit(streaming), QStringLiteral("EdUsuario"), QRect(72, 46, 160, 24));
    label(streaming, QStringLiteral("Senha"), QRect(10, 74, 60, 24));
    EdSenha = named(new QLineEdit(streaming), QStringLiteral("EdSenha"), QRect(72, 74, 160, 24));
    EdSenha->setEchoMode(QLineEdit::Password);
    BtStreaming = button(streaming, QStringLiteral("BtStreaming"),
                         QStringLiteral("Start Streaming"), QRect(10, 104, 222, 30));
    BtSaveConfig = button(streaming, QStringLiteral("BtSaveConfig"), QStringLiteral("Save config"),
                          QRect(10, 140, 108, 26));
    BtLoadConfig = button(streaming, QStringLiteral("BtLoadConfig"), QStringLiteral("Load config"),
                          QRect(124, 140, 108, 26));
    // The settings' names come with the first source handed over.
    BtSaveConfig->setEnabled(false);
    BtLoadConfig->setEnabled(false);
    EdStatus = named(new QLineEdit(streaming), QStringLiteral("EdStatus"), QRect(10, 172, 222, 26));
    // Takes focus only from a click, so Tab skips it; the validator shows whatever is set in
    // capitals.
    EdStatus->setFocusPolicy(Qt::ClickFocus);
    EdStatus->setAlignment(Qt::AlignCenter);
    EdStatus->setValidator(new UpperCaseValidator(EdStatus));
    EdStatus->setStyleSheet(QStringLiteral(
        "QLineEdit { color: #ffffff; background-color: #000080; font-weight: bold; }"));
    EdStatus->setText(QStringLiteral("STATUS"));
    ChkAuto = named(new QCheckBox(QStringLiteral("Auto connect"), streaming),
                    QStringLiteral("ChkAuto"), QRect(10, 202, 150, 22));

    TimerStreaming = new QTimer(this);
    TimerStreaming->setObjectName(QStringLiteral("TimerStreaming"));
    // Ten seconds between auto-connect checks; only ChkAutoClick starts or stops it.
    TimerStreaming->setInterval(10000);
    statePoll_ = new QTimer(this);
    // showState starts and stops this poll.
    statePoll_->setInterval(kStatePollMs);
}

std::function<void()> TMStreamer::guarded(void (TMStreamer::*handler)()) {
    // Only std::exception is caught; any other throw passes through the handler.
    return [this, handler] {
        try {
            (this->*handler)();
        } catch (const std::exception& failure) {
            warn(QString::fromUtf8(failure.what()));
        }
    };
}

void TMStreamer::warn(const QString& text) {
    // The timer ticks on while a box is open: one box says enough.
    if (warningOpen_)
        return;
    // The flag is held while the box is open, so a warning raised in the meantime is dropped
    // rather than stacked.
    warningOpen_ = true;
    prompts_->confirm(text, Buttons::Ok, Icon::Error);
    warningOpen_ = false;
}

void TMStreamer::reconnectFailed(const QString& reason) {
    // The error word is shown at once, without waiting for the next poll.
    EdStatus->setText(nomeEstado(eMS_Error).toUpper());
    shownState_ = eMS_Error; // this reason, not the half-started writer's, is the one
    emit statusText(reason);
    // A repeated reason only reaches the status bar; a box appears only when the text differs, and
    // showState clears the last reason once the writer runs.
    if (reason == reconnectFailure_)
        return;
    reconnectFailure_ = reason;
    warn(reason);
}

void TMStreamer::connectControls() {
    // A pick by the operator: the list's click, then its change when the position moved.
    // Positions set by the program go through setPosition and run neither.
    auto onPick = [this](QComboBox* list, void (TMStreamer::*click)(),
                         void (TMStreamer::*change)()) {
        // One flag per list, shared by both lambdas: any position change sets it, and the next
        // activation reads it and clears it.
        auto moved = std::make_shared<bool>(false);
        connect(list, &QComboBox::currentIndexChanged, this, [moved] { *moved = true; });
        connect(list, &QComboBox::activated, this,
                [moved, click = guarded(click), change = guarded(change)] {
                    click();
                    if (*moved) {
                        *moved = false;
                        change();
                    }
                });
    };
    onPick(formats, &TMStreamer::formatsClick, &TMStreamer::formatsChange);
    onPick(videocodec, &TMStreamer::videocodecClick, &TMStreamer::videocodecChange);
    onPick(audiocodec, &TMStreamer::audiocodecClick, &TMStreamer::audiocodecChange);
    // The bitrate lists feed the codec change handlers, which write the "b" attribute.
    onPick(CBVideoBitRate, &TMStreamer::CBVideoBitRateClick, &TMStreamer::videocodecChange);
    onPick(CBAudioBitRate, &TMStreamer::CBAudioBitRateClick, &TMStreamer::audiocodecChange);

    connect(RgAspecto, &QButtonGroup::idToggled, this,
            [run = guarded(&TMStreamer::EdXChange)](int, bool checked) {
                // idToggled also fires for the button that is unchecked, so one switch of aspect
                // runs the rule once, not twice.
                if (checked)
                    run();
            });
    // Every edit of the width recomputes the height and the video attributes.
    connect(EdX, &QLineEdit::textChanged, this, guarded(&TMStreamer::EdXChange));
    connect(BTFormatProps, &QPushButton::clicked, this, guarded(&TMStreamer::BTFormatPropsClick));
    connect(BTVideoCodecProps, &QPushButton::clicked, this,
            guarded(&TMStreamer::BTVideoCodecPropsClick));
    connect(BTAudioCodecProps, &QPushButton::clicked, this,
            guarded(&TMStreamer::BTAudioCodecPropsClick));

    connect(BtStreaming, &QPushButton::clicked, this, guarded(&TMStreamer::BtStreamingClick));
    // Not wrapped by guarded: failures while reconnecting go to reconnectFailed, which reports
    // each distinct reason only once.
    connect(TimerStreaming, &QTimer::timeout, this, [this] {
        try {
            TimerStreamingTimer();
        } catch (const std::exception& failure) {
            reconnectFailed(QString::fromUtf8(failure.what()));
        }
    });
    connect(statePoll_, &QTimer::timeout, this, &TMStreamer::showState);
    connect(ChkAuto, &QCheckBox::toggled, this, guarded(&TMStreamer::ChkAutoClick));
    connect(ChkAutentica, &QCheckBox::toggled, this, guarded(&TMStreamer::ChkAutenticaClick));
    connect(static_cast<DoubleClickEdit*>(EdStreamUrl), &DoubleClickEdit::doubleClicked, this,
            guarded(&TMStreamer::EdStreamUrlDblClick));
    connect(BtSaveConfig, &QPushButton::clicked, this, guarded(&TMStreamer::BtSaveConfigClick));
    connect(BtLoadConfig, &QPushButton::clicked, this, guarded(&TMStreamer::BtLoadConfigClick));
    // The secret store answers by signal; secretAnswered fills in passwords that were still
    // awaited.
    connect(&SecretStore::instance(), &SecretStore::answered, this, &TMStreamer::secretAnswered);
}

// ---- values -------------------------------------------------------------------------

QString TMStreamer::videoBitrateValue(const QString& itemText) {
    bool ok = false;
    // Example: "750" gives "750K", "2000" gives "2M", and "15000" gives "15M"; a text that is not
    // a number takes the K branch and returns itself plus 'K'.
    int n = itemText.toInt(&ok);
    if (!ok)
        n = 512;
    if (n <= 1000)
        return itemText + QLatin1Char('K');
    return QString::number(n / 1000) + QLatin1Char('M');
}

int TMStreamer::pictureHeight(int width, int aspectPosition) {
    // Divides before multiplying: width 640 gives 360 at 16:9 and 480 at 4:3, and width 100 at
    // 16:9 gives 6 × 9 = 54.
    return aspectPosition == 1 ? (width / 4) * 3 : (width / 16) * 9;
}

// ---- hand-over ----------------------------------------------------------------------

void TMStreamer::closeWriter(const std::shared_ptr<IMWriter>& writer,
                             const std::shared_ptr<IMObject>& object) {
    // Each step on its own: a writer that refuses one still gets the other.
    try {
        // The empty name and config are set before the close.
        if (writer)
            writer->WriterNameSet("", "");
    } catch (const std::exception&) {
    }
    try {
        if (object)
            object->ObjectClose();
    } catch (const std::exception&) {
    }
}

void TMStreamer::SetControlledObject(const std::shared_ptr<IMPlaylist>& Obj,
                                     const QString& PlayListName) {
    // Example: "Main" becomes "Main_", and each setting key is prefixed with it.
    m_PlayListName = PlayListName + QLatin1Char('_');
    BtSaveConfig->setEnabled(true);
    BtLoadConfig->setEnabled(true);
    try {
        m_objPlaylist = Obj;

        // The writer let go of here would otherwise stream on with nobody able to stop it.
        if (myObject && myObject->ObjectStateGet() != eMS_Closed) {
            closeWriter(myWriter, myObject);
            BtStreaming->setText(QStringLiteral("Start streaming"));
            showState();
        }

        // Three views of one engine object: the writer, the object, and its configuration.
        auto writer = engine_->create("MWriter");
        myWriter = query<IMWriter>(writer);
        myObject = writer;
        myConfig = query<IMConfig>(writer);

        {
            const QSignalBlocker quiet(formats);
            formats->clear();
            const int count = myConfig->ConfigGetCount("format");
            for (int i = 0; i < count; ++i) {
                const std::string name = myConfig->ConfigGetByIndex("format", i);
                bool network = false;
                try {
                    auto attributes = myConfig->ConfigSet("format", name);
                    // A format is kept only when its attributes report "network" as true.
                    network = attributes && attributes->AttributesBoolGet("network");
                } catch (const EngineError&) {
                    // A format that cannot say it streams is not offered.
                }
                if (network)
                    formats->addItem(fromStd(name));
            }
        }
        setPosition(formats, 0);
        // The format is set in the configuration before the codec lists are filled, since those
        // lists are read for the format that is set.
        myConfig->ConfigSet("format", formats->currentText().toStdString());
        fillOptions(videocodec, *myConfig, "format::video");
        fillOptions(audiocodec, *myConfig, "format::audio");
    } catch (const std::exception&) {
        // What was taken stays taken; the settings still load.
    }
    // Outside the try, so settings load even when building the writer failed.
    loadSettings();
}

// ---- format, codec and picture-size rules -------------------------------------------

void TMStreamer::formatsChange() {
    // No configuration or an empty list: nothing changes.
    if (!myConfig || formats->currentIndex() < 0)
        return;
    myConfig->ConfigSet("format", formats->currentText().toStdString());
    fillOptions(videocodec, *myConfig, "format::video");
    fillOptions(audiocodec, *myConfig, "format::audio");
    MemoConfig->setPlainText(fromStd(myConfig->ConfigGetAll()));
    const MConfigEntry format = myConfig->ConfigGet("format");
    // The address box is enabled only when the chosen format reports "network".
    EdStreamUrl->setEnabled(format.attributes && format.attributes->AttributesBoolGet("network"));
    videocodecChange();
}

void TMStreamer::videocodecChange() {
    // Tag 0 means no list has been picked yet.
    if (formats->property("Tag").toInt() == 0 || !myConfig)
        return;
    const QString bitrate = videoBitrateValue(CBVideoBitRate->currentText());
    // Example: width 640 and height 360 give "640X360".
    const QString size = EdX->text() + QLatin1Char('X') + EdY->text();
    auto attributes = myConfig->ConfigSet("format::video", videocodec->currentText().toStdString());
    if (attributes) {
        attributes->AttributesStringSet("b", bitrate.toStdString());
        attributes->AttributesStringSet("video_size", size.toStdString());
    }
    MemoConfig->setPlainText(fromStd(myConfig->ConfigGetAll()));
    audiocodecChange();
}

void TMStreamer::audiocodecChange() {
    if (formats->property("Tag").toInt() == 0 || !myConfig)
        return;
    auto attributes = myConfig->ConfigSet("format::audio", audiocodec->currentText().toStdString());
    if (attributes)
        attributes->AttributesStringSet(
            "b", (CBAudioBitRate->currentText() + QLatin1Char('K')).toStdString());
    MemoConfig->setPlainText(fromStd(myConfig->ConfigGetAll()));
}

void TMStreamer::EdXChange() {
    bool ok = false;
    int width = EdX->text().toInt(&ok);
    // An empty width counts as 0, which makes the height 0 too.
    if (!ok)
        width = 0;
    const int aspect = RgAspecto->checkedId();
    // After setAspect unchecks both buttons, checkedId is -1 and the height keeps its old text.
    if (aspect == 0 || aspect == 1)
        EdY->setText(QString::number(pictureHeight(width, aspect)));
    videocodecChange();
}

void TMStreamer::formatsClick() {
    // Each of these click handlers sets Tag to 1, and nothing sets it back to 0.
    formats->setProperty("Tag", 1);
}
void TMStreamer::videocodecClick() {
    formats->setProperty("Tag", 1);
}
void TMStreamer::audiocodecClick() {
    formats->setProperty("Tag", 1);
}
void TMStreamer::CBVideoBitRateClick() {
    formats->setProperty("Tag", 1);
}
void TMStreamer::CBAudioBitRateClick() {
    formats->setProperty("Tag", 1);
}

void TMStreamer::showProps(const std::string& type) {
    if (!myConfig)
        return;
    const MConfigEntry entry = myConfig->ConfigGet(type);
    showAttributesEditor(this, fromStd(entry.name), entry.attributes);
    // The memo is read back from the configuration after the editor returns.
    MemoConfig->setPlainText(fromStd(myConfig->ConfigGetAll()));
}

void TMStreamer::BTFormatPropsClick() {
    showProps("format");
}
void TMStreamer::BTVideoCodecPropsClick() {
    showProps("format::video");
}
void TMStreamer::BTAudioCodecPropsClick() {
    showProps("format::audio");
}

// ---- start, stop and reconnection ---------------------------------------------------

// The word for what the writer really does: "CONECTANDO" while it opens its target, and
// the word for stopped while it runs but no pictures reach it (its source was emptied).
QString TMStreamer::stateWord() {
    // No object counts as closed.
    const int state = myObject ? myObject->ObjectStateGet() : eMS_Closed;
    if (state == eMS_Starting)
        return QStringLiteral("CONECTANDO");
    if (state == eMS_Running && !picturesFlow())
        return nomeEstado(eMS_Stopped).toUpper();
    return nomeEstado(state).toUpper();
}

bool TMStreamer::picturesFlow() {
    auto props = std::dynamic_pointer_cast<IMProps>(myObject);
    // A writer without properties is counted as sending pictures.
    if (!props)
        return true;
    const qint64 frames = fromStd(props->PropsGet("stat::frames")).toLongLong();
    // The clock restarts only when the count moves or the clock is invalid, so the first poll of a
    // run counts as flowing. Example: a count stuck at 1200 reads as still once 1500 ms have
    // passed since it last changed.
    if (frames != lastFrames_ || !framesMoved_.isValid()) {
        lastFrames_ = frames;
        framesMoved_.start();
    }
    return framesMoved_.elapsed() < kStillMs;
}

void TMStreamer::showState() {
    const int state = myObject ? myObject->ObjectStateGet() : eMS_Closed;
    const QString word = stateWord();
    if (EdStatus->text() != word)
        EdStatus->setText(word);
    if (state != shownState_) {
        // Bookkeeping runs once per change of state; reaching running clears the last reason, so
        // the same failure can warn again later.
        shownState_ = state;
        if (state == eMS_Running)
            reconnectFailure_.clear();
        if (state == eMS_Error)
            emit statusText(
                fromStd(std::dynamic_pointer_cast<IMProps>(myObject)->PropsGet("stat::error")));
    }
    // The poll runs only while the writer is not closed; any later call starts it again.
    if (state == eMS_Closed)
        statePoll_->stop();
    else if (!statePoll_->isActive())
        statePoll_->start();
}

void TMStreamer::BtStreamingClick() {
    // A stop resets myWriter, so the next start makes a fresh writer configured only by the
    // address and memo text.
    if (!myWriter) {
        auto writer = engine_->create("MWriter");
        myWriter = query<IMWriter>(writer);
        myObject = writer;
    }
    // Any state other than closed takes the stop branch. Example with auto connect: an error on
    // one tick closes and resets the writer, and the next tick, 10 s later, makes and starts a new
    // one.
    if (myObject->ObjectStateGet() == eMS_Closed) {
        const std::shared_ptr<IMObject> source =
            m_objPlaylist ? query<IMObject>(m_objPlaylist) : nullptr;
        myObject->ObjectStart(source);
        myWriter->WriterNameSet(EdStreamUrl->text().toStdString(),
                                MemoConfig->toPlainText().toStdString());
        // Resets the frame tracking, so the new run is not compared with the old count.
        lastFrames_ = -1;
        framesMoved_.invalidate();
        myObject->ObjectStart(source);
        BtStreaming->setText(QStringLiteral("Stop Streaming"));
    } else {
        myWriter->WriterNameSet("", "");
        myObject->ObjectClose();
        myWriter.reset();
        BtStreaming->setText(QStringLiteral("Start streaming"));
    }
    // Keeps the timer in step with the auto-connect box after each start or stop.
    ChkAutoClick();
    showState();
}

void TMStreamer::TimerStreamingTimer() {
    const int state = myObject ? myObject->ObjectStateGet() : eMS_Closed;
    showState();
    // A writer still opening its target ends that within its own deadline.
    if (state != eMS_Running && state != eMS_Starting)
        BtStreamingClick();
}

void TMStreamer::ChkAutoClick() {
    // Enabling a running timer must not push its next tick back.
    if (!ChkAuto->isChecked())
        TimerStreaming->stop();
    else if (!TimerStreaming->isActive())
        TimerStreaming->start();
}

// ---- address and authentication -----------------------------------------------------

void TMStreamer::EdStreamUrlDblClick() {
    EdStreamUrl->clear();
    QString url;
    // The prefix follows the position in the format list, not the format's name; positions above
    // 5, or no selection, give no scheme.
    switch (formats->currentIndex()) {
    case 0:
    case 3:
    case 4:
        url = QStringLiteral("rtmp://");
        break;
    case 1:
        url = QStringLiteral("udp://");
        break;
    case 2:
        url = QStringLiteral("rtsp://");
        break;
    case 5:
        url = QStringLiteral("http://");
        break;
    default:
        break;
    }
    // Encoded, so that a '/', '?', '#', '@' or ':' of theirs cannot end the login early.
    if (!EdUsuario->text().isEmpty() && !EdSenha->text().isEmpty())
        url += QString::fromLatin1(QUrl::toPercentEncoding(EdUsuario->text())) + QLatin1Char(':') +
               QString::fromLatin1(QUrl::toPercentEncoding(EdSenha->text())) + QLatin1Char('@');
    EdStreamUrl->setText(url);
}

void TMStreamer::ChkAutenticaClick() {
    const bool on = ChkAutentica->isChecked();
    EdUsuario->setEnabled(on);
    EdSenha->setEnabled(on);
    // Unchecking empties both, so a later save stores them empty.
    if (!on) {
        EdUsuario->clear();
        EdSenha->clear();
    }
}

// ---- settings -----------------------------------------------------------------------

QString TMStreamer::setting(const QString& key, const QString& fallback) const {
    // Every key is prefixed with the playlist name set at hand-over.
    return leGravaRegistro(QStringLiteral("ler"), m_PlayListName + key, fallback);
}

void TMStreamer::storeSetting(const QString& key, const QString& value) const {
    leGravaRegistro(QStringLiteral("gravar"), m_PlayListName + key, value);
}

void TMStreamer::BtSaveConfigClick() {
    // Before the first hand-over the names would have no prefix and overwrite the
    // recording's own "video_codec" and "audio_codec".
    if (m_PlayListName.isEmpty())
        return;
    // Positions are stored, not names, so a restore depends on the lists keeping the same order.
    storeSetting(QStringLiteral("format"), QString::number(formats->currentIndex()));
    storeSetting(QStringLiteral("video_codec"), QString::number(videocodec->currentIndex()));
    storeSetting(QStringLiteral("audio_codec"), QString::number(audiocodec->currentIndex()));
    storeSetting(QStringLiteral("codec_config"), MemoConfig->toPlainText());
    // The address's password goes to the credential store, the rest to the settings file.
    QString password;
    // The password is split out of the address; only the address without it goes into this key.
    storeSetting(QStringLiteral("stream_url"),
                 streamUrlWithoutPassword(EdStreamUrl->text(), &password));
    // A stored password not shown yet is replaced only by one the operator typed: a new
    // stream key alone keeps it.
    if (!urlPasswordAwaited_ || !password.isEmpty()) {
        storeSetting(QStringLiteral("stream_url_senha"), password);
        urlPasswordAwaited_ = false; // what the box shows is the stored one now
    }
    storeSetting(QStringLiteral("video_bitrate"), CBVideoBitRate->currentText());
    storeSetting(QStringLiteral("audio_bitrate"), CBAudioBitRate->currentText());
    storeSetting(QStringLiteral("autentica_stream"),
                 ChkAutentica->isChecked() ? QStringLiteral("-1") : QStringLiteral("0"));
    storeSetting(QStringLiteral("usuario"), EdUsuario->text());
    // A password still awaited from the store is not overwritten by an empty box.
    if (!senhaAwaited_ || !EdSenha->text().isEmpty())
        storeSetting(QStringLiteral("senha"), EdSenha->text());
    // -1 when no aspect is checked; setAspect then unchecks both again on load.
    storeSetting(QStringLiteral("aspectRatio"), QString::number(RgAspecto->checkedId()));
    storeSetting(QStringLiteral("largura"), EdX->text());
}

void TMStreamer::BtLoadConfigClick() {
    if (m_PlayListName.isEmpty())
        return;
    loadSettings();
}

void TMStreamer::setAspect(int position) {
    if (position == 0 || position == 1) {
        RgAspecto->button(position)->setChecked(true); // runs the rule when it moves
        return;
    }
    if (QAbstractButton* checked = RgAspecto->checkedButton()) {
        // An exclusive group will not uncheck its checked button, so exclusivity is switched off
        // briefly.
        RgAspecto->setExclusive(false);
        checked->setChecked(false);
        RgAspecto->setExclusive(true);
    }
}

void TMStreamer::loadSettings() {
    // The position is set quietly and formatsChange then runs explicitly, so the codec lists are
    // refilled for this format before their positions are restored; a position the list does not
    // have leaves no selection, and formatsChange then returns early.
    setPosition(formats, settingNumber(setting(QStringLiteral("format")), 0));
    formatsChange();
    setPosition(videocodec, settingNumber(setting(QStringLiteral("video_codec")), 0));
    setPosition(audiocodec, settingNumber(setting(QStringLiteral("audio_codec")), 0));
    // Nothing stored keeps the line just shown: a writer made after a stop or a failure is
    // configured by this text alone, and an empty one would stream in the engine's first
    // format rather than the one chosen.
    MemoConfig->setPlainText(setting(QStringLiteral("codec_config"), MemoConfig->toPlainText()));
    // findText gives -1 when the stored text is not in the list, which leaves no selection.
    setPosition(CBVideoBitRate, CBVideoBitRate->findText(setting(QStringLiteral("video_bitrate"),
                                                                 QStringLiteral("500"))));
    setPosition(CBAudioBitRate, CBAudioBitRate->findText(setting(QStringLiteral("audio_bitrate"),
                                                                 QStringLiteral("64"))));
    const QString url = setting(QStringLiteral("stream_url"));
    QString password;
    urlPasswordAwaited_ = false;
    // Only an address with '@' has a stored password; it stays awaited until the store reports it
    // known.
    if (url.contains(QLatin1Char('@'))) {
        urlPasswordAwaited_ = !secretKnown(QStringLiteral("stream_url_senha"));
        password = setting(QStringLiteral("stream_url_senha"));
    }
    EdStreamUrl->setText(streamUrlWithPassword(url, password));
    // Kept so that secretAnswered can tell whether the operator has changed the address since.
    urlShownWithoutPassword_ = EdStreamUrl->text();
    setAspect(settingNumber(setting(QStringLiteral("aspectRatio")), 0));
    // 320 is the width used when nothing is stored.
    UpDownX->setPosition(settingNumber(setting(QStringLiteral("largura")), 320));
    ChkAutentica->setChecked(settingNumber(setting(QStringLiteral("autentica_stream")), 0) != 0);
    EdUsuario->setText(setting(QStringLiteral("usuario")));
    // senhaAwaited_ stays true until the store reports this secret known.
    senhaAwaited_ = !secretKnown(QStringLiteral("senha"));
    EdSenha->setText(setting(QStringLiteral("senha")));
}

bool TMStreamer::secretKnown(const QString& key) const {
    return SecretStore::instance().answer(m_PlayListName + key).state ==
           SecretStore::State::Known;
}

void TMStreamer::secretAnswered(const QString& name) {
    // Only answers for names with this frame's prefix apply.
    if (m_PlayListName.isEmpty() || !name.startsWith(m_PlayListName))
        return;
    const QString key = name.mid(m_PlayListName.size());
    if (key == QLatin1String("stream_url_senha") && urlPasswordAwaited_ && secretKnown(key) &&
        EdStreamUrl->text() == urlShownWithoutPassword_) {
        // Awaited until shown: an address the operator changed meanwhile never showed it.
        urlPasswordAwaited_ = false;
        EdStreamUrl->setText(
            streamUrlWithPassword(setting(QStringLiteral("stream_url")), setting(key)));
    } else if (key == QLatin1String("senha") && senhaAwaited_ && secretKnown(key)) {
        senhaAwaited_ = false;
        // A password the operator typed in the meantime is kept.
        if (EdSenha->text().isEmpty())
            EdSenha->setText(setting(key));
    }
}

} // namespace zj8

#include "mstreaming.moc"
