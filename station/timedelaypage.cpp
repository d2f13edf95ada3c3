// The "Time Delay" page: time delay, preview settings and output to a video board.

#include "timedelaypage.h"

#include "catalogue/funcoes.h"
#include "catalogue/settingsstore.h"
#include "enginegraph.h"
#include "formbuilders.h"
#include "setup/stationstate.h"
#include "ui/spinedit.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QFile>
#include <QFileInfo>
#include <QRadioButton>
#include <QSlider>
#include <QThreadPool>
#include <QTimer>

#include <algorithm>
#include <stdexcept>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zj8 {

namespace {

// Relative path. bufferPath puts it under the storage folder or under the program folder.
const QString kBufferFile = QStringLiteral("TimeDelay/live.sbe");

std::string onOff(bool on, const char* yes, const char* no) {
    return on ? yes : no;
}

// A radio group: a titled box whose items are numbered from 0 in order.
QGroupBox* radioGroup(QWidget* parent, const QString& name, const QString& title,
                      const QStringList& items, const QRect& geometry, const QList<QRect>& places,
                      QButtonGroup*& buttons) {
    // `places` needs at least as many rectangles as `items`. Item 0 is checked here, before any
    // onChosen connection exists, so this first choice runs no handler.
    QGroupBox* box = groupBox(parent, name, title, geometry);
    buttons = new QButtonGroup(box);
    for (int i = 0; i < items.size(); ++i) {
        auto* item = new QRadioButton(items[i], box);
        item->setGeometry(places[i]);
        buttons->addButton(item, i);
    }
    buttons->button(0)->setChecked(true);
    return box;
}

// Runs `handler` when an item becomes the chosen one (not when it is chosen again).
void onChosen(QButtonGroup* buttons, QObject* context, std::function<void()> handler) {
    // idToggled fires twice per change: once for the button that loses the check and once for the
    // one that gains it. Keeping only `checked` makes the handler run once.
    QObject::connect(buttons, &QButtonGroup::idToggled, context,
                     [handler = std::move(handler)](int, bool checked) {
                         if (checked)
                             handler();
                     });
}

QLabel* clockLabel(QWidget* parent, const QString& name, const QRect& geometry) {
    QLabel* l = label(parent, QStringLiteral("00:00:00"), geometry, name);
    setPixelFont(l, 16, true, QStringLiteral("Arial"));
    l->setAlignment(Qt::AlignCenter);
    l->setStyleSheet(QStringLiteral("color: lime; background: black;"));
    return l;
}

// A ring whose buffer is gone (a crash, kill -9) holds no lock: it goes. One that a buffer
// holds, of this station or of another on the same folder, stays.
void removeUnusedRing(const QByteArray& path) {
    // The ring is removed only if every step succeeds. First the path must open. Then the
    // exclusive non-blocking flock must succeed, which fails while any holder keeps a lock. Then
    // the open file's device and inode must still match what the path names now, so a file swapped
    // in after the open is left alone. Closing the descriptor releases the lock either way.
    const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return;
    struct stat held {
    }, named{};
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0 && ::fstat(fd, &held) == 0 &&
        ::stat(path.constData(), &named) == 0 && held.st_dev == named.st_dev &&
        held.st_ino == named.st_ino && ::unlink(path.constData()) == 0)
        qInfo("removed the time delay ring a previous run left: %s", path.constData());
    ::close(fd);
}

// Seconds as the engine reports them, rounded and kept within what the seek bar can hold.
int wholeSeconds(double seconds) {
    // The clamp keeps the rounded value inside int range. Example: 3e9 seconds becomes 1000000000.
    return static_cast<int>(std::clamp(roundHalfEven(seconds), -1.0e9, 1.0e9));
}

} // namespace

