// Recording from the live source into catalogued clips, the registration of existing files,
// and the clip code they share.

#include "recordinggroup.h"

#include "catalogue/datamodule.h"
#include "catalogue/funcoes.h"
#include "catalogue/recordinglock.h"
#include "catalogue/settingsstore.h"
#include "clickfilter.h"
#include "clipcodes.h"
#include "enginegraph.h"
#include "formbuilders.h"
#include "inventariopage.h"
#include "mediaprobe.h"
#include "ui/levelmeter.h"
#include "vulevel.h"

#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScopeGuard>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTimer>

#include <utility>

namespace zj8 {

namespace {

void setCaption(QLabel* label, const QString& text, const char* colour) {
    label->setText(text);
    label->setStyleSheet(QStringLiteral("color: %1;").arg(QLatin1String(colour)));
}

// A file's name as a clip title: upper case, less the dot and three-letter extension,
// blanks as "_".
QString tituloDoArquivo(const QString& file) {
    const QString name = QFileInfo(file).fileName().toUpper();
    QString title = name.size() > 4 ? name.chopped(4) : QString();
    title.replace(QLatin1Char(' '), QLatin1Char('_'));
    return title;
}

} // namespace

RecordingGroup::RecordingGroup(const PanelContext& context, QWidget* area)
    : QObject(area->window()), ctx_(context) {
    VUIngest = new LevelMeter(area);
    VUIngest->setObjectName(QStringLiteral("VUIngest"));
    VUIngest->setGeometry(113, 401, 611, 22);
    VUIngest->setMaximum(255);

    GroupBox1 = groupBox(area, QStringLiteral("GroupBox1"), QString(), QRect(113, 426, 611, 90));

    label(GroupBox1, QStringLiteral("Cód. Mídia"), QRect(12, 10, 110, 16));
    EdCodigo = new QLineEdit(GroupBox1);
    EdCodigo->setObjectName(QStringLiteral("EdCodigo"));
    EdCodigo->setGeometry(12, 28, 110, 26);
    EdCodigo->setToolTip(
        QStringLiteral("Click completa com zeros à esquerda , duplo click limpa "));

    BtRec =
        button(GroupBox1, QStringLiteral("BtRec"), QStringLiteral("REC"), QRect(134, 12, 84, 42));
    BtStopRec = button(GroupBox1, QStringLiteral("BtStopRec"), QStringLiteral("STOP"),
                       QRect(224, 12, 84, 42));
    BtStopRec->setEnabled(false);
    btCadastraVideo = button(GroupBox1, QStringLiteral("btCadastraVideo"),
                             QStringLiteral("CADASTRA VÍDEO"), QRect(314, 12, 150, 42));
    BtURL =
        button(GroupBox1, QStringLiteral("BtURL"), QStringLiteral("URL"), QRect(470, 12, 70, 42));

    LblStatusRec = label(GroupBox1, QStringLiteral("STOP"), QRect(546, 12, 56, 42),
                         QStringLiteral("LblStatusRec"));
    LblStatusRec->setAlignment(Qt::AlignCenter);
    LblStatusRec->setStyleSheet(QStringLiteral("color: grey;"));
    setPixelFont(LblStatusRec, 14, true);

    label(GroupBox1, QStringLiteral("Duração"), QRect(134, 62, 60, 20));
    LabelTempoIngest = label(GroupBox1, QStringLiteral("00:00:00:00"), QRect(196, 60, 130, 24),
                             QStringLiteral("LabelTempoIngest"));
    setPixelFont(LabelTempoIngest, 16, true, QStringLiteral("DejaVu Sans Mono"));

    TimerRec = new QTimer(this);
    TimerRec->setObjectName(QStringLiteral("TimerRec"));
    TimerRec->setInterval(33);
    connect(TimerRec, &QTimer::timeout, this, &RecordingGroup::TimerRecTimer);

    pendingInfoTimer_ = new QTimer(this);
    pendingInfoTimer_->setInterval(1000);
    connect(pendingInfoTimer_, &QTimer::timeout, this, &RecordingGroup::retryPendingInfo);
    if (ctx_.dm) {
        // Rows of a catalogue no longer connected are its start-up repair's.
        connect(&ctx_.dm->FDConnection1, &Connection::closed, this, [this] {
            for (const PendingInfo& row : pendingInfo_)
                qInfo("clip %s left for the start-up repair", qPrintable(row.code));
            pendingInfo_.clear();
            pendingInfoTimer_->stop();
        });
    }

    connect(BtRec, &QPushButton::clicked, this, ctx_.guarded([this] { BtRecClick(); }));
    connect(BtStopRec, &QPushButton::clicked, this, ctx_.guarded([this] { BtStopRecClick(); }));
    new ClickFilter(
        EdCodigo, [this] { EdCodigoClick(); }, ClickFilter::DoubleClicks::Count);
    connect(btCadastraVideo, &QPushButton::clicked, this, &RecordingGroup::btCadastraVideoClick);
    connect(BtURL, &QPushButton::clicked, this, ctx_.guarded([this] { BtURLClick(); }));
}

void RecordingGroup::clearCode() {
    EdCodigo->clear();
}

void RecordingGroup::focusCode() {
    EdCodigo->setFocus();
}

bool RecordingGroup::clipEmEdicao() {
    if (!ctx_.dm->Sql_Clips.isEditing())
        return false;
    ctx_.mostraAviso(QStringLiteral("Primeiramente Salve ou cancele o clipe em edição!"));
    return true;
}

int RecordingGroup::typedOrNextCode() {
    if (!EdCodigo->text().isEmpty())
        return EdCodigo->text().toInt(); // 0 when it is no whole number
    return proximoCodigoLivre(*ctx_.dm);
}

void RecordingGroup::BtRecClick() {
    if (clipEmEdicao())
        return;
    TDM& dm = *ctx_.dm;
    StationState& state = ctx_.state;
    EngineGraph& engine = ctx_.engine;
    const QString ext =
        leGravaRegistro(QStringLiteral("ler"), QStringLiteral("extensao"), QStringLiteral("avi"));

    int n = typedOrNextCode();
    const auto fileFor = [&](int code) {
        return state.g_StorageDir + QLatin1Char('/') + formataCodigo(code) + QLatin1Char('.') + ext;
    };
    const auto refused = [this](const QString& reason) {
        ctx_.mostraAviso(QStringLiteral("Não foi possível gravar: \r\n") + reason);
    };

    const eMState writerState = engine.myObject->ObjectStateGet();
    const bool starts = writerState != eMS_Paused && writerState != eMS_Running;
    // The file name is taken by creating the file, exclusively: another station on the same
    // storage folder that chose the same code at the same moment goes on to the next one.
    // An earlier recording keeps its file.
    // The file stays locked while it is written: no station deletes it or describes it
    // half-written.
    RecordingLock reserved;
    for (;;) {
        const QString candidate = fileFor(n);
        if (!starts) {
            if (!QFileInfo::exists(candidate))
                break;
        } else if (reserved = RecordingLock::create(candidate); reserved.held()) {
            break;
        } else if (!QFileInfo::exists(candidate)) {
            refused(reserved.errorString() + QStringLiteral(": ") + candidate);
            return;
        }
        ++n;
        while (dm.sql_clips_pesquisa.locate(QStringLiteral("codigo"), formataCodigo(n)))
            ++n;
    }
    // Until the recording runs, a failure takes the reserved file back.
    auto unreserve = qScopeGuard([&reserved] {
        if (reserved.held())
            QFile::remove(reserved.path());
    });
    const QString code = formataCodigo(n);
    EdCodigo->setText(code);
    const QString title = QStringLiteral("video capturado código ") + code;
    const QString file = fileFor(n);
    state.g_RecFile = file;

    // The row is in the catalogue before a frame is written: a catalogue that cannot be
    // written records nothing, and a recording never runs without its clip.
    Dataset& clips = dm.Sql_Clips;
    qint64 id = 0;
    {
        clips.disableControls();
        const auto enable = qScopeGuard([&clips] {
            if (clips.isEditing())
                clips.cancel();
            clips.enableControls();
        });
        try {
            clips.append();
            setNewClipFields(dm, file, code, title);
            // INFO and FORMATO stay empty until STOP probes the finished file.
            if (dm.sql_tipos.locate(QStringLiteral("diretorio"), state.g_IngestDir,
                                    LocateOption::CaseInsensitive))
                dm.Sql_ClipsTIPO.setAsString(dm.sql_tiposTIPO.asString());
            clips.post();
        } catch (const std::exception& failure) {
            refused(QString::fromUtf8(failure.what()));
            return;
        }
        id = dm.Sql_ClipsID.asLargeInt();
        clips.refresh();
        clips.last();
        dm.sql_clips_pesquisa.last();
    }
    emit clipPosted();
    const auto withdrawRow = [&] {
        deleteClipRow(id);
        if (!clips.isEditing())
            clips.refresh();
        dm.sql_clips_pesquisa.refresh();
    };

    const auto failedToStart = [&] {
        if (engine.myObject->ObjectStateGet() != eMS_Error)
            return false;
        withdrawRow();
        refused(QString::fromStdString(engine.m_pProps->PropsGet("stat::error")));
        return true;
    };
    if (writerState == eMS_Paused) {
        engine.myObject->ObjectStart(state.g_LiveObject);
        if (failedToStart())
            return;
    } else if (writerState == eMS_Running) {
        engine.myWriter->WriterNameSet("", "");
    } else {
        try {
            engine.myWriter->WriterNameSet(file.toStdString(), state.g_CodecParams.toStdString());
        } catch (const EngineError& failure) {
            withdrawRow();
            refused(QString::fromUtf8(failure.what()));
            return;
        }
        engine.myObject->ObjectStart(state.g_LiveObject);
        if (failedToStart())
            return;
        unreserve.dismiss();
        recLock_ = std::move(reserved);
        recClipId_ = id;
        recFailureShown_ = false;
        recDropsShown_ = false;
        recFileCheckTick_ = 0;
        setCaption(LblStatusRec, QStringLiteral("REC"), "#ff0000");
        emit ingestListStale();
        TimerRec->start();
        emit recordingChanged(true);
    }

    BtRec->setEnabled(false);
    BtStopRec->setEnabled(true);
}

void RecordingGroup::deleteClipRow(qint64 id) {
    QSqlQuery remove(ctx_.dm->FDConnection1.database());
    remove.prepare(QStringLiteral("delete from clips where ID = ?"));
    remove.addBindValue(id);
    if (!remove.exec())
        throw DatabaseError(remove.lastError().text().toStdString());
}

void RecordingGroup::BtStopRecClick() {
    TimerRec->stop();
    ctx_.engine.myObject->ObjectClose();
    reportDroppedPictures(true);
    recLock_.release(); // the file is complete
    setCaption(LblStatusRec, QStringLiteral("STOP"), "#808080");
    emit ingestListStale();
    BtRec->setEnabled(true);
    BtStopRec->setEnabled(false);
    EdCodigo->clear();
    emit recordingChanged(false);
    storeRecordingInfo();
}

// The row was posted while the file was still empty: it now gets what the file holds. A
// recording whose file is gone, or holds no picture (STOP right after REC), leaves no row
// pointing at a file that cannot play.
void RecordingGroup::storeRecordingInfo() {
    const qint64 id = std::exchange(recClipId_, 0);
    if (id == 0)
        return;
    TDM& dm = *ctx_.dm;
    const QString file = ctx_.state.g_RecFile;
    const auto withdrawRow = [&] {
        deleteClipRow(id);
        if (!dm.Sql_Clips.isEditing())
            dm.Sql_Clips.refresh();
        dm.sql_clips_pesquisa.refresh();
    };
    if (!QFileInfo(file).isFile()) {
        withdrawRow();
        return;
    }
    // The writer's own count: no picture reached its encoder, so the file holds none.
    const bool nothingWritten = ctx_.engine.m_pProps->PropsGet("stat::frames") == "0";
    QString info;
    bool picture = false;
    if (!nothingWritten) {
        try {
            info = ctx_.probe.verificaIngest(file, &picture);
        } catch (const std::exception&) {
            // Read as no media: handled below.
        }
    }
    if (nothingWritten || info.isEmpty() || !picture) {
        withdrawRow();
        // Nothing of what the station showed is in a file no picture reached; a file that
        // got pictures stays for the operator to look at.
        if (nothingWritten)
            QFile::remove(file);
        if (!recFailureShown_)
            ctx_.mostraAviso(
                nothingWritten
                    ? QStringLiteral("A gravação parou antes da primeira imagem: o clipe não "
                                     "foi cadastrado.")
                    : QStringLiteral("O arquivo da gravação não tem imagem: o clipe não foi "
                                     "cadastrado.\r\n") +
                          file);
        return;
    }
    const PendingInfo row{id, QFileInfo(file).completeBaseName(), info,
                          ctx_.state.g_ResolutionClass};
    if (writeInfo(row, true)) {
        if (!dm.Sql_Clips.isEditing())
            dm.Sql_Clips.refresh();
        return;
    }
    // Another program holds the catalogue's write lock: the file is whole, and its row is
    // described once the lock is gone (or by the start-up repair, should the station close
    // first).
    pendingInfo_.push_back(row);
    pendingInfoTimer_->start();
    ctx_.mostraAviso(QStringLiteral("A gravação está salva em %1.\r\nO catálogo está bloqueado por "
                                    "outro programa: a descrição do clipe %2 será gravada assim "
                                    "que ele for liberado, ou ao abrir o programa de novo se "
                                    "ele for fechado antes.")
                         .arg(file, row.code));
}

bool RecordingGroup::writeInfo(const PendingInfo& row, bool wait) {
    QSqlDatabase db = ctx_.dm->FDConnection1.database();
    QSqlQuery busy(db);
    int waited = -1;
    if (!wait && busy.exec(QStringLiteral("pragma busy_timeout")) && busy.next()) {
        waited = busy.value(0).toInt();
        busy.exec(QStringLiteral("pragma busy_timeout = 0"));
    }
    const auto restore = qScopeGuard([&] {
        if (waited >= 0)
            busy.exec(QStringLiteral("pragma busy_timeout = %1").arg(waited));
    });
    // Written by key, so that a clip the operator is editing meanwhile stays in edit.
    QSqlQuery update(db);
    update.prepare(QStringLiteral("update clips set INFO = ?, FORMATO = ? where ID = ?"));
    update.addBindValue(row.info);
    update.addBindValue(row.resolution);
    update.addBindValue(row.id);
    if (update.exec())
        return true;
    const QSqlError error = update.lastError();
    // SQLITE_BUSY and SQLITE_LOCKED, with their extended codes.
    const int code = error.nativeErrorCode().toInt() & 0xff;
    if (code == 5 || code == 6)
        return false;
    throw DatabaseError(error.text().toStdString());
}

void RecordingGroup::retryPendingInfo() {
    TDM& dm = *ctx_.dm;
    for (auto it = pendingInfo_.begin(); it != pendingInfo_.end();) {
        try {
            if (!writeInfo(*it, false))
                return; // still locked: the next tick tries again
            emit statusText(
                QStringLiteral("Catálogo liberado: a descrição do clipe %1 foi gravada.")
                    .arg(it->code));
        } catch (const std::exception& failure) {
            qWarning("clip %s left for the start-up repair: %s", qPrintable(it->code),
                     failure.what());
        }
        it = pendingInfo_.erase(it);
        if (!dm.Sql_Clips.isEditing())
            dm.Sql_Clips.refresh();
    }
    pendingInfoTimer_->stop();
}

void RecordingGroup::reportDroppedPictures(bool stopped) {
    if (recClipId_ == 0)
        return;
    const qint64 dropped =
        QString::fromStdString(ctx_.engine.m_pProps->PropsGet("stat::dropped")).toLongLong();
    if (dropped <= 0)
        return;
    const QString code = QFileInfo(ctx_.state.g_RecFile).completeBaseName();
    if (stopped)
        qWarning("recording %s: %lld pictures dropped, missing from %s", qPrintable(code), dropped,
                 qPrintable(ctx_.state.g_RecFile));
    if (std::exchange(recDropsShown_, true))
        return;
    emit statusText(QStringLiteral("Gravação %1: a máquina não acompanhou e %2 quadro(s) ficaram "
                                   "fora do arquivo.")
                        .arg(code)
                        .arg(dropped));
}

void RecordingGroup::TimerRecTimer() {
    VUIngest->setPosition(0);
    try {
        const auto audio = query<IMAudio>(ctx_.state.g_LiveDevice);
        const auto track = audio->AudioTrackGetByIndex(audio->AudioTracksGetCount() - 1);
        if (track) {
            M_AUDIO_TRACK_LOUDNESS input{}, output{};
            track->TrackLoudnessGet(input, output);
            VUIngest->setPosition(nivelVu(output.arrVUMeter[1]));
        }
    } catch (const std::exception&) {
        // No level to show: the bar stays at 0.
    }

    const eMState state = ctx_.engine.myObject->ObjectStateGet();
    const QString time = QString::fromStdString(ctx_.engine.m_pProps->PropsGet("stat::video_time"));
    if (state == eMS_Running)
        LabelTempoIngest->setText(segParaTimecode(strParaFloat(time)));
    if (!recDropsShown_)
        reportDroppedPictures(false);

    // A recording that failed (a full disk, a vanished folder, a capture device gone) is
    // stopped as STOP would, and the operator told why, once.
    const auto& live = ctx_.state.g_LiveObject;
    std::string reason;
    if (state == eMS_Error)
        reason = ctx_.engine.m_pProps->PropsGet("stat::error");
    else if (live && live->ObjectStateGet() == eMS_Error)
        reason = query<IMProps>(live)->PropsGet("stat::error");
    // A file removed while written (its folder deleted) takes no error from the system: the
    // writer goes on into nothing. Looked at about once a second.
    else if (recClipId_ != 0 && ++recFileCheckTick_ % 30 == 0 &&
             !QFileInfo::exists(ctx_.state.g_RecFile))
        reason = "the file " + ctx_.state.g_RecFile.toStdString() + " is gone";
    if ((state != eMS_Error && reason.empty()) || recFailureShown_)
        return;
    // Set first: the STOP below adds no warning of its own.
    recFailureShown_ = true;
    LabelTempoIngest->setText(segParaTimecode(strParaFloat(time)));
    BtStopRecClick();
    ctx_.mostraAviso(QStringLiteral("A gravação parou: \r\n") + QString::fromStdString(reason));
}

void RecordingGroup::EdCodigoClick() {
    EdCodigo->clear();
}

void RecordingGroup::btCadastraVideoClick() {
    QString file = inventory_ ? inventory_->ingestFileName() : QString();
    if (file.isEmpty())
        file = ctx_.prompts
                   .openFile(QStringLiteral("Selecione o arquivo de video"), ctx_.state.g_IngestDir,
                             QString())
                   .value_or(QString());
    if (file.isEmpty())
        return;

    const QString refused =
        QStringLiteral("Arquivo corrompido ou sem codec instalado!\r\nNão será cadastrado");
    try {
        ctx_.state.g_FileInfoText = ctx_.probe.verificaIngest(file);
        if (ctx_.state.g_FileInfoText.isEmpty()) {
            ctx_.prompts.inform(refused);
            return;
        }
        emit statusText(ctx_.state.g_FileInfoText);
    } catch (const std::exception&) {
        ctx_.prompts.inform(refused);
        return;
    }

    try {
        cadastraArquivo(file);
    } catch (const std::exception& failure) {
        // The catalogue is closed or failed: nothing was appended.
        ctx_.reportFailure(failure);
    }
}

void RecordingGroup::cadastraArquivo(const QString& file) {
    if (clipEmEdicao())
        return;
    TDM& dm = *ctx_.dm;

    int n = typedOrNextCode();
    EdCodigo->setText(formataCodigo(n));

    const QString title = tituloDoArquivo(file);
    bool number = false;
    const qint64 titleNumber = title.toLongLong(&number);
    if (number && titleNumber != 0)
        n = static_cast<qint32>(static_cast<quint32>(titleNumber)); // its low 32 bits

    Dataset& list = dm.sql_clips_pesquisa;
    if (list.locate(QStringLiteral("arquivo"), file) &&
        ctx_.prompts.confirm(QStringLiteral("Clipe já cadastrado!\n\r") + file +
                                 QStringLiteral("\r\n") +
                                 QStringLiteral(" Gostaria de cadastrar o clip com outro código ?"),
                             Buttons::YesNo) != Answer::Yes)
        return;

    QString code = formataCodigo(n);
    while (list.locate(QStringLiteral("codigo"), code)) {
        n = static_cast<qint32>(static_cast<quint32>(n) + 1u); // wraps as the 32-bit code does
        code = formataCodigo(n);
    }

    // Refused before the row exists: the catalogue would refuse it half-way anyway.
    for (const QString& problem :
         {fieldTooLong(dm.Sql_ClipsTITULO, title, QStringLiteral("O título \"") + title + '"'),
          fieldTooLong(dm.Sql_ClipsARQUIVO, file, QStringLiteral("O caminho \"") + file + '"')}) {
        if (!problem.isEmpty()) {
            ctx_.mostraAviso(problem);
            return;
        }
    }

    QString tipo;
    const QString folder = inventory_ ? inventory_->ingestFolder() : QString();
    const bool typed = !folder.isEmpty() && dm.sql_tipos.locate(QStringLiteral("diretorio"), folder,
                                                                LocateOption::CaseInsensitive);
    if (typed)
        tipo = dm.sql_tiposTIPO.asString();

    Dataset& clips = dm.Sql_Clips;
    {
        const ControlsHeld held(clips);
        try {
            clips.append();
            setNewClipFields(dm, file, code, title);
            dm.Sql_ClipsINFO.setAsString(ctx_.state.g_FileInfoText);
            dm.Sql_ClipsFORMATO.setAsString(ctx_.state.g_ResolutionClass);
            if (typed)
                dm.Sql_ClipsTIPO.setAsString(tipo);
            clips.post();
        } catch (const std::exception& failure) {
            // No half-made row stays behind.
            if (clips.isEditing())
                clips.cancel();
            ctx_.mostraAviso(QStringLiteral("O clipe não foi cadastrado: \r\n") +
                             QString::fromUtf8(failure.what()));
            emit clipPosted();
            return;
        }
        clips.refresh();
        clips.last();
    }
    emit clipPosted();
}

} // namespace zj8
