// Player, seek bar, cue marks and the export of the marked segment.

#include "playergroup.h"

#include "catalogue/datamodule.h"
#include "catalogue/funcoes.h"
#include "catalogue/settingsstore.h"
#include "controltag.h"
#include "enginegraph.h"
#include "formbuilders.h"
#include "mediaprobe.h"
#include "ui/levelmeter.h"
#include "urlclip.h"
#include "vulevel.h"

#include <QAction>
#include <QApplication>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QSlider>
#include <QTimer>

#include <cmath>

namespace zj8 {

namespace {

// The text the three time labels go back to when the player stops.
const QString kZeroTime = QStringLiteral("00:00:00:00");

// Runs `hook` for every event of `watched` before the control sees it; true consumes it.
class EventHook final : public QObject {
  public:
    // The hook is a child of the watched object, so it is deleted with it, and it filters that one
    // object only.
    EventHook(QObject* watched, std::function<bool(QEvent*)> hook)
        : QObject(watched), hook_(std::move(hook)) {
        watched->installEventFilter(this);
    }

  protected:
    // Each hook watches a single object, so the watched argument is not needed; the hook's return
    // value decides whether the control still gets the event.
    bool eventFilter(QObject*, QEvent* event) override { return hook_(event); }

  private:
    std::function<bool(QEvent*)> hook_;
};

// The window sees the arrow keys before its controls: a text box, which keeps the arrows
// for itself, must not swallow the seek bar's shortcuts.
class ArrowKeyPreview final : public QObject {
  public:
    // It is a child of the Right action, so it lives as long as that action. Because the filter
    // sits on the application, it sees every object's events before the object itself does.
    ArrowKeyPreview(QWidget* window, QAction* right, QAction* left)
        : QObject(right), window_(window), right_(right), left_(left) {
        qApp->installEventFilter(this);
    }

  protected:
    // Only key presses reach the rest of this filter; every other event passes through untouched.
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::KeyPress)
            return false;
        auto* widget = qobject_cast<QWidget*>(watched);
        // Keys typed in other top-level windows (dialogs, message boxes) keep their normal
        // meaning.
        if (!widget || widget->window() != window_)
            return false;
        const auto* key = static_cast<QKeyEvent*>(event);
        // The keypad flag is masked out, so the keypad arrows count as arrows. Shift, Ctrl or Alt
        // with an arrow go on to the control, for example to select text.
        if ((key->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier)
            return false;
        QAction* action = key->key() == Qt::Key_Right  ? right_
                          : key->key() == Qt::Key_Left ? left_
                                                       : nullptr;
        // A disabled action leaves the key to the control instead of swallowing it.
        if (!action || !action->isEnabled())
            return false;
        action->trigger();
        // Consumed here, so the focused text box never moves its cursor on the same key press.
        return true;
    }

  private:
    QWidget* window_;
    QAction* right_;
    QAction* left_;
};

// A label's click: the left button released over it.
class LabelClick final : public QObject {
  public:
    LabelClick(QLabel* label, std::function<void()> click)
        : QObject(label), click_(std::move(click)) {
        label->installEventFilter(this);
    }

  protected:
    // A press on the label that is dragged off and released outside its rectangle is no click.
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::MouseButtonRelease) {
            const auto* mouse = static_cast<QMouseEvent*>(event);
            const auto* label = static_cast<QWidget*>(watched);
            if (mouse->button() == Qt::LeftButton &&
                label->rect().contains(mouse->position().toPoint()))
                click_();
        }
        // Never consumes the event, so the label still handles it as usual.
        return false;
    }

  private:
    std::function<void()> click_;
};

} // namespace