// Both timers tick every 500 ms but stay stopped until the delay box or the output box starts
// them.
TimeDelayPage::TimeDelayPage(const PanelContext& context, QWidget* page)
    : QObject(page->window()), ctx_(context) {
    GBRecSettings = groupBox(page, QStringLiteral("GBRecSettings"), QStringLiteral("Rec Settings"),
                             QRect(6, 6, 854, 234));
    buildDelay(GBRecSettings);
    buildLivePreview(GBRecSettings);
    GBPlayerSettings = groupBox(page, QStringLiteral("GBPlayerSettings"),
                                QStringLiteral("Player Settings"), QRect(870, 6, 344, 234));
    buildPlayer(GBPlayerSettings);

    TimerDelay = new QTimer(this);
    TimerDelay->setObjectName(QStringLiteral("TimerDelay"));
    TimerDelay->setInterval(500);
    connect(TimerDelay, &QTimer::timeout, this, &TimeDelayPage::TimerDelayTimer);

    TimerOutput = new QTimer(this);
    TimerOutput->setObjectName(QStringLiteral("TimerOutput"));
    TimerOutput->setInterval(500);
    connect(TimerOutput, &QTimer::timeout, this, &TimeDelayPage::watchOutput);
}

// Quality accepts 20 to 100 and starts at 100. The seek bar starts at 0..1000; TimerDelayTimer
// later sets its minimum to minus the available seconds.
void TimeDelayPage::buildDelay(QGroupBox* group) {
    CheckBoxDelay = checkBox(group, QStringLiteral("CheckBoxDelay"), QStringLiteral("Time Delay"),
                             QRect(12, 26, 110, 22));
    label(group, QStringLiteral("Quality"), QRect(130, 26, 52, 22));
    numericDelayQuality = new SpinEdit(group);
    numericDelayQuality->setObjectName(QStringLiteral("numericDelayQuality"));
    numericDelayQuality->setGeometry(184, 24, 64, 26);
    numericDelayQuality->setRange(20, 100);
    numericDelayQuality->setValue(100);
    // A number outside the range becomes the nearer bound when the box loses the focus; any
    // other text stays as typed.
    numericDelayQuality->setFreeText(true);

    // Ids: 0 is "Delayed" and 1 is "Real Time". live_preview is "true" only for Real Time.
    RgDelayPreview = radioGroup(
        group, QStringLiteral("RgDelayPreview"), QStringLiteral("Time Delay Preview"),
        {QStringLiteral("Delayed"), QStringLiteral("Real Time")}, QRect(262, 12, 260, 52),
        {QRect(12, 22, 100, 22), QRect(130, 22, 110, 22)}, delayPreviewItems_);

    trackBarSeek = new QSlider(Qt::Horizontal, group);
    trackBarSeek->setObjectName(QStringLiteral("trackBarSeek"));
    trackBarSeek->setGeometry(12, 76, 610, 30);
    trackBarSeek->setRange(0, 1000);
    trackBarSeek->setValue(0);
    trackBarSeek->setToolTip(QStringLiteral(" Arrow keys left and Right  moves shuttle bar"));

    label(group, QStringLiteral("Delay Buffer"), QRect(12, 118, 120, 20));
    TempoAtualRec = clockLabel(group, QStringLiteral("TempoAtualRec"), QRect(12, 140, 120, 26));
    label(group, QStringLiteral("Start Delay"), QRect(150, 118, 120, 20));
    LblStartDelay = clockLabel(group, QStringLiteral("LblStartDelay"), QRect(150, 140, 120, 26));
    label(group, QStringLiteral("Delay Position"), QRect(288, 118, 120, 20));
    LbLDelayAtual = clockLabel(group, QStringLiteral("LbLDelayAtual"), QRect(288, 140, 120, 26));

    connect(CheckBoxDelay, &QCheckBox::toggled, this,
            ctx_.guarded([this] { CheckBoxDelayClick(); }));
    // Fires on every edit, so each typed text goes to the engine and to the registry. Unlike the
    // guarded handlers, this one and the seek handler catch their own exceptions.
    connect(numericDelayQuality, &SpinEdit::editTextChanged, this,
            [this] { numericDelayQualityChange(); });
    onChosen(delayPreviewItems_, this, ctx_.guarded([this] { RgDelayPreviewClick(); }));
    // valueChanged also fires when the timer moves the bar, so the timer's moves are written to
    // mdelay.time as well.
    connect(trackBarSeek, &QSlider::valueChanged, this, [this] { trackBarSeekChange(); });
}

