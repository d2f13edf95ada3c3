// Recording from the live source into catalogued clips, and the clip code they share.

#include "frmprincipal.h"

#include "catalogue/funcoes.h"
#include "catalogue/settingsstore.h"
#include "clickfilter.h"
#include "ui/levelmeter.h"

#include <QCheckBox>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScopeGuard>
#include <QSqlError>
#include <QSqlQuery>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <functional>
#include <utility>

namespace zj8 {

namespace {

// Sets the label's text and puts the given colour name, such as "#ff0000", into a "color: …;"
// style sheet, which replaces any style sheet the label had before.
void setCaption(QLabel* label, const QString& text, const char* colour)
{
    label->setText(text);
    label->setStyleSheet(QStringLiteral("color: %1;").arg(QLatin1String(colour)));
}

} // namespace

// Both buttons go through guarded(). The click filter on the code box calls EdCodigoClick, which
// empties the box so that the next recording picks its own code.
void TFrmPrincipal::connectRecording()
{
    connect(BtRec, &QPushButton::clicked, this, guarded(&TFrmPrincipal::BtRecClick));
    connect(BtStopRec, &QPushButton::clicked, this, guarded(&TFrmPrincipal::BtStopRecClick));
    new ClickFilter(EdCodigo, [this] { EdCodigoClick(); }, ClickFilter::DoubleClicks::Count);
}

// Expects a row that was just appended to Sql_Clips. It fills file, code and title and zeroes both
// cue points.
void TFrmPrincipal::setNewClipFields(const QString& file, const QString& code,
                                     const QString& title)
{
    DM->Sql_ClipsARQUIVO.setAsString(file);
    DM->Sql_ClipsCODIGO.setAsString(code);
    DM->Sql_ClipsTITULO.setAsString(title);
    DM->Sql_ClipsCUE_IN.setAsCurrency(0);
    DM->Sql_ClipsCUE_OUT.setAsFloat(0.0);
}

// Pads the absolute value to eight digits and puts back a minus sign. For example 42 gives
// "00000042" and -7 gives "-00000007". Longer numbers stay whole, so 123456789 gives "123456789".
// The qint64 cast keeps std::abs from overflowing on the smallest int.
QString TFrmPrincipal::formataCodigo(int n)
{
    const QString digits = QString::number(std::abs(static_cast<qint64>(n)))
                               .rightJustified(8, QLatin1Char('0'));
    return n < 0 ? QLatin1Char('-') + digits : digits;
}

// Maps -60..0 dB onto 0..255. For example -30 dB gives position 127.5, and since 127 is odd the
// result is 128. 0 dB gives 255, +6 dB gives 280.5 and so 280, and anything at or below -60 gives
// 0.
int TFrmPrincipal::nivelVu(double db)
{
    const double level = db > -60 ? db : -60; // also a level that is no number
    // No upper bound here (the bar stops at its end); only what an int can hold.
    const double position = std::min((level + 60) * 255 / 60, 1e9);
    const double below = std::floor(position);
    const double fraction = position - below;
    // Halves go to the even neighbour.
    if (fraction > 0.5 || (fraction == 0.5 && std::fmod(below, 2) != 0))
        return static_cast<int>(below) + 1;
    return static_cast<int>(below);
}

// Returns true, after warning the operator, when Sql_Clips has a row in edit. Callers stop at once
// so that the pending edit is not lost.
bool TFrmPrincipal::clipEmEdicao()
{
    if (!DM->Sql_Clips.isEditing())
        return false;
    mostraAviso(QStringLiteral("Primeiramente Salve ou cancele o clipe em edição!"));
    return true;
}

// Starts one past the ID of the last row in the search list, then steps up while a row already
// carries that formatted code. For example, last ID 41 with code 00000042 taken gives 43. Both
// calls move that list's current row.
int TFrmPrincipal::proximoCodigoLivre()
{
    Dataset& list = DM->sql_clips_pesquisa;
    list.last();
    int n = DM->sql_clips_pesquisaID.asInteger() + 1;
    while (list.locate(QStringLiteral("codigo"), formataCodigo(n)))
        ++n;
    return n;
}

void TFrmPrincipal::BtRecClick()
{
    if (clipEmEdicao())
        return;
    const QString ext =
        leGravaRegistro(QStringLiteral("ler"), QStringLiteral("extensao"), QStringLiteral("avi"));

    // A typed code is used as it is. Only an empty box asks the catalogue for a free code.
    int n = 0;
    if (!EdCodigo->text().isEmpty())
        n = EdCodigo->text().toInt(); // 0 when it is no whole number
    else
        n = proximoCodigoLivre();
    const auto fileFor = [&](int code) {
        return state_.g_StorageDir + QLatin1Char('/') + formataCodigo(code) + QLatin1Char('.') + ext;
    };
    // An earlier recording keeps its file: the code rises until file and list are free.
    while (QFileInfo::exists(fileFor(n))) {
        ++n;
        while (DM->sql_clips_pesquisa.locate(QStringLiteral("codigo"), formataCodigo(n)))
            ++n;
    }
    const QString code = formataCodigo(n);
    EdCodigo->setText(code);
    const QString title = QStringLiteral("video capturado código ") + code;
    const QString file = fileFor(n);
    // Kept so that storeRecordingInfo can probe this file after STOP.
    state_.g_RecFile = file;

    const auto refused = [this](const QString& reason) {
        mostraAviso(QStringLiteral("Não foi possível gravar: \r\n") + reason);
    };
    const auto failedToStart = [&] {
        if (myObject->ObjectStateGet() != eMS_Error)
            return false;
        refused(QString::fromStdString(m_pProps->PropsGet("stat::error")));
        return true;
    };
    // Paused restarts the same object on the live source without naming a file. Running only calls
    // WriterNameSet with empty strings. Any other state names the file and codec, starts the
    // object, and is the only branch that switches the UI to REC and starts the level timer.
    const eMState writerState = myObject->ObjectStateGet();
    if (writerState == eMS_Paused) {
        myObject->ObjectStart(state_.g_LiveObject);
        if (failedToStart())
            return;
    } else if (writerState == eMS_Running) {
        myWriter->WriterNameSet("", "");
    } else {
        try {
            myWriter->WriterNameSet(file.toStdString(), state_.g_CodecParams.toStdString());
        } catch (const EngineError& failure) {
            refused(QString::fromUtf8(failure.what()));
            return;
        }
        myObject->ObjectStart(state_.g_LiveObject);
        if (failedToStart())
            return;
        setCaption(LblStatusRec, QStringLiteral("REC"), "#ff0000");
        refreshIngestList();
        TimerRec->start();
        CheckBoxDelay->setEnabled(false);
    }

    Dataset& clips = DM->Sql_Clips;
    clips.disableControls();
    // Runs on every exit, exceptions included. A row left in edit by a failed post is cancelled,
    // and the controls are always enabled again.
    const auto enable = qScopeGuard([&clips] {
        if (clips.isEditing())
            clips.cancel();
        clips.enableControls();
    });
    clips.append();
    setNewClipFields(file, code, title);
    // INFO and FORMATO stay empty until STOP probes the finished file.
    if (DM->sql_tipos.locate(QStringLiteral("diretorio"), state_.g_IngestDir,
                             LocateOption::CaseInsensitive))
        DM->Sql_ClipsTIPO.setAsString(DM->sql_tiposTIPO.asString());
    clips.post();
    // Read right after post and before refresh/last move the cursor. storeRecordingInfo later
    // updates this row by its ID.
    recClipId_ = DM->Sql_ClipsID.asLargeInt();
    clips.refresh();
    clips.last();
    DM->sql_clips_pesquisa.last();

    if (btsalvar) // the clip editor's; absent while it is not built
        btsalvar->setEnabled(false);
    BtRec->setEnabled(false);
    BtStopRec->setEnabled(true);
}

void TFrmPrincipal::BtStopRecClick()
{
    // The timer stops before the object closes, so no level or time read runs against a closing
    // object.
    TimerRec->stop();
    myObject->ObjectClose();
    setCaption(LblStatusRec, QStringLiteral("STOP"), "#808080");
    refreshIngestList();
    BtRec->setEnabled(true);
    BtStopRec->setEnabled(false);
    EdCodigo->clear();
    CheckBoxDelay->setEnabled(true);
    storeRecordingInfo();
}

// The row was posted while the file was still empty: it now gets what the file holds.
void TFrmPrincipal::storeRecordingInfo()
{
    // Taking the ID and leaving 0 makes a second call do nothing. 0 also means that no row was
    // posted for this recording.
    const qint64 id = std::exchange(recClipId_, 0);
    if (id == 0)
        return;
    // An empty probe result leaves INFO and FORMATO empty on the row.
    const QString info = verificaIngest(state_.g_RecFile);
    if (info.isEmpty())
        return;
    // Written by key, so that a clip the operator is editing meanwhile stays in edit.
    QSqlQuery update(DM->FDConnection1.database());
    update.prepare(QStringLiteral("update clips set INFO = ?, FORMATO = ? where ID = ?"));
    update.addBindValue(info);
    update.addBindValue(state_.g_ResolutionClass);
    update.addBindValue(id);
    // Because recClipId_ is already 0, a failed update is reported through the exception and is
    // not tried again at the next STOP.
    if (!update.exec())
        throw DatabaseError(update.lastError().text().toStdString());
    // Refreshing while in edit would drop the operator's pending changes, so the grid keeps its
    // old values until a later refresh.
    if (!DM->Sql_Clips.isEditing())
        DM->Sql_Clips.refresh();
}

void TFrmPrincipal::TimerRecTimer()
{
    // Reset first, so that any failed read below leaves the bar at 0 rather than at the last
    // level.
    VUIngest->setPosition(0);
    try {
        const auto audio = query<IMAudio>(state_.g_LiveDevice);
        // The last audio track of the live device is the one measured. The bar takes element 1 of
        // its output VU array.
        const auto track = audio->AudioTrackGetByIndex(audio->AudioTracksGetCount() - 1);
        if (track) {
            M_AUDIO_TRACK_LOUDNESS input{}, output{};
            track->TrackLoudnessGet(input, output);
            VUIngest->setPosition(nivelVu(output.arrVUMeter[1]));
        }
    } catch (const std::exception&) {
        // No level to show: the bar stays at 0.
    }

    const eMState state = myObject->ObjectStateGet();
    const QString time = QString::fromStdString(m_pProps->PropsGet("stat::video_time"));
    // The recorded time is shown only while the object is running. In any other state the label
    // keeps its last value.
    if (state == eMS_Running)
        LabelTempoIngest->setText(segParaTimecode(strParaFloat(time)));
}

void TFrmPrincipal::EdCodigoClick()
{
    EdCodigo->clear();
}

} // namespace zj8
