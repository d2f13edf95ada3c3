// Player and seek bar.

#include "frmprincipal.h"

#include "catalogue/funcoes.h"
#include "ui/levelmeter.h"

#include <QAction>
#include <QApplication>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QSlider>
#include <QStatusBar>
#include <QTimer>

#include <cmath>

namespace zj8 {

namespace {

// Shown in the three time labels after a stop.
const QString kZeroTime = QStringLiteral("00:00:00:00");

// Runs `hook` for every event of `watched` before the control sees it; true consumes it.
class EventHook final : public QObject {
public:
    // Parented to the watched object, so the hook is deleted with it and Qt drops the filter then.
    EventHook(QObject* watched, std::function<bool(QEvent*)> hook)
        : QObject(watched), hook_(std::move(hook))
    {
        watched->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject*, QEvent* event) override { return hook_(event); }

private:
    std::function<bool(QEvent*)> hook_;
};

// The window sees the arrow keys before its controls: a text box, which keeps the arrows
// for itself, must not swallow the seek bar's shortcuts.
class ArrowKeyPreview final : public QObject {
public:
    // Installed on the whole application and parented to the window, so it lives and dies with the
    // window. It sees every key press before the object that receives it.
    ArrowKeyPreview(QWidget* window, QAction* right, QAction* left)
        : QObject(window), window_(window), right_(right), left_(left)
    {
        qApp->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() != QEvent::KeyPress)
            return false;
        auto* widget = qobject_cast<QWidget*>(watched);
        if (!widget || widget->window() != window_)
            return false;
        const auto* key = static_cast<QKeyEvent*>(event);
        // Only bare arrows qualify; the keypad flag is ignored, so keypad arrows work. Shift+Right
        // and the like go on to the control.
        if ((key->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier)
            return false;
        QAction* action = key->key() == Qt::Key_Right  ? right_
                          : key->key() == Qt::Key_Left ? left_
                                                       : nullptr;
        // A disabled action lets the key through to the control. A triggered one consumes the key,
        // so a text box does not also move its cursor.
        if (!action || !action->isEnabled())
            return false;
        action->trigger();
        return true;
    }

private:
    QWidget* window_;
    QAction* right_;
    QAction* left_;
};

// Ties go to the even neighbour: 2.5 gives 2, 3.5 gives 4, and 2.6 gives 3.
int roundHalfEven(double value)
{
    const double below = std::floor(value);
    const double fraction = value - below;
    if (fraction > 0.5 || (fraction == 0.5 && std::fmod(below, 2) != 0))
        return static_cast<int>(below) + 1;
    return static_cast<int>(below);
}

} // namespace

void TFrmPrincipal::createPlayerControls()
{
    connect(BtPlay, &QPushButton::clicked, this, guarded([this] { BtPlayClick(BtPlay); }));
    connect(BtPausa, &QPushButton::clicked, this, guarded([this] { BtPausaClick(); }));
    connect(BtStop, &QPushButton::clicked, this, guarded([this] { BtStopClick(BtStop); }));
    connect(TBPlay, &QSlider::valueChanged, this, guarded([this] { TBPlayChange(); }));

    // The press is seen before the bar moves its thumb; the release after the drag ended.
    new EventHook(TBPlay, [this](QEvent* event) {
        if (event->type() == QEvent::MouseButtonPress)
            TBPlayMouseDown();
        else if (event->type() == QEvent::MouseButtonRelease)
            TBPlayMouseUp();
        return false;
    });

    Forward = new QAction(QStringLiteral("Forward"), this);
    Forward->setObjectName(QStringLiteral("Forward"));
    // The arrows are window shortcuts. ArrowKeyPreview triggers these same actions first for bare
    // arrows, even when a text box has focus.
    Forward->setShortcut(QKeySequence(Qt::Key_Right));
    Rewind = new QAction(QStringLiteral("Rewind"), this);
    Rewind->setObjectName(QStringLiteral("Rewind"));
    Rewind->setShortcut(QKeySequence(Qt::Key_Left));
    for (QAction* action : {Forward, Rewind}) {
        action->setShortcutContext(Qt::WindowShortcut);
        addAction(action);
    }
    connect(Forward, &QAction::triggered, this, guarded([this] { ForwardExecute(); }));
    connect(Rewind, &QAction::triggered, this, guarded([this] { RewindExecute(); }));
    new ArrowKeyPreview(this, Forward, Rewind);
}

void TFrmPrincipal::BtPlayClick(QObject*)
{
    if (myObject_Export)
        myObject_Export->ObjectClose();

    // The clip row is found by the search result's id, and its info, file and type are read from
    // that search row.
    DM->Sql_Clips.locate(QStringLiteral("id"), DM->sql_clips_pesquisaID.value());
    StatusBar->showMessage(DM->sql_clips_pesquisaINFO.asString());
    state_.g_CurrentFile = DM->sql_clips_pesquisaARQUIVO.asString();
    // Type "ST" is a stream address, playable even though it is no local file.
    const bool isUrl = DM->sql_clips_pesquisaTIPO.asString() == QLatin1String("ST");

    m_objPlaylist->PlaylistRemoveByIndex(0, -1);
    // The chosen file comes first. The recording file, cut to g_CueIn–g_CueOut and placed at its
    // start, is the fallback.
    if (QFileInfo(state_.g_CurrentFile).isFile() || isUrl) {
        m_objPlaylist->PlaylistAdd(nullptr, state_.g_CurrentFile.toStdString(), "", 0);
    } else if (QFileInfo(state_.g_RecFile).isFile()) {
        m_objPlaylist->PlaylistAdd(nullptr, state_.g_RecFile.toStdString(), "", 0);
        if (auto item = m_objPlaylist->PlaylistGetByIndex(0))
            item->FileInOutSet(state_.g_CueIn, state_.g_CueOut);
        m_objPlaylist->PlaylistPosSet(0, 0, 0);
    } else {
        // Nothing plays, but the status message and g_CurrentFile have already changed.
        return;
    }

    TimerPlay->start();
    m_pFile->FilePlayStart();
    LblStatusPlay->setText(QStringLiteral("PLAY"));
    StatusBar->showMessage(verificaIngest(state_.g_CurrentFile));
    // Shows the cue span; after a stop both cues are 0, so this shows zero time.
    LblParcial->setText(segParaTimecode(state_.g_CueOut - state_.g_CueIn));
    BtExportar->setEnabled(isUrl);
}

void TFrmPrincipal::BtPausaClick()
{
    // Resumes when paused, and pauses in any other state.
    if (m_pObjectPlay->ObjectStateGet() == eMS_Paused)
        m_pFile->FilePlayStart();
    else
        m_pFile->FilePlayPause(0);
}

// Also run, with no sender, by the player's end of file (queued to the GUI thread).
void TFrmPrincipal::BtStopClick(QObject*)
{
    if (myObject_Export)
        myObject_Export->ObjectClose();
    // The engine calls run only while the playlist and file objects exist. The labels, cues and
    // bar are reset either way.
    if (m_objPlaylist && m_pFile) {
        m_objPlaylist->PlaylistBackgroundSet(nullptr, "colorbars-ntsc", "");
        m_pFile->FilePlayStop(0);
        m_objPlaylist->PlaylistPosSet(0, 0, 0);
    }
    // A click on the ingest list sets BtPlay's tag to 1, and then this refresh is skipped.
    if (tagOf(BtPlay) == 0)
        refreshIngestList();
    EdCodigo->clear();
    LblStatusPlay->setText(QStringLiteral("STOP"));
    BtExportar->setEnabled(DM && DM->sql_clips_pesquisaTIPO.asString() == QLatin1String("ST"));
    state_.g_CueIn = 0;
    state_.g_CueOut = 0;
    TimerPlay->stop();
    VUPlay->setPosition(0);
    TempoAtual->setText(kZeroTime);
    LblDuracao->setText(kZeroTime);
    LblParcial->setText(kZeroTime);
    TBPlay->setValue(0);
}

void TFrmPrincipal::TimerPlayTimer()
{
    if (!m_objPlaylist || m_objPlaylist->PlaylistGetCount() <= 0)
        return;
    try {
        const MPlaylistPos pos = m_objPlaylist->PlaylistPosGet();
        const auto item = m_objPlaylist->PlaylistGetByIndex(pos.index);
        if (!item)
            throw EngineError("the player has no current item");
        const MInOut io = item->FileInOutGet();
        // The out point sets the length when it lies past the in point; otherwise the file's whole
        // duration does.
        const double length = io.out_s > io.in_s ? io.out_s : io.duration_s;
        state_.g_PlayPos = pos.time_s;
        // While the operator drags or steps the bar (tag 1), the timer does not move it.
        if (tagOf(TBPlay) == 0)
            TBPlay->setValue(posicaoBarra(pos.time_s, length));
        TempoAtual->setText(segParaTimecode(pos.time_s));
        LblDuracao->setText(segParaTimecode(length));
        controlaVu();
        // Clearing the flag on success lets a later fault open a new box.
        playTickFailing_ = false;
    } catch (const std::exception&) {
        // The timer keeps firing while the box is open: one box per fault, not per tick.
        if (playTickFailing_)
            return;
        playTickFailing_ = true;
        prompts_->inform(QStringLiteral(" Erro no timer do ingest"));
    }
}

int TFrmPrincipal::posicaoBarra(double t_s, double length_s)
{
    // Position in thousandths of the length: 45 s of 120 s gives 375. A zero length gives infinity
    // or NaN, which falls back to 0.
    const double position = 1000.0 * t_s / length_s;
    if (!std::isfinite(position))
        return 0;
    // Clamped first, so a time past the end shows 1000 and a negative one shows 0.
    return roundHalfEven(std::clamp(position, 0.0, 1000.0));
}

void TFrmPrincipal::controlaVu()
{
    // Reset first, so a missing track or a failed query leaves the meter at 0.
    VUPlay->setPosition(0);
    try {
        const auto audio = query<IMAudio>(m_objPlaylist);
        const auto track = audio->AudioTrackGetByIndex(audio->AudioTracksGetCount() - 1);
        if (!track)
            return;
        M_AUDIO_TRACK_LOUDNESS input{};
        M_AUDIO_TRACK_LOUDNESS output{};
        track->TrackLoudnessGet(input, output);
        // Reads the output loudness of the last audio track, element 1 of its VU array.
        VUPlay->setPosition(nivelVu(output.arrVUMeter[1]));
    } catch (...) {
        VUPlay->setPosition(0);
    }
}

void TFrmPrincipal::TBPlayChange()
{
    // Seeks only while tag is 1, so the timer's own setValue calls (tag 0) never seek back.
    if (tagOf(TBPlay) == 0 || !m_pFile)
        return;
    const MInOut io = m_pFile->FileInOutGet();
    const double span = io.out_s > io.in_s ? io.out_s - io.in_s : io.duration_s - io.in_s;
    // Maps the bar onto the span from the in point: with in 10 s, out 70 s and value 500 of 1000,
    // the seek goes to 10 + 60 × 0.5 = 40 s.
    m_pFile->FilePosSet(io.in_s + span * TBPlay->value() / TBPlay->maximum(), 0);
}

void TFrmPrincipal::TBPlayMouseDown()
{
    setTagOf(TBPlay, 1);
}

void TFrmPrincipal::TBPlayMouseUp()
{
    setTagOf(TBPlay, 0);
}

void TFrmPrincipal::ForwardExecute()
{
    // Tag 1 makes the change below a seek of one slider step. The tag stays 1 until a mouse
    // release on the bar.
    setTagOf(TBPlay, 1);
    TBPlay->setValue(TBPlay->value() + 1);
}

void TFrmPrincipal::RewindExecute()
{
    // Same as ForwardExecute, one step back.
    setTagOf(TBPlay, 1);
    TBPlay->setValue(TBPlay->value() - 1);
}

} // namespace zj8