void TimeDelayPage::buildLivePreview(QGroupBox* group) {
    CheckBoxAR = checkBox(group, QStringLiteral("CheckBoxAR"), QStringLiteral("AR"),
                          QRect(650, 26, 190, 22));
    CheckBoxAR->setChecked(true);
    CheckBoxDeinterlace = checkBox(group, QStringLiteral("CheckBoxDeinterlace"),
                                   QStringLiteral("Deinterlace"), QRect(650, 52, 190, 22));
    checkBoxVideo = checkBox(group, QStringLiteral("checkBoxVideo"),
                             QStringLiteral("Video Preview"), QRect(650, 78, 190, 22));
    checkBoxVideo->setChecked(true);
    checkBoxAudio = checkBox(group, QStringLiteral("checkBoxAudio"),
                             QStringLiteral("Audio Preview"), QRect(650, 104, 190, 22));

    connect(CheckBoxAR, &QCheckBox::toggled, this, ctx_.guarded([this] { CheckBoxARClick(); }));
    connect(CheckBoxDeinterlace, &QCheckBox::toggled, this,
            ctx_.guarded([this] { CheckBoxDeinterlaceClick(); }));
    // Both boxes share one handler, which always sends the audio and video states together.
    for (QCheckBox* box : {checkBoxVideo, checkBoxAudio})
        connect(box, &QCheckBox::toggled, this, ctx_.guarded([this] { checkBoxVideoClick(); }));
}

void TimeDelayPage::buildPlayer(QGroupBox* group) {
    CheckBoxARPlay = checkBox(group, QStringLiteral("CheckBoxARPlay"), QStringLiteral("AR"),
                              QRect(12, 22, 170, 22));
    CheckBoxARPlay->setChecked(true);
    CheckBoxDeinterlacePlay = checkBox(group, QStringLiteral("CheckBoxDeinterlacePlay"),
                                       QStringLiteral("Deinterlace"), QRect(12, 46, 170, 22));
    checkBoxVideoPlay = checkBox(group, QStringLiteral("checkBoxVideoPlay"),
                                 QStringLiteral("Video Preview"), QRect(12, 70, 170, 22));
    checkBoxVideoPlay->setChecked(true);
    checkBoxAudioPlay = checkBox(group, QStringLiteral("checkBoxAudioPlay"),
                                 QStringLiteral("Audio Preview"), QRect(12, 94, 170, 22));
    ChKWavePlay = checkBox(group, QStringLiteral("ChKWavePlay"), QStringLiteral("Audio WaveForm"),
                           QRect(12, 118, 170, 22));
    // Ids: 0 is "Time Delay" (the live object) and 1 is "PlayOut" (the playlist).
    RGDeviceInput = radioGroup(
        group, QStringLiteral("RGDeviceInput"), QStringLiteral("Device Output"),
        {QStringLiteral("Time Delay"), QStringLiteral("PlayOut")}, QRect(190, 16, 142, 76),
        {QRect(12, 22, 120, 22), QRect(12, 46, 120, 22)}, deviceInputItems_);
    checkBoxOutput = checkBox(group, QStringLiteral("checkBoxOutput"),
                              QStringLiteral("Output to device:"), QRect(12, 150, 150, 22));
    ComboBoxRenderer = new QComboBox(group);
    ComboBoxRenderer->setObjectName(QStringLiteral("ComboBoxRenderer"));
    ComboBoxRenderer->setGeometry(12, 176, 320, 26);

    connect(CheckBoxARPlay, &QCheckBox::toggled, this,
            ctx_.guarded([this] { CheckBoxARPlayClick(); }));
    connect(CheckBoxDeinterlacePlay, &QCheckBox::toggled, this,
            ctx_.guarded([this] { CheckBoxDeinterlacePlayClick(); }));
    connect(ChKWavePlay, &QCheckBox::toggled, this, ctx_.guarded([this] { ChKWavePlayClick(); }));
    for (QCheckBox* box : {checkBoxVideoPlay, checkBoxAudioPlay})
        connect(box, &QCheckBox::toggled, this, ctx_.guarded([this] { checkBoxVideoPlayClick(); }));
    connect(checkBoxOutput, &QCheckBox::toggled, this,
            ctx_.guarded([this] { checkBoxOutputClick(); }));
    // This handler is not wrapped in ctx_.guarded. It only toggles the output box, whose own
    // handler catches its failures.
    onChosen(deviceInputItems_, this, [this] { RGDeviceInputClick(); });
}

void TimeDelayPage::setDelayAllowed(bool allowed) {
    CheckBoxDelay->setEnabled(allowed);
}