// The group is a child of the window, so it is deleted with it. Controls sit at fixed pixel
// places. The timer starts at once; its tick does nothing while the playlist is empty.
PlayerGroup::PlayerGroup(const PanelContext& context, QWidget* area)
    : QObject(area->window()), ctx_(context) {
    VUPlay = new LevelMeter(area);
    VUPlay->setObjectName(QStringLiteral("VUPlay"));
    VUPlay->setGeometry(728, 401, 611, 22);
    VUPlay->setMaximum(255);

    GBPlay = groupBox(area, QStringLiteral("GBPlay"), QString(), QRect(730, 426, 611, 90));

    const int w = 78, h = 28, y = 8;
    BtCueIn = button(GBPlay, QStringLiteral("BtCueIn"), QStringLiteral("iN"), QRect(8, y, w, h));
    BtPlay = button(GBPlay, QStringLiteral("BtPlay"), QStringLiteral("PLAY"), QRect(90, y, w, h));
    BtPausa =
        button(GBPlay, QStringLiteral("BtPausa"), QStringLiteral("PAUSE"), QRect(172, y, w, h));
    BtStop = button(GBPlay, QStringLiteral("BtStop"), QStringLiteral("STOP"), QRect(254, y, w, h));
    btCueOut =
        button(GBPlay, QStringLiteral("btCueOut"), QStringLiteral("OUT"), QRect(336, y, w, h));
    BtExportar =
        button(GBPlay, QStringLiteral("BtExportar"), QStringLiteral("EXPORT"), QRect(418, y, w, h));
    // EXPORT waits until a play of an address or two cue marks enable it.
    BtExportar->setEnabled(false);

    LblStatusPlay = label(GBPlay, QStringLiteral("STOP"), QRect(502, y, 100, h),
                          QStringLiteral("LblStatusPlay"));
    LblStatusPlay->setAlignment(Qt::AlignCenter);
    LblStatusPlay->setStyleSheet(QStringLiteral("color: grey;"));
    setPixelFont(LblStatusPlay, 14, true);

    TBPlay = new QSlider(Qt::Horizontal, GBPlay);
    TBPlay->setObjectName(QStringLiteral("TBPlay"));
    TBPlay->setGeometry(8, 40, 595, 20);
    // 0..1000 is the scale that posicaoBarra maps to and that TBPlayChange divides by.
    TBPlay->setRange(0, 1000);
    TBPlay->setToolTip(QStringLiteral(" Arrow keys left and Right  moves shuttle bar"));

    const QString mono = QStringLiteral("DejaVu Sans Mono");
    label(GBPlay, QStringLiteral("Posição "), QRect(8, 64, 56, 20));
    TempoAtual = label(GBPlay, QStringLiteral("00:00:00:00"), QRect(64, 64, 110, 20),
                       QStringLiteral("TempoAtual"));
    label(GBPlay, QStringLiteral("Total"), QRect(210, 64, 40, 20));
    LblDuracao = label(GBPlay, QStringLiteral("00:00:00:00"), QRect(252, 64, 110, 20),
                       QStringLiteral("LblDuracao"));
    label(GBPlay, QStringLiteral("Parcial"), QRect(400, 64, 50, 20));
    LblParcial = label(GBPlay, QStringLiteral("00:00:00:00"), QRect(452, 64, 110, 20),
                       QStringLiteral("LblParcial"));
    for (QLabel* l : {TempoAtual, LblDuracao, LblParcial})
        setPixelFont(l, 13, true, mono);

    TimerPlay = new QTimer(this);
    TimerPlay->setObjectName(QStringLiteral("TimerPlay"));
    // About 30 ticks a second drive the times, the seek bar and the level meter.
    TimerPlay->setInterval(33);
    connect(TimerPlay, &QTimer::timeout, this, &PlayerGroup::TimerPlayTimer);
    TimerPlay->start();
    opener_ = new UrlOpener(this);

    // Each handler is wrapped, so an exception ends that action with an error box instead of
    // leaving the event loop.
    connect(BtPlay, &QPushButton::clicked, this, ctx_.guarded([this] { BtPlayClick(BtPlay); }));
    connect(BtPausa, &QPushButton::clicked, this, ctx_.guarded([this] { BtPausaClick(); }));
    connect(BtStop, &QPushButton::clicked, this, ctx_.guarded([this] { BtStopClick(BtStop); }));
    // valueChanged also fires when the timer moves the bar; TBPlayChange seeks only while the
    // bar's Tag is 1, so the timer's own updates never seek back.
    connect(TBPlay, &QSlider::valueChanged, this, ctx_.guarded([this] { TBPlayChange(); }));

    // The press is seen before the bar moves its thumb; the release after the drag ended.
    new EventHook(TBPlay, [this](QEvent* event) {
        // The Tag is set on press, so the value change caused by the press itself already seeks;
        // it returns to 0 on release.
        if (event->type() == QEvent::MouseButtonPress)
            TBPlayMouseDown();
        else if (event->type() == QEvent::MouseButtonRelease)
            TBPlayMouseUp();
        return false;
    });

    QWidget* window = area->window();
    Forward = new QAction(QStringLiteral("Forward"), this);
    Forward->setObjectName(QStringLiteral("Forward"));
    Forward->setShortcut(QKeySequence(Qt::Key_Right));
    Rewind = new QAction(QStringLiteral("Rewind"), this);
    Rewind->setObjectName(QStringLiteral("Rewind"));
    Rewind->setShortcut(QKeySequence(Qt::Key_Left));
    for (QAction* action : {Forward, Rewind}) {
        // With a window context the arrows act whatever control in the window has the focus.
        action->setShortcutContext(Qt::WindowShortcut);
        window->addAction(action);
    }
    connect(Forward, &QAction::triggered, this, ctx_.guarded([this] { ForwardExecute(); }));
    connect(Rewind, &QAction::triggered, this, ctx_.guarded([this] { RewindExecute(); }));
    // Without this, a focused text box would take the arrows before the window's shortcuts.
    new ArrowKeyPreview(window, Forward, Rewind);
    createCueControls();
}

