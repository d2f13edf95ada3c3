#pragma once

#include "dataset/connection.h"
#include "dataset/dataset.h"

#include <QObject>
#include <QString>

namespace zj8 {

class Prompts;

// What the catalogue's rules reach in the main window.
class CatalogueHost {
public:
    virtual ~CatalogueHost() = default;
    // The clip editor's save button `btsalvar`.
    virtual void setSaveButtonEnabled(bool enabled) = 0;
    // The ingest folder's file list `FileListBoxIngest` reads its folder again.
    virtual void refreshIngestList() = 0;
};

// The thumbnail of a clip file: in the "JPG" folder beside it, named like the file
// less its last four characters, with ".JPG" ("/st/00000012.avi" -> "/st/JPG/00000012.JPG").
QString thumbnailFor(const QString& clipFile);

// The catalogue data module: the connection, its six queries with their persistent
// fields and data sources, and the rules that run when a clip is posted, refreshed
// or deleted. It opens nothing itself; the station sets the connection's parameters
// ("Database=" + path, "DriverID=SQLite") and opens the queries.
class TDM : public QObject {
    Q_OBJECT

public:
    TDM(Prompts& prompts, CatalogueHost& host, QObject* parent = nullptr);
    ~TDM() override;

    Connection FDConnection1;

    Dataset Sql_Clips;
    Dataset sql_clips_pesquisa;
    Dataset sql_tipos;
    Dataset sql_clientes;
    Dataset sql_usuarios;
    Dataset sql_log;

    DataSource DsClips;
    DataSource DsClipsPesquisa;
    DataSource DMTipos;
    DataSource DsClientes;

    Field& Sql_ClipsID;
    Field& Sql_ClipsCODIGO;
    Field& Sql_ClipsTIPO;
    Field& Sql_ClipsTITULO;
    Field& Sql_ClipsCUE_IN;
    Field& Sql_ClipsCUE_OUT;
    Field& Sql_ClipsARQUIVO;
    Field& Sql_ClipsCLIENTE;
    Field& Sql_ClipsINFO;
    Field& Sql_ClipsGRAFICO;
    Field& Sql_ClipsDETALHE;
    Field& Sql_ClipsFORMATO;

    Field& sql_clips_pesquisaID;
    Field& sql_clips_pesquisaCODIGO;
    Field& sql_clips_pesquisaTIPO;
    Field& sql_clips_pesquisaTITULO;
    Field& sql_clips_pesquisaCUE_IN;
    Field& sql_clips_pesquisaCUE_OUT;
    Field& sql_clips_pesquisaARQUIVO;
    Field& sql_clips_pesquisaCLIENTE;
    Field& sql_clips_pesquisaINFO;
    Field& sql_clips_pesquisaGRAFICO;
    Field& sql_clips_pesquisaDETALHE;
    Field& sql_clips_pesquisaFORMATO;
    Field& sql_clips_pesquisaDURACAO;

    Field& sql_tiposID;
    Field& sql_tiposTIPO;
    Field& sql_tiposDIRETORIO;
    Field& sql_tiposFONT_COLOR;
    Field& sql_tiposFONT_BACK_COLOR;

    Field& sql_clientesID;
    Field& sql_clientesCLIENTE;

    Field& sql_usuariosID;
    Field& sql_usuariosNOME;
    Field& sql_usuariosUSUARIO;
    Field& sql_usuariosSENHA;
    Field& sql_usuariosNIVEL;

    Field& sql_logID;
    Field& sql_logPROGRAMA;
    Field& sql_logTITULO;
    Field& sql_logDURACAO;
    Field& sql_logEXIBIDO;
    Field& sql_logHORARIO;
    Field& sql_logCLIENTE;
    Field& sql_logUSUARIO;

    // Event handlers, bound at creation.
    void DataModuleCreate();
    void Sql_ClipsBeforeEdit(Dataset& dataset);
    void Sql_ClipsAfterPost(Dataset& dataset);
    void Sql_ClipsAfterRefresh(Dataset& dataset);
    void Sql_ClipsBeforeDelete(Dataset& dataset);
    void Sql_ClipsAfterDelete(Dataset& dataset);
    void sql_clips_pesquisaCalcFields(Dataset& dataset);
    void DsClipsStateChange();

    // Moves Sql_Clips, and so the clip editor, to the clip of the search list's current row.
    // A clip it does not hold (added by another station since it read its rows) is looked
    // for again after a refresh. When the catalogue no longer has it, the editor shows no
    // clip and edits nothing until a clip is chosen, posted or read again; the returned text
    // says so. Empty when chosen, or when the list is empty.
    QString chooseSearchedClip();
    // Whether the clip editor shows the row Sql_Clips stands on.
    bool editorHasClip() const { return DsClips.dataset() != nullptr; }

    // Whether the open catalogue has the clips' text index (see clipSearchStatement).
    bool hasTextIndex();

  private:
    void upgradeOnConnect();
    void reopenSearchList();

    Prompts& prompts_;
    CatalogueHost& host_;
    bool textIndex_ = false;
};

} // namespace zj8