// An empty list disables both the output box and the device box. Otherwise the names are appended
// and the first entry of the box becomes the current one.
void TimeDelayPage::setOutputDevices(const QStringList& names) {
    const bool any = !names.isEmpty();
    checkBoxOutput->setEnabled(any);
    ComboBoxRenderer->setEnabled(any);
    if (!any)
        return;
    ComboBoxRenderer->addItems(names);
    ComboBoxRenderer->setCurrentIndex(0);
}

void TimeDelayPage::setAudioPreviewIngest(bool on) {
    checkBoxAudio->setChecked(on);
}

void TimeDelayPage::setAudioPreviewPlayer(bool on) {
    checkBoxAudioPlay->setChecked(on);
}

void TimeDelayPage::setDelayQuality(const QString& text) {
    numericDelayQuality->setText(text);
}

// A missing object (a failed creation) throws like any other engine failure.
IMProps& TimeDelayPage::liveProps() const {
    return *query<IMProps>(ctx_.state.g_LiveDevice2);
}

IMPreview& TimeDelayPage::livePreview() const {
    if (!ctx_.state.g_LivePreview)
        throw std::runtime_error("the live source was not created");
    return *ctx_.state.g_LivePreview;
}

IMPreview& TimeDelayPage::playerPreview() const {
    if (!ctx_.engine.m_pPreviewPlay)
        throw std::runtime_error("the player was not created");
    return *ctx_.engine.m_pPreviewPlay;
}

IMProps& TimeDelayPage::playerPreviewProps() const {
    return *query<IMProps>(ctx_.engine.m_pPreviewPlay);
}

// The storage folder is used only when it is set and is a directory. Example: "/data" gives
// "/data/TimeDelay/live.sbe". Otherwise a program folder of "/opt/zj" or "/opt/zj/" both give
// "/opt/zj/TimeDelay/live.sbe".
QString TimeDelayPage::bufferPath() const {
    const QString& storage = ctx_.state.g_StorageDir;
    if (!storage.isEmpty() && QFileInfo(storage).isDir())
        return storage + QLatin1Char('/') + kBufferFile;
    const QString& program = ctx_.state.g_ExeDir;
    return program.endsWith(QLatin1Char('/')) ? program + kBufferFile
                                              : program + QLatin1Char('/') + kBufferFile;
}

// The path is encoded on the calling thread and captured by value, so the pool thread never
// touches the page.
void TimeDelayPage::removeLeftRing() const {
    // Removing a ring of gigabytes can take the file system a while.
    QThreadPool::globalInstance()->start(
        [path = QFile::encodeName(bufferPath())] { removeUnusedRing(path); });
}

// Unchecking disables the delay, stops the polling, and resets the start and position clocks; the
// buffer clock keeps its last reading. Checking starts a background removal of a leftover ring
// before the delay is enabled. It also clears both report flags, so each new start reports once,
// and stamps the start time.
void TimeDelayPage::CheckBoxDelayClick() {
    const QString path = bufferPath();
    IMProps& live = liveProps();
    if (!CheckBoxDelay->isChecked()) {
        live.PropsSet("object::mdelay.enabled", "false");
        TimerDelay->stop();
        LbLDelayAtual->setText(QStringLiteral("00:00:00"));
        LblStartDelay->setText(QStringLiteral("00:00:00"));
        return;
    }
    removeLeftRing();
    live.PropsSet("object::mdelay.enabled", "true");
    live.PropsSet("object::mdelay.live_preview",
                  onOff(delayPreviewItems_->checkedId() != 0, "true", "false"));
    live.PropsSet("object::mdelay.buffer_path", path.toStdString());
    live.PropsSet("object::mdelay.buffer_size_mem", "100M");
    bufferErrorShown_ = bufferFullShown_ = false;
    TimerDelay->start();
    ctx_.state.g_DelayStart = QTime::currentTime();
    LblStartDelay->setText(longTimeText(ctx_.state.g_DelayStart));
}

// An exception leaves the registry unchanged as well, because the engine is written before the
// registry.
void TimeDelayPage::numericDelayQualityChange() {
    // Every text is passed on as typed; the engine refuses what it cannot use.
    try {
        const QString text = numericDelayQuality->text();
        liveProps().PropsSet("object::mdelay.quality", text.toStdString());
        leGravaRegistro(QStringLiteral("escrever"), QStringLiteral("delay_quality"), text);
    } catch (const std::exception&) {
    }
}