void PlayerGroup::setIngestFileChosen() {
    // BtStopClick re-reads the ingest list only while this Tag is 0.
    setTagOf(BtPlay, 1);
}

void PlayerGroup::setStatusText(const QString& text) {
    LblStatusPlay->setText(text);
}

void PlayerGroup::setOpening(bool opening) {
    // PLAY would put a clip where the address is about to land: it waits for the opening.
    opening_ = opening;
    BtPlay->setEnabled(!opening);
    if (opening) {
        // Kept so that the end of the opening can put back the status shown before it.
        statusBeforeOpening_ = LblStatusPlay->text();
        LblStatusPlay->setText(QStringLiteral("ABRINDO"));
    } else {
        LblStatusPlay->setText(statusBeforeOpening_);
    }
}

void PlayerGroup::playOpenedAddress() {
    // Export is offered, as for an address opened by PLAY.
    startPlaying(true);
}

void PlayerGroup::BtPlayClick(QObject*) {
    if (opening_)
        return; // a double click in the grid while an address opens
    // A running export is closed first, because the playlist it reads is about to change.
    if (ctx_.engine.myObject_Export)
        ctx_.engine.myObject_Export->ObjectClose();

    // A non-empty text means the searched clip can't be chosen; it is shown and nothing plays.
    if (const QString gone = ctx_.dm->chooseSearchedClip(); !gone.isEmpty()) {
        ctx_.mostraAviso(gone);
        return;
    }
    emit statusText(ctx_.dm->sql_clips_pesquisaINFO.asString());
    ctx_.state.g_CurrentFile = ctx_.dm->sql_clips_pesquisaARQUIVO.asString();
    const bool isUrl = ctx_.dm->sql_clips_pesquisaTIPO.asString() == QLatin1String("ST");

    // Items from index 0 on are removed first, so the new item is the head that the tick and
    // EXPORT read at index 0.
    ctx_.engine.m_objPlaylist->PlaylistRemoveByIndex(0, -1);
    if (isUrl) {
        // The address may take seconds to answer: the window stays live and says so.
        const QString url = ctx_.state.g_CurrentFile;
        setOpening(true);
        // The callback runs after BtPlayClick has returned, outside its guard. That is why the
        // play below has its own guarded wrapper. The opening state ends first on both paths.
        opener_->open(ctx_.engine.m_objPlaylist, url, [this, url](std::shared_ptr<IMItem> item) {
            setOpening(false);
            if (!item) {
                LblStatusPlay->setText(QStringLiteral("ERRO"));
                emit statusText(QStringLiteral("Não foi possível abrir ") + url);
                return;
            }
            ctx_.guarded([this] {
                startPlaying(true);
                emit statusText(ctx_.probe.verificaPlayer(ctx_.state.g_CurrentFile));
            })();
        });
        // Nothing plays yet; the callback starts the play once the address answers.
        return;
    }
    // The clip's own file comes first. The last recording's file is the fallback, limited to the
    // cue marks and rewound. With neither file present nothing plays, although the playlist is
    // already emptied.
    if (QFileInfo(ctx_.state.g_CurrentFile).isFile()) {
        ctx_.engine.m_objPlaylist->PlaylistAdd(nullptr, ctx_.state.g_CurrentFile.toStdString(), "",
                                               0);
    } else if (QFileInfo(ctx_.state.g_RecFile).isFile()) {
        ctx_.engine.m_objPlaylist->PlaylistAdd(nullptr, ctx_.state.g_RecFile.toStdString(), "", 0);
        if (auto item = ctx_.engine.m_objPlaylist->PlaylistGetByIndex(0))
            item->FileInOutSet(ctx_.state.g_CueIn, ctx_.state.g_CueOut);
        ctx_.engine.m_objPlaylist->PlaylistPosSet(0, 0, 0);
    } else {
        return;
    }
    // Local files are played without offering export.
    startPlaying(false);
    emit statusText(ctx_.probe.verificaPlayer(ctx_.state.g_CurrentFile));
}

