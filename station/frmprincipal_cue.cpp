// Cue marks and the export of the marked segment.

#include "frmprincipal.h"

#include "catalogue/funcoes.h"
#include "catalogue/settingsstore.h"

#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>

namespace zj8 {

namespace {

// A label's click: the left button released over it.
class LabelClick final : public QObject {
public:
    // The filter is a child of the label, so it is destroyed along with the label. Nothing else
    // needs to keep or free it.
    LabelClick(QLabel* label, std::function<void()> click)
        : QObject(label), click_(std::move(click))
    {
        label->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::MouseButtonRelease) {
            const auto* mouse = static_cast<QMouseEvent*>(event);
            const auto* label = static_cast<QWidget*>(watched);
            // Only the release is checked, so a press outside the label that is released inside it
            // also counts. Returning false lets the label still receive the event.
            if (mouse->button() == Qt::LeftButton &&
                label->rect().contains(mouse->position().toPoint()))
                click_();
        }
        return false;
    }

private:
    std::function<void()> click_;
};

} // namespace

// Both duration labels share the same handler, which clears the cue marks.
void TFrmPrincipal::createCueControls()
{
    connect(BtCueIn, &QPushButton::clicked, this, guarded([this] { BtCueInClick(); }));
    connect(btCueOut, &QPushButton::clicked, this, guarded([this] { btCueOutClick(); }));
    connect(BtExportar, &QPushButton::clicked, this, guarded([this] { BtExportarClick(); }));
    new LabelClick(LblDuracao, [this] { LblDuracaoClick(); });
    new LabelClick(LblParcial, [this] { LblDuracaoClick(); });
}

void TFrmPrincipal::BtCueInClick()
{
    MarcaCue(0);
}

void TFrmPrincipal::btCueOutClick()
{
    MarcaCue(1);
}

// io 0 marks the cue-in, and any other value marks the cue-out, both at g_PlayPos. The file probed
// is the search list's current one. The clip's id is saved first so the search list can return to
// it after both refreshes.
void TFrmPrincipal::MarcaCue(int io)
{
    state_.g_FileInfoText = verificaIngest(DM->sql_clips_pesquisaARQUIVO.asString());
    const qint64 id = DM->Sql_ClipsID.asLargeInt();

    DM->Sql_Clips.setTag(1);
    DM->Sql_Clips.edit();
    if (io == 0) {
        DM->Sql_ClipsCUE_IN.setAsCurrency(state_.g_PlayPos);
        state_.g_CueIn = state_.g_PlayPos;
    } else {
        DM->Sql_ClipsCUE_OUT.setAsFloat(state_.g_PlayPos);
        state_.g_CueOut = state_.g_PlayPos;
    }
    DM->Sql_ClipsINFO.setAsString(state_.g_FileInfoText);
    DM->Sql_ClipsFORMATO.setAsString(state_.g_ResolutionClass);
    // Tag 0 tells the post rule that the post comes from here: back to the posted clip.
    DM->Sql_Clips.setTag(0);
    DM->Sql_Clips.post();

    DM->Sql_Clips.refresh();
    DM->sql_clips_pesquisa.refresh();
    DM->sql_clips_pesquisa.locate(QStringLiteral("id"), id);
    if (btsalvar)
        btsalvar->setEnabled(false);

    // Export is offered only once both marks are above zero. Example: in 10.0 and out 25.5 shows
    // the timecode of 15.5 seconds in LblParcial.
    if (state_.g_CueIn > 0 && state_.g_CueOut > 0) {
        BtExportar->setEnabled(true);
        LblParcial->setText(segParaTimecode(state_.g_CueOut - state_.g_CueIn));
    }
}

// Only the shared marks are cleared. The stored cue columns, LblParcial and BtExportar are left as
// they are.
void TFrmPrincipal::LblDuracaoClick()
{
    state_.g_CueIn = 0;
    state_.g_CueOut = 0;
}

// The export writer's convert format is taken from g_VideoFormatIdx and g_AudioFormatIdx. After
// createEngineObjects these hold the input positions, not the stored output ones.
void TFrmPrincipal::BtExportarClick()
{
    const auto format = query<IMFormat>(myWriter_Export);
    M_VID_PROPS video{};
    format->FormatVideoGetByIndex(eMFT_Convert, state_.g_VideoFormatIdx, video);
    format->FormatVideoSet(eMFT_Convert, video);
    M_AUD_PROPS audio{};
    format->FormatAudioGetByIndex(eMFT_Convert, state_.g_AudioFormatIdx, audio);
    format->FormatAudioSet(eMFT_Convert, audio);

    // An empty playlist has no item to mark; the steps before the dialog still run.
    if (const auto item = m_objPlaylist->PlaylistGetByIndex(0)) {
        // A player already past the out mark would end the item as soon as it sees the marks.
        m_objPlaylist->PlaylistPosSet(0, state_.g_CueIn, 0);
        item->FileInOutSet(state_.g_CueIn, state_.g_CueOut);
    }

    switch (myObject_Export->ObjectStateGet()) {
    case eMS_Paused:
        myObject_Export->ObjectStart(m_pObjectPlay);
        break;
    case eMS_Running:
        myWriter_Export->WriterNameSet("", "");
        break;
    default:
        break;
    }

    m_objPlaylist->PlaylistBackgroundSet(nullptr, "", "");

    const auto playerProps = query<IMProps>(m_objPlaylist);
    const auto writerProps = query<IMProps>(myWriter_Export);
    playerProps->PropsSet("loop", "false");
    playerProps->PropsSet("active_frc", "false");
    playerProps->PropsSet("preview.drop_frames", "true");
    writerProps->PropsSet("rate_control", "true");
    writerProps->PropsSet("pull_mode", "false");

    const QString ext =
        leGravaRegistro(QStringLiteral("ler"), QStringLiteral("extensao"), QStringLiteral("avi"));
    if (m_objPlaylist->PlaylistGetCount() < 1)
        return;

    const auto file = prompts_->saveFile(
        QString(), state_.g_IngestDir + QLatin1Char('/'),
        QStringLiteral("Formato de video :") + ext + QStringLiteral(" |*.") + ext,
        QLatin1Char('.') + ext);
    // A cancelled dialog ends here, with the marks, state changes and properties already applied.
    if (!file || file->isEmpty())
        return;

    // The writer is named before its object starts taking from the player. The playlist is then
    // rewound and played, and Export stays off until MarcaCue enables it again.
    myWriter_Export->WriterNameSet(file->toStdString(), state_.g_CodecParams.toStdString());
    myObject_Export->ObjectStart(m_pObjectPlay);
    m_objPlaylist->PlaylistPosSet(0, 0, 0);
    query<IMFile>(m_objPlaylist)->FilePlayStart();
    BtExportar->setEnabled(false);
}

} // namespace zj8
