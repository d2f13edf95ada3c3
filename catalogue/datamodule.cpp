/*
 * Holds the catalogue's connection and the datasets, data sources and field objects of the clip,
 * type, client, user and log tables, wired to one another by callbacks. Connecting runs the
 * catalogue upgrade and records whether the text index exists. The clip dataset's hooks keep the
 * search list reopened after every post, refresh and delete. Deleting a clip may remove its media
 * file and thumbnail, unless the file is being recorded. The host is told when the save button or
 * the ingest list must change.
 */
#include "datamodule.h"

#include "catalogueschema.h"
#include "funcoes.h"
#include "recordinglock.h"
#include "settingsstore.h"
#include "ui/prompts.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSqlQuery>
#include <QUrl>

namespace zj8 {

namespace {

// A path the delete rule may remove: a local absolute path, never a network address.
bool isLocalFile(const QString& path)
{
    if (path.isEmpty() || path.contains(QLatin1String("://")))
        return false;
    return QDir::isAbsolutePath(path);
}

void removeFile(const QString& path)
{
    // A file that is missing, locked or not ours to delete is passed over in silence.
    if (isLocalFile(path) && QFileInfo(path).isFile())
        QFile::remove(path);
}

} // namespace

QString thumbnailFor(const QString& clipFile)
{
    // For example, "/media/clips/A001.MOV" gives "/media/clips/JPG/A001.JPG". With no slash, the
    // folder is empty and the name is whole. A name of four characters or fewer gives only ".JPG".
    const qsizetype slash = clipFile.lastIndexOf(QLatin1Char('/'));
    const QString folder = clipFile.left(slash + 1);
    const QString name = clipFile.mid(slash + 1);
    return folder + QLatin1String("JPG/") + (name.size() > 4 ? name.chopped(4) : QString()) +
           QLatin1String(".JPG");
}

// The fields are added to each dataset in the order listed here, which is the order they hold in
// it.
TDM::TDM(Prompts& prompts, CatalogueHost& host, QObject* parent)
    : QObject(parent), FDConnection1(QStringLiteral("FDConnection1")),
      Sql_Clips(FDConnection1, QStringLiteral("Sql_Clips")),
      sql_clips_pesquisa(FDConnection1, QStringLiteral("sql_clips_pesquisa")),
      sql_tipos(FDConnection1, QStringLiteral("sql_tipos")),
      sql_clientes(FDConnection1, QStringLiteral("sql_clientes")),
      sql_usuarios(FDConnection1, QStringLiteral("sql_usuarios")),
      sql_log(FDConnection1, QStringLiteral("sql_log")),
      DsClips(Sql_Clips, QStringLiteral("DsClips")),
      DsClipsPesquisa(sql_clips_pesquisa, QStringLiteral("DsClipsPesquisa")),
      DMTipos(sql_tipos, QStringLiteral("DMTipos")),
      DsClientes(sql_clientes, QStringLiteral("DsClientes")),
      Sql_ClipsID(Sql_Clips.addField(QStringLiteral("ID"))),
      Sql_ClipsCODIGO(Sql_Clips.addField(QStringLiteral("CODIGO"))),
      Sql_ClipsTIPO(Sql_Clips.addField(QStringLiteral("TIPO"))),
      Sql_ClipsTITULO(Sql_Clips.addField(QStringLiteral("TITULO"))),
      Sql_ClipsCUE_IN(Sql_Clips.addField(QStringLiteral("CUE_IN"))),
      Sql_ClipsCUE_OUT(Sql_Clips.addField(QStringLiteral("CUE_OUT"))),
      Sql_ClipsARQUIVO(Sql_Clips.addField(QStringLiteral("ARQUIVO"))),
      Sql_ClipsCLIENTE(Sql_Clips.addField(QStringLiteral("CLIENTE"))),
      Sql_ClipsINFO(Sql_Clips.addField(QStringLiteral("INFO"))),
      Sql_ClipsGRAFICO(Sql_Clips.addField(QStringLiteral("GRAFICO"))),
      Sql_ClipsDETALHE(Sql_Clips.addField(QStringLiteral("DETALHE"))),
      Sql_ClipsFORMATO(Sql_Clips.addField(QStringLiteral("FORMATO"))),
      sql_clips_pesquisaID(sql_clips_pesquisa.addField(QStringLiteral("ID"))),
      sql_clips_pesquisaCODIGO(sql_clips_pesquisa.addField(QStringLiteral("CODIGO"))),
      sql_clips_pesquisaTIPO(sql_clips_pesquisa.addField(QStringLiteral("TIPO"))),
      sql_clips_pesquisaTITULO(sql_clips_pesquisa.addField(QStringLiteral("TITULO"))),
      sql_clips_pesquisaCUE_IN(sql_clips_pesquisa.addField(QStringLiteral("CUE_IN"))),
      sql_clips_pesquisaCUE_OUT(sql_clips_pesquisa.addField(QStringLiteral("CUE_OUT"))),
      sql_clips_pesquisaARQUIVO(sql_clips_pesquisa.addField(QStringLiteral("ARQUIVO"))),
      sql_clips_pesquisaCLIENTE(sql_clips_pesquisa.addField(QStringLiteral("CLIENTE"))),
      sql_clips_pesquisaINFO(sql_clips_pesquisa.addField(QStringLiteral("INFO"))),
      sql_clips_pesquisaGRAFICO(sql_clips_pesquisa.addField(QStringLiteral("GRAFICO"))),
      sql_clips_pesquisaDETALHE(sql_clips_pesquisa.addField(QStringLiteral("DETALHE"))),
      sql_clips_pesquisaFORMATO(sql_clips_pesquisa.addField(QStringLiteral("FORMATO"))),
      sql_clips_pesquisaDURACAO(
          sql_clips_pesquisa.addCalculatedField(QStringLiteral("DURACAO"), FieldType::String, 20)),
      sql_tiposID(sql_tipos.addField(QStringLiteral("ID"))),
      sql_tiposTIPO(sql_tipos.addField(QStringLiteral("TIPO"))),
      sql_tiposDIRETORIO(sql_tipos.addField(QStringLiteral("DIRETORIO"))),
      sql_tiposFONT_COLOR(sql_tipos.addField(QStringLiteral("FONT_COLOR"))),
      sql_tiposFONT_BACK_COLOR(sql_tipos.addField(QStringLiteral("FONT_BACK_COLOR"))),
      sql_clientesID(sql_clientes.addField(QStringLiteral("ID"))),
      sql_clientesCLIENTE(sql_clientes.addField(QStringLiteral("CLIENTE"))),
      sql_usuariosID(sql_usuarios.addField(QStringLiteral("ID"))),
      sql_usuariosNOME(sql_usuarios.addField(QStringLiteral("NOME"))),
      sql_usuariosUSUARIO(sql_usuarios.addField(QStringLiteral("USUARIO"))),
      sql_usuariosSENHA(sql_usuarios.addField(QStringLiteral("SENHA"))),
      sql_usuariosNIVEL(sql_usuarios.addField(QStringLiteral("NIVEL"))),
      sql_logID(sql_log.addField(QStringLiteral("ID"))),
      sql_logPROGRAMA(sql_log.addField(QStringLiteral("PROGRAMA"))),
      sql_logTITULO(sql_log.addField(QStringLiteral("TITULO"))),
      sql_logDURACAO(sql_log.addField(QStringLiteral("DURACAO"))),
      sql_logEXIBIDO(sql_log.addField(QStringLiteral("EXIBIDO"))),
      sql_logHORARIO(sql_log.addField(QStringLiteral("HORARIO"))),
      sql_logCLIENTE(sql_log.addField(QStringLiteral("CLIENTE"))),
      sql_logUSUARIO(sql_log.addField(QStringLiteral("USUARIO"))),
      prompts_(prompts), host_(host)
{
    setObjectName(QStringLiteral("DM"));
    // Each pair is a select and its order clause. The search list is ordered by code and the clip
    // dataset by ID.
    Sql_Clips.sql() = {QStringLiteral("select * from clips"), QStringLiteral("order by id")};
    sql_clips_pesquisa.sql() = {QStringLiteral("select * from clips"),
                                QStringLiteral("order by codigo ")};
    // Names in the order an operator reads them, accented capitals beside their letters.
    sql_tipos.sql() = {QStringLiteral("select * from tipos"),
                       QStringLiteral("order by tipo collate ") + Connection::nameCollation()};
    sql_clientes.sql() = {QStringLiteral("select * from clientes"),
                          QStringLiteral("order by cliente collate ") +
                              Connection::nameCollation()};
    sql_usuarios.sql() = {QStringLiteral("select * from usuarios"), QString()};
    sql_log.sql() = {QStringLiteral("select * from log"), QStringLiteral("order by id desc")};

    Sql_Clips.beforeEdit = [this](Dataset& d) { Sql_ClipsBeforeEdit(d); };
    Sql_Clips.afterPost = [this](Dataset& d) { Sql_ClipsAfterPost(d); };
    Sql_Clips.afterRefresh = [this](Dataset& d) { Sql_ClipsAfterRefresh(d); };
    Sql_Clips.beforeDelete = [this](Dataset& d) { Sql_ClipsBeforeDelete(d); };
    Sql_Clips.afterDelete = [this](Dataset& d) { Sql_ClipsAfterDelete(d); };
    sql_clips_pesquisa.onCalcFields = [this](Dataset& d) { sql_clips_pesquisaCalcFields(d); };
    connect(&DsClips, &DataSource::stateChanged, this, &TDM::DsClipsStateChange);
    // The upgrade runs each time the connection opens, not once at construction.
    FDConnection1.afterConnect = [this](Connection&) { upgradeOnConnect(); };

    DataModuleCreate();
}

TDM::~TDM()
{
    // The host may be gone already; closing must not reach it.
    disconnect(&DsClips, nullptr, this, nullptr);
    // Closing would change DsClips's state, and with the signal still connected that would call
    // the host.
    FDConnection1.close();
}

void TDM::DataModuleCreate()
{
    // The module starts with the catalogue closed; it is opened elsewhere, and opening triggers
    // upgradeOnConnect.
    FDConnection1.close();
}

void TDM::upgradeOnConnect()
{
    DsClips.setDataset(&Sql_Clips);
    QSqlDatabase db = FDConnection1.database();
    QString failure;
    // A failed upgrade is logged and turned into a warning; the catalogue still opens.
    try {
        upgradeCatalogue(db);
    } catch (const DatabaseError& e) {
        failure = QString::fromUtf8(e.what());
        qWarning("%s", e.what());
    }
    // Cleared so the check below asks the new connection instead of trusting a value from an
    // earlier one.
    textIndex_ = false;
    // A catalogue that cannot be written (a read-only copy) is still searched, by scans; one
    // that could be and was not upgraded is named, as its searches slow down.
    if (!hasTextIndex() && !FDConnection1.readOnly())
        prompts_.warning(QStringLiteral("A pesquisa por texto do catálogo não pôde ser preparada "
                                        "e será mais lenta: \r\n") +
                         failure);
}

bool TDM::hasTextIndex() {
    // Asked again until found: another station may be making it right now.
    if (!textIndex_ && FDConnection1.connected()) {
        QSqlQuery query(FDConnection1.database());
        // Only a found index is kept; a missing one is looked up again on the next call.
        textIndex_ = query.exec(QStringLiteral("select 1 from sqlite_master where name = '") +
                                clipTextIndex() + QLatin1Char('\'')) &&
                     query.next();
    }
    return textIndex_;
}

void TDM::reopenSearchList()
{
    sql_clips_pesquisa.close();
    sql_clips_pesquisa.open();
}

QString TDM::chooseSearchedClip() {
    if (sql_clips_pesquisa.isEmpty())
        return {};
    // The code is read before any refresh, while the row still has its values.
    const QVariant id = sql_clips_pesquisaID.value();
    const QString code = sql_clips_pesquisaCODIGO.asString();
    const QString key = QStringLiteral("id");
    if (!Sql_Clips.locate(key, id)) {
        // Its rule reads the search list again too; the grid stays on the clip chosen.
        Sql_Clips.refresh();
        sql_clips_pesquisa.locate(key, id);
        if (!Sql_Clips.locate(key, id)) {
            // With no dataset, the form bound to DsClips shows no clip rather than a wrong one.
            DsClips.setDataset(nullptr);
            // A row read after it vanished has no values left to name it by.
            return code.isEmpty()
                       ? QStringLiteral("O clipe não existe mais no catálogo.")
                       : QStringLiteral("O clipe %1 não existe mais no catálogo.").arg(code);
        }
    }
    DsClips.setDataset(&Sql_Clips);
    return {};
}

void TDM::Sql_ClipsBeforeEdit(Dataset&)
{
    // The tag marks the coming post as an edit of an existing row.
    Sql_Clips.setTag(1);
}

void TDM::Sql_ClipsAfterPost(Dataset&)
{
    DsClips.setDataset(&Sql_Clips);
    reopenSearchList();
    // After an edit the work is done. Otherwise the cursor is sent back to the posted row by its
    // bookmark and the tag is cleared.
    if (Sql_Clips.tag() == 1)
        return;
    const Bookmark posted = Sql_Clips.bookmark();
    Sql_Clips.gotoBookmark(posted);
    Sql_Clips.setTag(0);
}

void TDM::Sql_ClipsAfterRefresh(Dataset&)
{
    DsClips.setDataset(&Sql_Clips);
    reopenSearchList();
}

void TDM::Sql_ClipsBeforeDelete(Dataset&)
{
    const QString file = Sql_ClipsARQUIVO.asString();
    // A recording, of this station or another, keeps its row and its file.
    if (isLocalFile(file) && isBeingRecorded(file))
        throw DatabaseError(QStringLiteral("O clipe %1 está sendo gravado e não será excluído: "
                                           "\r\n%2")
                                .arg(Sql_ClipsCODIGO.asString(), file)
                                .toStdString());
    // A setting that is no switch stops the delete here, before any file is touched.
    const bool ask = settingSwitchStrict(
        leGravaRegistro(QStringLiteral("ler"), QStringLiteral("interrogar"), QStringLiteral("0")));
    // Only the media file is asked about; the thumbnail below is removed either way.
    if (ask) {
        const Answer answer = prompts_.confirm(
            QStringLiteral("Gostaria de deletar o arquivo associado \r\n") + file +
                QStringLiteral("? "),
            Buttons::YesNo);
        if (answer == Answer::Yes)
            removeFile(file);
    } else {
        removeFile(file);
    }
    removeFile(thumbnailFor(file));
}

void TDM::Sql_ClipsAfterDelete(Dataset&)
{
    // The row now current after the delete. With an empty table, 0 is located, which matches no
    // clip.
    const qint64 id = Sql_Clips.isEmpty() ? 0 : Sql_ClipsID.asLargeInt();
    reopenSearchList();
    sql_clips_pesquisa.locate(QStringLiteral("id"), id);
    host_.refreshIngestList();
}

void TDM::sql_clips_pesquisaCalcFields(Dataset&)
{
    // The length is cue out minus cue in: cue in 10 and cue out 70 pass 60 to segParaTimecode.
    sql_clips_pesquisaDURACAO.setAsString(
        segParaTimecode(sql_clips_pesquisaCUE_OUT.asFloat() - sql_clips_pesquisaCUE_IN.asFloat()));
}

void TDM::DsClipsStateChange()
{
    // Save is enabled only while the clip dataset is being edited or inserted, so it follows every
    // state change.
    host_.setSaveButtonEnabled(Sql_Clips.isEditing());
}

} // namespace zj8