void PlayerGroup::startPlaying(bool exportable) {
    // STOP stops the timer, so each play starts it again.
    TimerPlay->start();
    ctx_.engine.m_pFile->FilePlayStart();
    LblStatusPlay->setText(QStringLiteral("PLAY"));
    // Example: in 10 s, out 25 s gives 15 s. After a STOP both marks are 0.
    LblParcial->setText(segParaTimecode(ctx_.state.g_CueOut - ctx_.state.g_CueIn));
    BtExportar->setEnabled(exportable);
}

void PlayerGroup::BtPausaClick() {
    // PAUSE toggles: a paused player resumes, any other state pauses.
    if (ctx_.engine.m_pObjectPlay->ObjectStateGet() == eMS_Paused)
        ctx_.engine.m_pFile->FilePlayStart();
    else
        ctx_.engine.m_pFile->FilePlayPause(0);
}

// Also run, with no sender, by the player's end of file (queued to the GUI thread).
void PlayerGroup::BtStopClick(QObject*) {
    if (ctx_.engine.myObject_Export)
        ctx_.engine.myObject_Export->ObjectClose();
    // The end-of-file path may run before the engine objects exist, so both are checked.
    if (ctx_.engine.m_objPlaylist && ctx_.engine.m_pFile) {
        ctx_.engine.m_objPlaylist->PlaylistBackgroundSet(nullptr, "colorbars-ntsc", "");
        ctx_.engine.m_pFile->FilePlayStop(0);
        ctx_.engine.m_objPlaylist->PlaylistPosSet(0, 0, 0);
    }
    if (tagOf(BtPlay) == 0)
        emit ingestListStale();
    emit stopped();
    LblStatusPlay->setText(QStringLiteral("STOP"));
    // After STOP, EXPORT stays available only for a row of type ST; a window without a catalogue
    // disables it.
    BtExportar->setEnabled(ctx_.dm &&
                           ctx_.dm->sql_clips_pesquisaTIPO.asString() == QLatin1String("ST"));
    // Marks are cleared, so the next play's partial time starts from zero.
    ctx_.state.g_CueIn = 0;
    ctx_.state.g_CueOut = 0;
    TimerPlay->stop();
    VUPlay->setPosition(0);
    TempoAtual->setText(kZeroTime);
    LblDuracao->setText(kZeroTime);
    LblParcial->setText(kZeroTime);
    // This value change seeks only if the bar's Tag is still 1.
    TBPlay->setValue(0);
}

