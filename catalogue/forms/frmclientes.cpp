/*
 * Builds the clients dialog over dm.DsClientes, where the navigator, the name edit, the
 * default-client box and the grid all follow the same current client. Moving to a client sets the
 * box from the stored default, and checking the box stores that client as the default. In choice
 * mode the select button copies the client's name into Sql_Clips and posts it. Every way of
 * closing ends in finished, which schedules the dialog's deletion.
 */
#include "frmclientes.h"

#include "handlerguard.h"

#include "catalogue/datamodule.h"
#include "catalogue/settingsstore.h"
#include "ui/datacontrols.h"
#include "ui/datagrid.h"
#include "ui/datanavigator.h"
#include "ui/prompts.h"

#include <QCheckBox>
#include <QLabel>
#include <QPushButton>

namespace zj8 {

namespace {

// Settings key for the default client; kDefaultClient is passed along with it when DBEdit1Change
// reads it.
const QString kSetting = QStringLiteral("cliente_padrao");
const QString kDefaultClient = QStringLiteral("BRENLOW");

} // namespace

TFrmClientes::TFrmClientes(TDM& dm, Prompts& prompts, QWidget* parent)
    : QDialog(parent), dm_(dm), prompts_(prompts), DBNavigator1(new DataNavigator(this)),
      Label1(new QLabel(QStringLiteral("Cliente"), this)), DBEdit1(new DataEdit(this)),
      Chk_Cliente(new QCheckBox(QStringLiteral("Cliente padrão"), this)),
      DBGrid1(new DataGrid(this)), BitBtn1(new QPushButton(QStringLiteral("Selecionar"), this)),
      BitBtn2(new QPushButton(QStringLiteral("Cancelar"), this))
{
    setObjectName(QStringLiteral("FrmClientes"));
    setWindowTitle(QStringLiteral("Cadastro de clientes"));
    setFixedSize(278, 244);

    DBNavigator1->setObjectName(QStringLiteral("DBNavigator1"));
    DBNavigator1->setGeometry(8, 8, 262, 25);
    DBNavigator1->setVisibleButtons({NavButton::Prior, NavButton::Next, NavButton::Insert,
                                     NavButton::Delete, NavButton::Post, NavButton::Cancel});
    DBNavigator1->setPrompts(&prompts_);
    DBNavigator1->setConfirmDelete(true);
    DBNavigator1->setDataSource(&dm_.DsClientes);
    connect(DBNavigator1, &DataNavigator::clicked, this, &TFrmClientes::DBNavigator1Click);

    Label1->setObjectName(QStringLiteral("Label1"));
    Label1->setGeometry(8, 40, 262, 16);

    // The handler is bound before the data, so the first client shown already sets the box.
    DBEdit1->setObjectName(QStringLiteral("DBEdit1"));
    DBEdit1->setGeometry(8, 56, 262, 22);
    DBEdit1->setCharCase(CharCase::Upper);
    DBEdit1->setMaxLength(45);
    connect(DBEdit1, &QLineEdit::textChanged, this, &TFrmClientes::DBEdit1Change);
    connect(Chk_Cliente, &QCheckBox::toggled, this, &TFrmClientes::Chk_ClienteClick);
    DBEdit1->setDataSource(&dm_.DsClientes);
    DBEdit1->setDataField(QStringLiteral("CLIENTE"));

    Chk_Cliente->setObjectName(QStringLiteral("Chk_Cliente"));
    // Only the box and its caption answer a click, so the box is no wider than they are.
    Chk_Cliente->move(8, 82);
    Chk_Cliente->resize(Chk_Cliente->sizeHint());

    DBGrid1->setObjectName(QStringLiteral("DBGrid1"));
    DBGrid1->setGeometry(8, 106, 262, 98);
    // Click-only focus and no Tab movement inside the grid keep Tab moving between the edit, the
    // box and the buttons.
    DBGrid1->setFocusPolicy(Qt::ClickFocus);
    DBGrid1->setTabKeyNavigation(false);
    DBGrid1->setColumns({{QStringLiteral("CLIENTE"), QStringLiteral("Cliente"), 230}});
    DBGrid1->setDataSource(&dm_.DsClientes);

    // Enter while typing a name must not choose a client.
    for (QPushButton* button : {BitBtn1, BitBtn2})
        button->setAutoDefault(false);
    BitBtn1->setObjectName(QStringLiteral("BitBtn1"));
    BitBtn1->setGeometry(8, 212, 125, 25);
    BitBtn2->setObjectName(QStringLiteral("BitBtn2"));
    BitBtn2->setGeometry(145, 212, 125, 25);
    connect(BitBtn1, &QPushButton::clicked, this, [this] {
        runHandler(prompts_, [this] { BitBtn1Click(); });
        // Closed with OK even when the post failed: the failure has been shown.
        accept();
    });
    connect(BitBtn2, &QPushButton::clicked, this, &TFrmClientes::BitBtn2Click);

    // Escape, the close box and both buttons all end here.
    connect(this, &QDialog::finished, this, &TFrmClientes::FormClose);
}

void TFrmClientes::DBNavigator1Click()
{
    // After any navigator button, typing goes straight into the client name.
    DBEdit1->setFocus();
}

void TFrmClientes::DBEdit1Change()
{
    runHandler(prompts_, [this] {
        // While the client row is in edit or insert the box keeps its state; it follows only
        // clients shown as stored.
        if (dm_.sql_clientes.isEditing())
            return;
        const QString standard = leGravaRegistro(QStringLiteral("ler"), kSetting, kDefaultClient);
        // The match is exact and case-sensitive; setting the box here also fires Chk_ClienteClick.
        Chk_Cliente->setChecked(dm_.sql_clientesCLIENTE.asString() == standard);
    });
}

void TFrmClientes::Chk_ClienteClick()
{
    runHandler(prompts_, [this] {
        // Only checking writes, so unchecking leaves the stored default as it was, and the default
        // changes only when another client is checked. A check made by DBEdit1Change writes back
        // the same name.
        if (Chk_Cliente->isChecked())
            leGravaRegistro(QStringLiteral("gravar"), kSetting, dm_.sql_clientesCLIENTE.asString());
    });
}

void TFrmClientes::BitBtn1Click()
{
    // Outside choice mode nothing is written; after one write the mode drops back to maintenance,
    // so a repeated call changes nothing.
    if (tag_ != kChoice)
        return;
    Dataset& clip = dm_.Sql_Clips;
    // A clip already in edit keeps its other pending changes and posts them together with the
    // client.
    if (!clip.isEditing())
        clip.edit();
    dm_.Sql_ClipsCLIENTE.setAsString(dm_.sql_clientesCLIENTE.asString());
    clip.post();
    tag_ = kMaintenance;
}

void TFrmClientes::BitBtn2Click()
{
    reject();
}

void TFrmClientes::FormClose()
{
    // Deferred deletion: this runs inside the finished signal, so the dialog must outlive that
    // emission.
    deleteLater();
}

} // namespace zj8