void TimeDelayPage::RgDelayPreviewClick() {
    liveProps().PropsSet("object::mdelay.live_preview",
                         onOff(delayPreviewItems_->checkedId() != 0, "true", "false"));
}

// Example: 600 available seconds set the minimum to -600. A bar at 0 or above then moves to 30,
// which is 600 / 20. The buffer clock shows the first eight characters of the timecode for 600. A
// delay of 30 s shows the current time minus 30 seconds.
void TimeDelayPage::TimerDelayTimer() {
    // A failed reading leaves the bar and the labels as they were until the next tick.
    try {
        IMProps& live = liveProps();
        const int available = wholeSeconds(
            strParaFloat(QString::fromStdString(live.PropsGet("object::mdelay.available"))));
        // A lower minimum never moves the bar; a higher one pulls it up to itself.
        trackBarSeek->setMinimum(-available);
        // A delay the operator chose (left of live) holds; at or right of live the bar
        // follows the buffer.
        if (trackBarSeek->value() >= 0)
            trackBarSeek->setValue(wholeSeconds(available / 20.0));
        TempoAtualRec->setText(segParaTimecode(available).left(8));

        // The engine writes "30.000" in every locale.
        const int delay = wholeSeconds(
            strParaFloat(QString::fromStdString(live.PropsGet("object::mdelay.time"))));
        LbLDelayAtual->setText(
            longTimeText(QTime::currentTime().addMSecs(-static_cast<qint64>(delay) * 1000)));

        reportBuffer(live);
    } catch (const std::exception&) {
    }
}

// An error is reported once and then hides any later "full" report. The "full" report is also
// given only once. CheckBoxDelayClick resets both flags.
void TimeDelayPage::reportBuffer(IMProps& live) {
    const QString error = QString::fromStdString(live.PropsGet("object::mdelay.stat::error"));
    if (!error.isEmpty()) {
        if (!bufferErrorShown_)
            emit statusText(QStringLiteral("Time Delay: o buffer parou de crescer: %1").arg(error));
        bufferErrorShown_ = true;
        return;
    }
    if (!bufferFullShown_ && !bufferErrorShown_ &&
        live.PropsGet("object::mdelay.stat::full") == "true") {
        emit statusText(
            QStringLiteral("Time Delay: buffer cheio, guarda %1").arg(TempoAtualRec->text()));
        bufferFullShown_ = true;
    }
}

// The bar's value is negated. Example: a bar at -45 writes "45" to mdelay.time.
void TimeDelayPage::trackBarSeekChange() {
    try {
        liveProps().PropsSet("object::mdelay.time",
                             QString::number(-trackBarSeek->value()).toStdString());
    } catch (const std::exception&) {
    }
}

// livePreview and playerPreview throw when their object is missing. In leaveFullScreen, a missing
// live preview means the player's screen is never restored.
void TimeDelayPage::panelPreviewRecDblClick() {
    livePreview().PreviewFullScreen("", true, 0);
}

void TimeDelayPage::panelPreviewPlayDblClick() {
    playerPreview().PreviewFullScreen("", true, 0);
}

void TimeDelayPage::leaveFullScreen() {
    livePreview().PreviewFullScreen("", false, 0);
    playerPreview().PreviewFullScreen("", false, 0);
}

// Checked keeps the aspect ratio with letter-boxing; unchecked sends "none".
void TimeDelayPage::CheckBoxARClick() {
    liveProps().PropsSet("maintain_ar", onOff(CheckBoxAR->isChecked(), "letter-box", "none"));
}

void TimeDelayPage::CheckBoxARPlayClick() {
    playerPreviewProps().PropsSet("maintain_ar",
                                  onOff(CheckBoxARPlay->isChecked(), "letter-box", "none"));
}

void TimeDelayPage::CheckBoxDeinterlaceClick() {
    liveProps().PropsSet("deinterlace", onOff(CheckBoxDeinterlace->isChecked(), "1", "0"));
}

void TimeDelayPage::CheckBoxDeinterlacePlayClick() {
    playerPreviewProps().PropsSet("deinterlace",
                                  onOff(CheckBoxDeinterlacePlay->isChecked(), "1", "0"));
}