void PlayerGroup::TimerPlayTimer() {
    // With no item the labels and bar keep their last values.
    if (!ctx_.engine.m_objPlaylist || ctx_.engine.m_objPlaylist->PlaylistGetCount() <= 0)
        return;
    try {
        const MPlaylistPos pos = ctx_.engine.m_objPlaylist->PlaylistPosGet();
        const auto item = ctx_.engine.m_objPlaylist->PlaylistGetByIndex(pos.index);
        if (!item)
            throw EngineError("the player has no current item");
        const MInOut io = item->FileInOutGet();
        // The out mark counts only when it lies past the in mark. Example: in 0, out 0, duration
        // 120 gives a length of 120 s.
        const double length = io.out_s > io.in_s ? io.out_s : io.duration_s;
        // MarcaCue stores this position as the cue mark.
        ctx_.state.g_PlayPos = pos.time_s;
        // While the operator drags or nudges the bar, the tick leaves its thumb alone.
        if (tagOf(TBPlay) == 0)
            TBPlay->setValue(posicaoBarra(pos.time_s, length));
        TempoAtual->setText(segParaTimecode(pos.time_s));
        LblDuracao->setText(segParaTimecode(length));
        controlaVu();
        // A good tick ends the fault, so the next fault shows a box again.
        playTickFailing_ = false;
    } catch (const std::exception&) {
        // The timer keeps firing while the box is open: one box per fault, not per tick.
        if (playTickFailing_)
            return;
        playTickFailing_ = true;
        ctx_.prompts.inform(QStringLiteral(" Erro no timer do ingest"));
    }
}

int PlayerGroup::posicaoBarra(double t_s, double length_s) {
    // Example: t 30 s of 120 s gives 250. t 1 s of 400 s gives 2.5, which rounds to 2. A length of
    // 0 gives infinity or NaN.
    const double position = 1000.0 * t_s / length_s;
    if (!std::isfinite(position))
        return 0;
    // Times past the length are clamped to 1000, and negative times to 0.
    return static_cast<int>(roundHalfEven(std::clamp(position, 0.0, 1000.0)));
}

void PlayerGroup::controlaVu() {
    // Reset first, so a missing track or a failure leaves the meter at 0.
    VUPlay->setPosition(0);
    try {
        const auto audio = query<IMAudio>(ctx_.engine.m_objPlaylist);
        const auto track = audio->AudioTrackGetByIndex(audio->AudioTracksGetCount() - 1);
        if (!track)
            return;
        M_AUDIO_TRACK_LOUDNESS input{};
        M_AUDIO_TRACK_LOUDNESS output{};
        track->TrackLoudnessGet(input, output);
        // The meter shows the last audio track's output, the second value of its VU array.
        VUPlay->setPosition(nivelVu(output.arrVUMeter[1]));
    } catch (...) {
        VUPlay->setPosition(0);
    }
}

void PlayerGroup::TBPlayChange() {
    if (tagOf(TBPlay) == 0 || !ctx_.engine.m_pFile)
        return;
    const MInOut io = ctx_.engine.m_pFile->FileInOutGet();
    // Example: in 10 s, out 70 s, bar 500 of 1000 gives 10 + 60 × 0.5 = 40 s. Without an out mark
    // the span runs from in to the duration.
    const double span = io.out_s > io.in_s ? io.out_s - io.in_s : io.duration_s - io.in_s;
    ctx_.engine.m_pFile->FilePosSet(io.in_s + span * TBPlay->value() / TBPlay->maximum(), 0);
}

