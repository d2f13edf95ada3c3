// The clip editor on "Cadastro Ingest".

#include "clipeditor.h"

#include "catalogue/datamodule.h"
#include "catalogue/forms/frmclientes.h"
#include "catalogue/settingsstore.h"
#include "formbuilders.h"
#include "mediaprobe.h"
#include "setup/stationstate.h"
#include "ui/datacontrols.h"
#include "ui/datanavigator.h"

#include <QCheckBox>
#include <QFileInfo>
#include <QGroupBox>
#include <QLabel>
#include <QPointer>
#include <QPushButton>

namespace zj8 {

namespace {

// Names the edit and ties it to its field; its data source is attached later in the constructor,
// and only when a catalogue module exists.
DataEdit* fieldEdit(QWidget* parent, const QString& name, const QString& field, CharCase charCase,
                    const QRect& geometry) {
    auto* e = new DataEdit(parent);
    e->setObjectName(name);
    e->setDataField(field);
    e->setCharCase(charCase);
    e->setGeometry(geometry);
    return e;
}

// Key, list and data field are one column, so the value stored in the clip is the same text the
// list shows.
DataLookup* lookup(QWidget* parent, const QString& name, const QString& field,
                   const QRect& geometry) {
    auto* l = new DataLookup(parent);
    l->setObjectName(name);
    l->setDataField(field);
    l->setKeyField(field);
    l->setListField(field);
    l->setGeometry(geometry);
    return l;
}

} // namespace

// Parented to the page's window, so the editor lives as long as that window; the controls go into
// a single group box on the page.
ClipEditor::ClipEditor(const PanelContext& context, QWidget* page)
    : QObject(page->window()), ctx_(context), page_(page) {
    GBClipEditor = groupBox(page, QStringLiteral("GBClipEditor"), QString(), QRect(6, 4, 596, 236));
    ChKInterrogar = checkBox(GBClipEditor, QStringLiteral("ChKInterrogar"),
                             QStringLiteral("Interrogar"), QRect(10, 208, 120, 22));
    QWidget* box = GBClipEditor;
    label(box, QStringLiteral("Cód. midia"), QRect(10, 8, 110, 16));
    DBEdit1 = fieldEdit(box, QStringLiteral("DBEdit1"), QStringLiteral("CODIGO"), CharCase::Upper,
                        QRect(10, 24, 110, 24));
    label(box, QStringLiteral("Tipo"), QRect(128, 8, 80, 16));
    DBLookupTIPO =
        lookup(box, QStringLiteral("DBLookupTIPO"), QStringLiteral("TIPO"), QRect(128, 24, 80, 24));
    label(box, QStringLiteral("Título"), QRect(216, 8, 200, 16));
    DBEdit6 = fieldEdit(box, QStringLiteral("DBEdit6"), QStringLiteral("TITULO"), CharCase::Upper,
                        QRect(216, 24, 370, 24));

    label(box, QStringLiteral("Cliente"), QRect(10, 52, 200, 16));
    DBLookupCliente = lookup(box, QStringLiteral("DBLookupCliente"), QStringLiteral("CLIENTE"),
                             QRect(10, 68, 410, 24));
    btcliente =
        button(box, QStringLiteral("btcliente"), QStringLiteral("Cliente"), QRect(426, 68, 80, 24));

    label(box, QStringLiteral("Arquivo"), QRect(10, 96, 200, 16));
    DBEditArquivo = fieldEdit(box, QStringLiteral("DBEditArquivo"), QStringLiteral("ARQUIVO"),
                              CharCase::Lower, QRect(10, 112, 490, 24));
    btarquivo = button(box, QStringLiteral("btarquivo"), QStringLiteral("arquivo"),
                       QRect(506, 112, 80, 24));

    label(box, QStringLiteral("Informações"), QRect(10, 140, 200, 16));
    DBMemo1 = new DataMemo(box);
    DBMemo1->setObjectName(QStringLiteral("DBMemo1"));
    DBMemo1->setDataField(QStringLiteral("DETALHE"));
    DBMemo1->setGeometry(10, 156, 376, 46);

    DBNavigator4 = new DataNavigator(box);
    DBNavigator4->setObjectName(QStringLiteral("DBNavigator4"));
    DBNavigator4->setGeometry(394, 156, 120, 28);
    DBNavigator4->setVisibleButtons(
        {NavButton::Prior, NavButton::Next, NavButton::Delete, NavButton::Cancel});
    DBNavigator4->setToolTip(QStringLiteral("Navega pelos clipes cadastrados"));
    DBNavigator4->setHint(NavButton::Prior, QStringLiteral("Clip anterior"));
    DBNavigator4->setHint(NavButton::Next, QStringLiteral("Próximo Clip"));
    DBNavigator4->setHint(NavButton::Delete, QStringLiteral("Deletar clip"));
    DBNavigator4->setHint(NavButton::Cancel, QStringLiteral("Cancelar edição"));
    // Deleting through the navigator asks no question first.
    DBNavigator4->setConfirmDelete(false);
    DBNavigator4->setPrompts(&ctx_.prompts);

    btsalvar =
        button(box, QStringLiteral("btsalvar"), QStringLiteral("Salvar"), QRect(520, 156, 66, 28));
    // Starts disabled; setSaveButtonEnabled turns it on, and btsalvarClick sets it again after
    // each save.
    btsalvar->setEnabled(false);
    BtDeletarAusentes =
        button(box, QStringLiteral("BtDeletarAusentes"),
               QStringLiteral("Excluir registros sem video"), QRect(140, 206, 240, 26));

    if (ctx_.dm) {
        for (DataEdit* edit : {DBEdit1, DBEdit6, DBEditArquivo})
            edit->setDataSource(&ctx_.dm->DsClips);
        DBMemo1->setDataSource(&ctx_.dm->DsClips);
        DBLookupTIPO->setListSource(&ctx_.dm->DMTipos);
        DBLookupTIPO->setDataSource(&ctx_.dm->DsClips);
        DBLookupCliente->setListSource(&ctx_.dm->DsClientes);
        DBLookupCliente->setDataSource(&ctx_.dm->DsClips);
        DBNavigator4->setDataSource(&ctx_.dm->DsClips);
        // A clip chosen in the grid that the catalogue no longer has leaves the editor without
        // a clip: its file and client are chosen for none.
        connect(&ctx_.dm->DsClips, &DataSource::datasetChanged, this, [this] {
            const bool hasClip = ctx_.dm->editorHasClip();
            btarquivo->setEnabled(hasClip);
            btcliente->setEnabled(hasClip);
        });
    }

    connect(btarquivo, &QPushButton::clicked, this, &ClipEditor::btarquivoClick);
    connect(btsalvar, &QPushButton::clicked, this, &ClipEditor::btsalvarClick);
    connect(BtDeletarAusentes, &QPushButton::clicked, this, &ClipEditor::BtDeletarAusentesClick);
    connect(btcliente, &QPushButton::clicked, this, &ClipEditor::btclienteClick);
    // Runs as the operator's change would: on a change of state only.
    connect(ChKInterrogar, &QCheckBox::toggled, this, [this] { ChKInterrogarClick(); });
}

void ClipEditor::setSaveButtonEnabled(bool enabled) {
    btsalvar->setEnabled(enabled);
}

void ClipEditor::setInterrogar(bool on) {
    // A change of state emits toggled, so the setting is stored as well; setting the state the box
    // already has stores nothing.
    ChKInterrogar->setChecked(on);
}

void ClipEditor::ChKInterrogarClick() {
    // Stores "1" when checked and "0" otherwise, under "gravar" / "interrogar".
    leGravaRegistro(QStringLiteral("gravar"), QStringLiteral("interrogar"),
                    ChKInterrogar->isChecked() ? QStringLiteral("1") : QStringLiteral("0"));
}

void ClipEditor::btarquivoClick() {
    if (!ctx_.dm->editorHasClip())
        return;
    try {
        Dataset& clips = ctx_.dm->Sql_Clips;
        // Starts in the folder recorded for the clip's type in the types table, or in the ingest
        // folder when the type is not listed; the lookup moves the types cursor.
        const QString startDir =
            ctx_.dm->sql_tipos.locate(QStringLiteral("tipo"), ctx_.dm->Sql_ClipsTIPO.asString())
                ? ctx_.dm->sql_tiposDIRETORIO.asString()
                : ctx_.state.g_IngestDir;
        // A cancelled dialog yields an empty name, so the stored file stays as it was.
        const QString picked =
            ctx_.prompts.openFile(QString(), startDir, QString()).value_or(QString());
        if (!picked.isEmpty()) {
            // Edit mode is entered only when not already active, so pending changes to the clip
            // are kept.
            if (!clips.isEditing())
                clips.edit();
            ctx_.dm->Sql_ClipsARQUIVO.setAsString(picked);
        }
        // Also when nothing was picked: the clip's own file is probed again.
        if (!clips.isEditing())
            clips.edit();
        // The probe also sets g_ResolutionClass, so FORMATO must be read only after INFO has been
        // probed.
        ctx_.dm->Sql_ClipsINFO.setAsString(
            ctx_.probe.verificaIngest(ctx_.dm->Sql_ClipsARQUIVO.asString()));
        ctx_.dm->Sql_ClipsFORMATO.setAsString(ctx_.state.g_ResolutionClass);
    } catch (const std::exception& failure) {
        // Fields set before the failure stay in the open edit.
        ctx_.reportFailure(failure);
    }
}

void ClipEditor::btsalvarClick() {
    // Disabled while the post runs.
    btsalvar->setEnabled(false);
    try {
        ctx_.dm->Sql_Clips.post();
        // Reloads the rows after a successful post; a failing post skips this and goes straight to
        // the report.
        ctx_.dm->Sql_Clips.refresh();
    } catch (const std::exception& failure) {
        ctx_.reportFailure(failure);
    }
    // A post that failed leaves the clip in edit: it can still be saved or cancelled.
    btsalvar->setEnabled(ctx_.dm->Sql_Clips.isEditing());
}

// Walks every clip from the first row and deletes those whose file is gone, except type "ST" rows
// and rows whose folder cannot be reached; the second kind are counted for the status text.
void ClipEditor::BtDeletarAusentesClick() {
    Dataset& clips = ctx_.dm->Sql_Clips;
    int unreachable = 0;
    try {
        // Refreshing first makes the walk see the catalogue as it stands now.
        clips.refresh();
        clips.first();
        while (!clips.eof()) {
            const QString file = ctx_.dm->Sql_ClipsARQUIVO.asString();
            // A clip of type "ST" holds a network address, never a file on the disk. A file
            // whose folder cannot be reached (a storage share not mounted) is not known to
            // be gone, so its clip stays.
            bool keep = ctx_.dm->Sql_ClipsTIPO.asString() == QLatin1String("ST") ||
                        QFileInfo(file).isFile();
            // Example: "/mnt/share/a.mov" is missing and "/mnt/share" is not a folder, so the clip
            // stays and the count goes up by one. A clip with an empty file name is not protected
            // by this check and is deleted.
            if (!keep && !file.isEmpty() && !QFileInfo(QFileInfo(file).absolutePath()).isDir()) {
                keep = true;
                ++unreachable;
            }
            // Only a kept row advances the cursor explicitly, so no row is skipped after a
            // deletion.
            if (keep)
                clips.next();
            else
                clips.remove(); // the cursor moves on to the following row
        }
        // Reloads after the deletions; a failure part way through skips this, and the rows already
        // deleted stay deleted.
        clips.refresh();
    } catch (const std::exception& failure) {
        ctx_.reportFailure(failure);
    }
    // The count is still reported after a failure, covering the rows looked at before it.
    if (unreachable > 0)
        emit statusText(
            QStringLiteral("%1 registro(s) mantido(s): a pasta do arquivo não está acessível")
                .arg(unreachable));
}

void ClipEditor::btclienteClick() {
    // Without a clip in the editor there is nothing to attach a client to.
    if (!ctx_.dm->editorHasClip())
        return;
    // The dialog forgets itself when it closes; each choice opens a new one.
    QPointer<TFrmClientes> FrmClientes = new TFrmClientes(*ctx_.dm, ctx_.prompts, page_->window());
    // The tag is set before exec because exec blocks until the dialog is closed.
    FrmClientes->setTag(TFrmClientes::kChoice);
    FrmClientes->exec();
}

} // namespace zj8