void TimeDelayPage::ChKWavePlayClick() {
    playerPreviewProps().PropsSet("object::overlay_waveform",
                                  onOff(ChKWavePlay->isChecked(), "1", "0"));
}

// Shared by the live video and audio boxes. It also stores the player's audio choice alongside the
// ingest one.
void TimeDelayPage::checkBoxVideoClick() {
    livePreview().PreviewEnable("", checkBoxAudio->isChecked(), checkBoxVideo->isChecked());
    leGravaRegistro(QStringLiteral("escrever"), QStringLiteral("PreviewAudioIngest"),
                    checkBoxAudio->isChecked() ? QStringLiteral("1") : QStringLiteral("0"));
    leGravaRegistro(QStringLiteral("escrever"), QStringLiteral("PreviewAudioPlayer"),
                    checkBoxAudioPlay->isChecked() ? QStringLiteral("1") : QStringLiteral("0"));
}

void TimeDelayPage::checkBoxVideoPlayClick() {
    playerPreview().PreviewEnable("", checkBoxAudioPlay->isChecked(),
                                  checkBoxVideoPlay->isChecked());
    // The player's audio choice is kept for the next run too.
    leGravaRegistro(QStringLiteral("escrever"), QStringLiteral("PreviewAudioPlayer"),
                    checkBoxAudioPlay->isChecked() ? QStringLiteral("1") : QStringLiteral("0"));
}

// The watch timer is stopped first so it cannot report the renderer during a restart. Unchecking
// closes the renderer if one exists. When checked, the renderer gets rate control and the named
// device, then starts from the playlist (id 1) or the live object. Any throw, including an error
// state after the start, goes to outputFailed.
void TimeDelayPage::checkBoxOutputClick() {
    auto renderer = ctx_.engine.m_objRenderer;
    TimerOutput->stop();
    if (!checkBoxOutput->isChecked()) {
        if (renderer)
            query<IMObject>(renderer)->ObjectClose();
        return;
    }
    try {
        if (!renderer)
            throw std::runtime_error("the renderer was not created");
        query<IMProps>(renderer)->PropsSet("rate-control", "true");
        if (ComboBoxRenderer->currentIndex() < 0)
            throw std::runtime_error("no output device is selected");
        renderer->DeviceSet("renderer", ComboBoxRenderer->currentText().toStdString(), "");
        const std::shared_ptr<IMObject> source = deviceInputItems_->checkedId() == 1
                                                     ? query<IMObject>(ctx_.engine.m_objPlaylist)
                                                     : ctx_.state.g_LiveObject;
        auto object = query<IMObject>(renderer);
        object->ObjectStart(source);
        // The engine reports a failed start through the object's state.
        if (object->ObjectStateGet() == eMS_Error)
            throw std::runtime_error(query<IMProps>(renderer)->PropsGet("stat::error"));
        TimerOutput->start();
    } catch (const std::exception& failure) {
        outputFailed(QString::fromUtf8(failure.what()));
    }
}

// The output box is disabled but keeps its check. RGDeviceInputClick is what runs the handler
// again.
void TimeDelayPage::outputFailed(const QString& reason) {
    ctx_.mostraAviso(QStringLiteral("Can't initiate output to Decklink: \r\n") + reason);
    checkBoxOutput->setEnabled(false);
}

// Polls only while an output is running. A renderer in error stops the polling and reports the
// engine's stat::error text once.
void TimeDelayPage::watchOutput() {
    // A device gone or a screen unplugged after the start leaves the renderer in error.
    try {
        auto renderer = ctx_.engine.m_objRenderer;
        if (!renderer || query<IMObject>(renderer)->ObjectStateGet() != eMS_Error)
            return;
        TimerOutput->stop();
        outputFailed(QString::fromStdString(query<IMProps>(renderer)->PropsGet("stat::error")));
    } catch (const std::exception&) {
    }
}

// Unchecking runs the handler, which closes the renderer. Checking starts the output with the
// newly chosen source. If the box was already unchecked, the first call emits nothing and only the
// start runs.
void TimeDelayPage::RGDeviceInputClick() {
    // Works on a box disabled by a failure too: this is how the output is tried again.
    checkBoxOutput->setChecked(false);
    checkBoxOutput->setChecked(true);
}

} // namespace zj8