void PlayerGroup::TBPlayMouseDown() {
    setTagOf(TBPlay, 1);
}

void PlayerGroup::TBPlayMouseUp() {
    setTagOf(TBPlay, 0);
}

void PlayerGroup::ForwardExecute() {
    // Tag 1 makes the value change seek. One step is 1/1000 of the span: 0.12 s of a 120 s file.
    // At either end the slider clamps, so nothing changes and nothing seeks.
    setTagOf(TBPlay, 1);
    TBPlay->setValue(TBPlay->value() + 1);
}

void PlayerGroup::RewindExecute() {
    setTagOf(TBPlay, 1);
    TBPlay->setValue(TBPlay->value() - 1);
}

void PlayerGroup::createCueControls() {
    connect(BtCueIn, &QPushButton::clicked, this, ctx_.guarded([this] { BtCueInClick(); }));
    connect(btCueOut, &QPushButton::clicked, this, ctx_.guarded([this] { btCueOutClick(); }));
    connect(BtExportar, &QPushButton::clicked, this, ctx_.guarded([this] { BtExportarClick(); }));
    new LabelClick(LblDuracao, [this] { LblDuracaoClick(); });
    // A click on either time label clears the marks.
    new LabelClick(LblParcial, [this] { LblDuracaoClick(); });
}

void PlayerGroup::BtCueInClick() {
    MarcaCue(0);
}

void PlayerGroup::btCueOutClick() {
    MarcaCue(1);
}

void PlayerGroup::MarcaCue(int io) {
    // What the player found when it opened the clip; a row the player does not hold keeps
    // the INFO and FORMATO it has.
    const QString info = ctx_.probe.verificaPlayer(ctx_.dm->sql_clips_pesquisaARQUIVO.asString());
    // Written even when empty. g_ResolutionClass is renewed only when the probe finds media, so
    // FORMATO is stored below only in that case.
    ctx_.state.g_FileInfoText = info;
    // Kept before the post and the refresh, so the search list can find the same clip again
    // afterwards.
    const qint64 id = ctx_.dm->Sql_ClipsID.asLargeInt();

    ctx_.dm->Sql_Clips.setTag(1);
    ctx_.dm->Sql_Clips.edit();
    if (io == 0) {
        // In and out marks go to the row and to the shared marks that play and export use.
        ctx_.dm->Sql_ClipsCUE_IN.setAsCurrency(ctx_.state.g_PlayPos);
        ctx_.state.g_CueIn = ctx_.state.g_PlayPos;
    } else {
        ctx_.dm->Sql_ClipsCUE_OUT.setAsFloat(ctx_.state.g_PlayPos);
        ctx_.state.g_CueOut = ctx_.state.g_PlayPos;
    }
    if (!info.isEmpty()) {
        ctx_.dm->Sql_ClipsINFO.setAsString(ctx_.state.g_FileInfoText);
        ctx_.dm->Sql_ClipsFORMATO.setAsString(ctx_.state.g_ResolutionClass);
    }
    // Tag 0 tells the post rule that the post comes from here: back to the posted clip.
    ctx_.dm->Sql_Clips.setTag(0);
    ctx_.dm->Sql_Clips.post();

    ctx_.dm->Sql_Clips.refresh();
    ctx_.dm->sql_clips_pesquisa.refresh();
    // Both datasets are refreshed, then the search list is put back on the clip that was marked.
    ctx_.dm->sql_clips_pesquisa.locate(QStringLiteral("id"), id);
    emit clipPosted();

    // A mark at exactly 0 s does not count: with in 0 and out 20, EXPORT stays as it was.
    if (ctx_.state.g_CueIn > 0 && ctx_.state.g_CueOut > 0) {
        BtExportar->setEnabled(true);
        LblParcial->setText(segParaTimecode(ctx_.state.g_CueOut - ctx_.state.g_CueIn));
    }
}

