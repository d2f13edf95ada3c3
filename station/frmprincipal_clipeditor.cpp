// Clip editor on "Cadastro Ingest" and the registration of existing files as clips.

#include "frmprincipal.h"

#include "catalogue/forms/frmclientes.h"
#include "formbuilders.h"
#include "ui/datacontrols.h"
#include "ui/datanavigator.h"
#include "ui/filelistbox.h"
#include "urlclip.h"

#include <QCheckBox>
#include <QFileInfo>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStatusBar>

namespace zj8 {

namespace {

// Makes an edit bound to one column by name. Its data source is attached later in
// createClipEditor, and only when the data module exists.
DataEdit* fieldEdit(QWidget* parent, const QString& name, const QString& field, CharCase charCase,
                    const QRect& geometry)
{
    auto* e = new DataEdit(parent);
    e->setObjectName(name);
    e->setDataField(field);
    e->setCharCase(charCase);
    e->setGeometry(geometry);
    return e;
}

// The data field, key field and list field are all the same column. The value written to the clip
// is therefore the listed value itself, so the list source is expected to carry a column of that
// same name.
DataLookup* lookup(QWidget* parent, const QString& name, const QString& field,
                   const QRect& geometry)
{
    auto* l = new DataLookup(parent);
    l->setObjectName(name);
    l->setDataField(field);
    l->setKeyField(field);
    l->setListField(field);
    l->setGeometry(geometry);
    return l;
}

// Bound controls stay still while a row is appended, and catch up afterwards whatever
// happens in between.
class ControlsHeld {
public:
    // Pairs one disableControls with one enableControls at the end of the scope, also when an
    // exception leaves it. Copying is deleted so that the pair cannot run twice.
    explicit ControlsHeld(Dataset& dataset) : dataset_(dataset) { dataset_.disableControls(); }
    ~ControlsHeld() { dataset_.enableControls(); }
    ControlsHeld(const ControlsHeld&) = delete;
    ControlsHeld& operator=(const ControlsHeld&) = delete;

private:
    Dataset& dataset_;
};

// A file's name as a clip title: upper case, less the dot and three-letter extension,
// blanks as "_".
QString tituloDoArquivo(const QString& file)
{
    // Example: "/ingest/My clip.mov" becomes "MY CLIP.MOV", then "MY CLIP", then "MY_CLIP".
    // Exactly four characters are cut whatever the extension, so "CLIP.MPEG" gives "CLIP.", and a
    // name of four characters or fewer gives an empty title.
    const QString name = QFileInfo(file).fileName().toUpper();
    QString title = name.size() > 4 ? name.chopped(4) : QString();
    title.replace(QLatin1Char(' '), QLatin1Char('_'));
    return title;
}

} // namespace

// Lays its controls out inside GBClipEditor. It also connects btCadastraVideo, which is not made
// here, so both must exist before this runs. Without a data module the controls are placed but
// left unbound.
void TFrmPrincipal::createClipEditor()
{
    QWidget* box = GBClipEditor;
    label(box, QStringLiteral("Cód. midia"), QRect(10, 8, 110, 16));
    DBEdit1 = fieldEdit(box, QStringLiteral("DBEdit1"), QStringLiteral("CODIGO"), CharCase::Upper,
                        QRect(10, 24, 110, 24));
    label(box, QStringLiteral("Tipo"), QRect(128, 8, 80, 16));
    DBLookupTIPO = lookup(box, QStringLiteral("DBLookupTIPO"), QStringLiteral("TIPO"),
                          QRect(128, 24, 80, 24));
    label(box, QStringLiteral("Título"), QRect(216, 8, 200, 16));
    DBEdit6 = fieldEdit(box, QStringLiteral("DBEdit6"), QStringLiteral("TITULO"), CharCase::Upper,
                        QRect(216, 24, 370, 24));

    label(box, QStringLiteral("Cliente"), QRect(10, 52, 200, 16));
    DBLookupCliente = lookup(box, QStringLiteral("DBLookupCliente"), QStringLiteral("CLIENTE"),
                             QRect(10, 68, 410, 24));
    btcliente = button(box, QStringLiteral("btcliente"), QStringLiteral("Cliente"),
                       QRect(426, 68, 80, 24));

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
    // Deleting from the navigator asks no confirmation first.
    DBNavigator4->setConfirmDelete(false);
    DBNavigator4->setPrompts(prompts_);

    btsalvar = button(box, QStringLiteral("btsalvar"), QStringLiteral("Salvar"),
                      QRect(520, 156, 66, 28));
    // Save starts disabled. cadastraArquivo, btsalvarClick and MarcaCue turn it off again after
    // their own posts.
    btsalvar->setEnabled(false);
    BtDeletarAusentes = button(box, QStringLiteral("BtDeletarAusentes"),
                               QStringLiteral("Excluir registros sem video"),
                               QRect(140, 206, 240, 26));

    if (DM) {
        for (DataEdit* edit : {DBEdit1, DBEdit6, DBEditArquivo})
            edit->setDataSource(&DM->DsClips);
        DBMemo1->setDataSource(&DM->DsClips);
        DBLookupTIPO->setListSource(&DM->DMTipos);
        DBLookupTIPO->setDataSource(&DM->DsClips);
        DBLookupCliente->setListSource(&DM->DsClientes);
        DBLookupCliente->setDataSource(&DM->DsClips);
        DBNavigator4->setDataSource(&DM->DsClips);
    }

    connect(btCadastraVideo, &QPushButton::clicked, this, &TFrmPrincipal::btCadastraVideoClick);
    connect(btarquivo, &QPushButton::clicked, this, &TFrmPrincipal::btarquivoClick);
    connect(btsalvar, &QPushButton::clicked, this, &TFrmPrincipal::btsalvarClick);
    connect(BtDeletarAusentes, &QPushButton::clicked, this,
            &TFrmPrincipal::BtDeletarAusentesClick);
    connect(btcliente, &QPushButton::clicked, this, &TFrmPrincipal::btclienteClick);
}

// The file comes from the ingest list's selection. With nothing selected, it comes from an open
// dialog in the ingest folder, and a cancelled dialog gives an empty name and ends here.
void TFrmPrincipal::btCadastraVideoClick()
{
    QString file = FileListBoxIngest->fileName();
    if (file.isEmpty())
        file = prompts_->openFile(QStringLiteral("Selecione o arquivo de video"),
                                  state_.g_IngestDir, QString())
                   .value_or(QString());
    if (file.isEmpty())
        return;

    const QString refused =
        QStringLiteral("Arquivo corrompido ou sem codec instalado!\r\nNão será cadastrado");
    try {
        // The probe's text is kept in the shared state, where cadastraArquivo reads it for the
        // INFO column. An empty text, or a throw, counts as a file the engine cannot open.
        state_.g_FileInfoText = verificaIngest(file);
        if (state_.g_FileInfoText.isEmpty()) {
            prompts_->inform(refused);
            return;
        }
        StatusBar->showMessage(state_.g_FileInfoText);
    } catch (const std::exception&) {
        prompts_->inform(refused);
        return;
    }

    try {
        cadastraArquivo(file);
    } catch (const std::exception& failure) {
        // The catalogue is closed or failed: nothing was appended.
        reportFailure(failure);
    }
}

// Returns at once when clipEmEdicao reports true, so a clip being edited is never replaced by the
// append.
void TFrmPrincipal::cadastraArquivo(const QString& file)
{
    if (clipEmEdicao())
        return;

    // The code is the number typed in EdCodigo, or proximoCodigoLivre when the box is empty.
    // EdCodigo is rewritten with it before the title may override it below.
    int n = 0;
    if (!EdCodigo->text().isEmpty())
        n = EdCodigo->text().toInt(); // 0 when it is no whole number
    else
        n = proximoCodigoLivre();
    EdCodigo->setText(formataCodigo(n));

    const QString title = tituloDoArquivo(file);
    bool number = false;
    // A title that is a non-zero whole number becomes the code. Example: "/in/00123.mov" gives the
    // title "00123", so n = 123, while EdCodigo keeps showing the code picked before.
    const qint64 titleNumber = title.toLongLong(&number);
    if (number && titleNumber != 0)
        n = static_cast<qint32>(static_cast<quint32>(titleNumber)); // its low 32 bits

    Dataset& list = DM->sql_clips_pesquisa;
    // The search list is checked for the same path. A file already listed is registered again as a
    // further row only when the answer is Yes.
    if (list.locate(QStringLiteral("arquivo"), file) &&
        prompts_->confirm(QStringLiteral("Clipe já cadastrado!\n\r") + file + QStringLiteral("\r\n") +
                              QStringLiteral(" Gostaria de cadastrar o clip com outro código ?"),
                          Buttons::YesNo) != Answer::Yes)
        return;

    QString code = formataCodigo(n);
    // Steps past taken codes one at a time. Example: with 123 and 124 in the search list, n = 123
    // ends as 125. The step after the largest 32-bit value goes to the smallest.
    while (list.locate(QStringLiteral("codigo"), code)) {
        n = static_cast<qint32>(static_cast<quint32>(n) + 1u); // wraps as the 32-bit code does
        code = formataCodigo(n);
    }

    // Refused before the row exists: the catalogue would refuse it half-way anyway.
    for (const QString& problem :
         {fieldTooLong(DM->Sql_ClipsTITULO, title, QStringLiteral("O título \"") + title + '"'),
          fieldTooLong(DM->Sql_ClipsARQUIVO, file, QStringLiteral("O caminho \"") + file + '"')}) {
        // fieldTooLong gives an empty text when the value fits. Only the first problem found is
        // shown, and nothing is appended.
        if (!problem.isEmpty()) {
            mostraAviso(problem);
            return;
        }
    }

    QString tipo;
    const QString folder = FileListBoxIngest->directory();
    // The type is the one whose diretorio matches the ingest list's folder, ignoring case. locate
    // leaves sql_tipos on that row, which is why sql_tiposTIPO is read next. An empty folder gives
    // no type.
    const bool typed =
        !folder.isEmpty() && DM->sql_tipos.locate(QStringLiteral("diretorio"), folder,
                                                  LocateOption::CaseInsensitive);
    if (typed)
        tipo = DM->sql_tiposTIPO.asString();

    Dataset& clips = DM->Sql_Clips;
    {
        // The hold also spans refresh and last, so the bound controls catch up once, on the row
        // that last leaves current.
        const ControlsHeld held(clips);
        try {
            clips.append();
            setNewClipFields(file, code, title);
            // INFO takes the text probed in btCadastraVideoClick. FORMATO takes g_ResolutionClass
            // as the shared state holds it at this moment.
            DM->Sql_ClipsINFO.setAsString(state_.g_FileInfoText);
            DM->Sql_ClipsFORMATO.setAsString(state_.g_ResolutionClass);
            if (typed)
                DM->Sql_ClipsTIPO.setAsString(tipo);
            clips.post();
        } catch (const std::exception& failure) {
            // No half-made row stays behind.
            if (clips.isEditing())
                clips.cancel();
            mostraAviso(QStringLiteral("O clipe não foi cadastrado: \r\n") +
                        QString::fromUtf8(failure.what()));
            btsalvar->setEnabled(false);
            return;
        }
        clips.refresh();
        clips.last();
    }
    // Save stays off on both exits: after a post or a cancel no edit is pending.
    btsalvar->setEnabled(false);
}

// The dialog starts in the folder of the current clip's type, or in the ingest folder when that
// type is not found. locate also moves sql_tipos to that type's row.
void TFrmPrincipal::btarquivoClick()
{
    try {
        Dataset& clips = DM->Sql_Clips;
        const QString startDir =
            DM->sql_tipos.locate(QStringLiteral("tipo"), DM->Sql_ClipsTIPO.asString())
                ? DM->sql_tiposDIRETORIO.asString()
                : state_.g_IngestDir;
        const QString picked = prompts_->openFile(QString(), startDir, QString()).value_or(QString());
        if (!picked.isEmpty()) {
            if (!clips.isEditing())
                clips.edit();
            DM->Sql_ClipsARQUIVO.setAsString(picked);
        }
        // Also when nothing was picked: the clip's own file is probed again.
        if (!clips.isEditing())
            clips.edit();
        // An unreadable file writes an empty INFO rather than stopping. The row stays unposted
        // until btsalvarClick posts it or the edit is cancelled.
        DM->Sql_ClipsINFO.setAsString(verificaIngest(DM->Sql_ClipsARQUIVO.asString()));
        DM->Sql_ClipsFORMATO.setAsString(state_.g_ResolutionClass);
    } catch (const std::exception& failure) {
        reportFailure(failure);
    }
}

void TFrmPrincipal::btsalvarClick()
{
    btsalvar->setEnabled(false);
    try {
        // refresh reloads the clips after a successful post. When the post throws, refresh is
        // skipped as well.
        DM->Sql_Clips.post();
        DM->Sql_Clips.refresh();
    } catch (const std::exception& failure) {
        reportFailure(failure);
    }
    // A post that failed leaves the clip in edit: it can still be saved or cancelled.
    btsalvar->setEnabled(DM->Sql_Clips.isEditing());
}

// Walks every clip from the first after a refresh, keeping or removing each one in place.
void TFrmPrincipal::BtDeletarAusentesClick()
{
    Dataset& clips = DM->Sql_Clips;
    int unreachable = 0;
    try {
        clips.refresh();
        clips.first();
        while (!clips.eof()) {
            const QString file = DM->Sql_ClipsARQUIVO.asString();
            // A clip of type "ST" holds a network address, never a file on the disk. A file
            // whose folder cannot be reached (a storage share not mounted) is not known to
            // be gone, so its clip stays.
            bool keep = DM->Sql_ClipsTIPO.asString() == QLatin1String("ST") ||
                        QFileInfo(file).isFile();
            // Example: "/mnt/share/a.mp4" with /mnt/share missing is kept and counted. With the
            // folder present but the file gone, the clip is removed. An empty ARQUIVO on a clip
            // that is not "ST" is removed, since it is neither a file nor counted.
            if (!keep && !file.isEmpty() && !QFileInfo(QFileInfo(file).absolutePath()).isDir()) {
                keep = true;
                ++unreachable;
            }
            if (keep)
                clips.next();
            else
                clips.remove(); // the cursor moves on to the following row
        }
        clips.refresh();
    } catch (const std::exception& failure) {
        reportFailure(failure);
    }
    // The count is also shown after a failure part-way, giving the clips kept up to that point.
    if (unreachable > 0)
        StatusBar->showMessage(
            QStringLiteral("%1 registro(s) mantido(s): a pasta do arquivo não está acessível")
                .arg(unreachable));
}

// Opens the clients dialog with the tag TFrmClientes::kChoice, unlike Clientes1Click, which opens
// it without one. The QPointer becomes null once the dialog deletes itself.
void TFrmPrincipal::btclienteClick()
{
    // The dialog forgets itself when it closes; each choice opens a new one.
    QPointer<TFrmClientes> FrmClientes = new TFrmClientes(*DM, *prompts_, this);
    FrmClientes->setTag(TFrmClientes::kChoice);
    FrmClientes->exec();
}

} // namespace zj8