void PlayerGroup::LblDuracaoClick() {
    // Only the shared marks are cleared; the row's CUE fields, the partial label and EXPORT keep
    // their state.
    ctx_.state.g_CueIn = 0;
    ctx_.state.g_CueOut = 0;
}

void PlayerGroup::BtExportarClick() {
    // The export writer converts to the video and audio formats chosen by index in the shared
    // state.
    const auto format = query<IMFormat>(ctx_.engine.myWriter_Export);
    M_VID_PROPS video{};
    format->FormatVideoGetByIndex(eMFT_Convert, ctx_.state.g_VideoFormatIdx, video);
    format->FormatVideoSet(eMFT_Convert, video);
    M_AUD_PROPS audio{};
    format->FormatAudioGetByIndex(eMFT_Convert, ctx_.state.g_AudioFormatIdx, audio);
    format->FormatAudioSet(eMFT_Convert, audio);

    // An empty playlist has no item to mark; the steps before the dialog still run.
    if (const auto item = ctx_.engine.m_objPlaylist->PlaylistGetByIndex(0)) {
        // A player already past the out mark would end the item as soon as it sees the marks.
        ctx_.engine.m_objPlaylist->PlaylistPosSet(0, ctx_.state.g_CueIn, 0);
        item->FileInOutSet(ctx_.state.g_CueIn, ctx_.state.g_CueOut);
    }

    // The export object's state decides the step: a paused one restarts with the player as its
    // source, and a running one has its writer name cleared.
    switch (ctx_.engine.myObject_Export->ObjectStateGet()) {
    case eMS_Paused:
        ctx_.engine.myObject_Export->ObjectStart(ctx_.engine.m_pObjectPlay);
        break;
    case eMS_Running:
        ctx_.engine.myWriter_Export->WriterNameSet("", "");
        break;
    default:
        break;
    }

    ctx_.engine.m_objPlaylist->PlaylistBackgroundSet(nullptr, "", "");

    const auto playerProps = query<IMProps>(ctx_.engine.m_objPlaylist);
    const auto writerProps = query<IMProps>(ctx_.engine.myWriter_Export);
    // Player and writer properties are set before the file is chosen, even if the operator then
    // cancels.
    playerProps->PropsSet("loop", "false");
    playerProps->PropsSet("active_frc", "false");
    playerProps->PropsSet("preview.drop_frames", "true");
    writerProps->PropsSet("rate_control", "true");
    writerProps->PropsSet("pull_mode", "false");

    const QString ext =
        leGravaRegistro(QStringLiteral("ler"), QStringLiteral("extensao"), QStringLiteral("avi"));
    if (ctx_.engine.m_objPlaylist->PlaylistGetCount() < 1)
        return;

    const auto file = ctx_.prompts.saveFile(QString(), ctx_.state.g_IngestDir + QLatin1Char('/'),
                                            QStringLiteral("Formato de video :") + ext +
                                                QStringLiteral(" |*.") + ext,
                                            QLatin1Char('.') + ext);
    // A cancelled or empty choice starts no export.
    if (!file || file->isEmpty())
        return;

    ctx_.engine.myWriter_Export->WriterNameSet(file->toStdString(),
                                               ctx_.state.g_CodecParams.toStdString());
    // The export object takes the player as its source, then the player rewinds to the head item,
    // which carries the marks set above, and plays.
    ctx_.engine.myObject_Export->ObjectStart(ctx_.engine.m_pObjectPlay);
    ctx_.engine.m_objPlaylist->PlaylistPosSet(0, 0, 0);
    query<IMFile>(ctx_.engine.m_objPlaylist)->FilePlayStart();
    // Disabled, so a second click cannot start another export over the running one.
    BtExportar->setEnabled(false);
}

} // namespace zj8
