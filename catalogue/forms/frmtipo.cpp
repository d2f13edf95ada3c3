/*
 * Builds the media-types dialog over dm.DMTipos, whose edits, grid and colour squares all follow
 * the current type in dm.sql_tipos. Each change of the type text resyncs the default-type box and
 * both squares from the row, and gives a row being inserted the default folder. The colour buttons
 * post both colour fields at once, and the standard-types button rebuilds the whole table from
 * kStandardTypes. The folder button only edits DIRETORIO and leaves the post to the navigator.
 * Escape is swallowed, and any close schedules the dialog's deletion.
 */
#include "frmtipo.h"

#include "coloursquare.h"
#include "colourtext.h"
#include "handlerguard.h"

#include "catalogue/datamodule.h"
#include "catalogue/mediatypes.h"
#include "catalogue/settingsstore.h"
#include "ui/datacontrols.h"
#include "ui/datagrid.h"
#include "ui/datanavigator.h"
#include "ui/prompts.h"

#include <QCheckBox>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QToolButton>

#include <utility>

namespace zj8 {

namespace {

// Settings key for the default type, read in DBEdit1Change and written in Chk_TipoClick.
const QString kSetting = QStringLiteral("tipo_padrao");
// Shown for a colour that is empty or unreadable, and painted by the default-colour button.
const QColor kGray(0x80, 0x80, 0x80);

// An empty or unreadable colour text shows as grey.
QColor shownColour(const QString& text)
{
    return colourFromText(text).value_or(kGray);
}

QToolButton* speedButton(const QString& name, const QString& caption, QWidget* parent)
{
    auto* button = new QToolButton(parent);
    button->setObjectName(name);
    button->setText(caption);
    // No focus is taken, so clicking leaves the keyboard in the field being edited.
    button->setFocusPolicy(Qt::NoFocus);
    return button;
}

} // namespace

TFrmTipo::TFrmTipo(TDM& dm, Prompts& prompts, StationFolders folders, QWidget* parent)
    : QDialog(parent), dm_(dm), prompts_(prompts), folders_(std::move(folders)),
      DBNavigator1(new DataNavigator(this)),
      SpeedButton7(
          speedButton(QStringLiteral("SpeedButton7"), QStringLiteral("Cria Tipos padrão"), this)),
      LbL_Padrao(new QLabel(QStringLiteral("Tipo"), this)), DBEdit1(new DataEdit(this)),
      Chk_Tipo(new QCheckBox(QStringLiteral("Tipo padrão"), this)),
      SpeedButton6(
          speedButton(QStringLiteral("SpeedButton6"), QStringLiteral("Seleciona local"), this)),
      Label21(new QLabel(QStringLiteral("Diretório"), this)), DBEdit2(new DataEdit(this)),
      SpeedButton1(speedButton(QStringLiteral("SpeedButton1"), QStringLiteral("Cor padrão"), this)),
      ButtonBackground(new QPushButton(QStringLiteral("Fundo Grid"), this)),
      ShapeBackground(new ColourSquare(kGray, this)),
      ButtonColor(new QPushButton(QStringLiteral("Cor Fonte"), this)),
      ShapeColor(new ColourSquare(Qt::black, this)), DBGrid1(new DataGrid(this))
{
    setObjectName(QStringLiteral("FrmTipo"));
    setWindowTitle(QStringLiteral("Cadastro de tipos - modalidades"));
    QFont arial = font();
    arial.setFamily(QStringLiteral("Arial"));
    setFont(arial);
    setFixedSize(419, 445);

    DBNavigator1->setObjectName(QStringLiteral("DBNavigator1"));
    DBNavigator1->setGeometry(8, 8, 240, 25);
    DBNavigator1->setVisibleButtons({NavButton::Prior, NavButton::Next, NavButton::Insert,
                                     NavButton::Delete, NavButton::Post, NavButton::Cancel});
    DBNavigator1->setPrompts(&prompts_);
    DBNavigator1->setDataSource(&dm_.DMTipos);

    SpeedButton7->setGeometry(256, 8, 155, 25);
    connect(SpeedButton7, &QToolButton::clicked, this, &TFrmTipo::SpeedButton7Click);

    LbL_Padrao->setObjectName(QStringLiteral("LbL_Padrao"));
    LbL_Padrao->setGeometry(8, 42, 120, 16);

    // The handlers are bound before the data, so the first type shown already sets the
    // box and the squares.
    DBEdit1->setObjectName(QStringLiteral("DBEdit1"));
    DBEdit1->setGeometry(8, 58, 120, 22);
    DBEdit1->setCharCase(CharCase::Upper);
    DBEdit1->setMaxLength(15);
    connect(DBEdit1, &QLineEdit::textChanged, this, &TFrmTipo::DBEdit1Change);
    connect(Chk_Tipo, &QCheckBox::toggled, this, &TFrmTipo::Chk_TipoClick);

    Chk_Tipo->setObjectName(QStringLiteral("Chk_Tipo"));
    Chk_Tipo->move(140, 59);
    Chk_Tipo->resize(Chk_Tipo->sizeHint());

    Label21->setObjectName(QStringLiteral("Label21"));
    Label21->setGeometry(8, 88, 200, 16);

    // Folder names on this system are case-sensitive: the folder keeps the case it is
    // typed or chosen in.
    DBEdit2->setObjectName(QStringLiteral("DBEdit2"));
    DBEdit2->setGeometry(8, 104, 296, 22);
    DBEdit2->setMaxLength(255);

    SpeedButton6->setGeometry(310, 102, 101, 26);
    SpeedButton6->setIcon(style()->standardIcon(QStyle::SP_DirOpenIcon));
    SpeedButton6->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    connect(SpeedButton6, &QToolButton::clicked, this, &TFrmTipo::SpeedButton6Click);

    SpeedButton1->setGeometry(8, 138, 95, 25);
    connect(SpeedButton1, &QToolButton::clicked, this, &TFrmTipo::SpeedButton1Click);

    ButtonBackground->setObjectName(QStringLiteral("ButtonBackground"));
    ButtonBackground->setGeometry(116, 138, 95, 25);
    ButtonBackground->setAutoDefault(false);
    connect(ButtonBackground, &QPushButton::clicked, this, &TFrmTipo::ButtonBackgroundClick);
    ShapeBackground->setObjectName(QStringLiteral("ShapeBackground"));
    ShapeBackground->setGeometry(217, 138, 25, 25);

    ButtonColor->setObjectName(QStringLiteral("ButtonColor"));
    ButtonColor->setGeometry(256, 138, 95, 25);
    ButtonColor->setAutoDefault(false);
    connect(ButtonColor, &QPushButton::clicked, this, &TFrmTipo::ButtonColorClick);
    ShapeColor->setObjectName(QStringLiteral("ShapeColor"));
    ShapeColor->setGeometry(357, 138, 25, 25);

    DBGrid1->setObjectName(QStringLiteral("DBGrid1"));
    DBGrid1->setGeometry(8, 174, 403, 263);
    DBGrid1->setFocusPolicy(Qt::ClickFocus);
    DBGrid1->setTabKeyNavigation(false);
    DBGrid1->setColumns({{QStringLiteral("TIPO"), QStringLiteral("TIPO"), 64},
                         {QStringLiteral("DIRETORIO"), QStringLiteral("DIRETORIO"), 316}});
    // Each TIPO cell is coloured from its own row by recNo, not from the current type, so every
    // row shows its colours at once.
    DBGrid1->setCellColours([this](const DataGrid::Cell& cell, QColor& text, QColor& back) {
        if (DBGrid1->columns().value(cell.column).fieldName != QLatin1String("TIPO"))
            return;
        // An empty or unreadable colour leaves the grid's own colour for the cell.
        const auto rowColour = [&](const char* field) {
            return colourFromText(DBGrid1->rowValue(cell.recNo, QLatin1String(field)).toString());
        };
        if (const auto colour = rowColour("FONT_COLOR"))
            text = *colour;
        if (const auto colour = rowColour("FONT_BACK_COLOR"))
            back = *colour;
    });

    DBEdit1->setDataSource(&dm_.DMTipos);
    DBEdit1->setDataField(QStringLiteral("TIPO"));
    DBEdit2->setDataSource(&dm_.DMTipos);
    DBEdit2->setDataField(QStringLiteral("DIRETORIO"));
    DBGrid1->setDataSource(&dm_.DMTipos);

    connect(this, &QDialog::finished, this, &TFrmTipo::FormClose);
}

QString TFrmTipo::defaultFolder() const
{
    const QString& storage = folders_.g_StorageDir;
    // Example: when g_StorageDir is "/media/st" and exists as a folder it is used; when it is
    // empty or missing, g_ExeDir is used instead.
    return !storage.isEmpty() && QFileInfo(storage).isDir() ? storage : folders_.g_ExeDir;
}

void TFrmTipo::DBEdit1Change()
{
    runHandler(prompts_, [this] {
        // Set on each text change while the row is being inserted; an existing row being edited
        // keeps its folder.
        if (dm_.sql_tipos.state() == DatasetState::Insert)
            dm_.sql_tiposDIRETORIO.setAsString(defaultFolder());
        const QString standard = leGravaRegistro(QStringLiteral("ler"), kSetting, QString());
        // The match is exact and case-sensitive; setting the box here also fires Chk_TipoClick,
        // which stores the same type again when checked.
        Chk_Tipo->setChecked(dm_.sql_tiposTIPO.asString() == standard);
        // The squares are resynced on every change, so moving to another type shows its colours or
        // grey.
        ShapeColor->setColour(shownColour(dm_.sql_tiposFONT_COLOR.asString()));
        ShapeBackground->setColour(shownColour(dm_.sql_tiposFONT_BACK_COLOR.asString()));
    });
}

void TFrmTipo::Chk_TipoClick()
{
    runHandler(prompts_, [this] {
        // Unchecking writes nothing; the stored default changes only when another type is checked.
        if (Chk_Tipo->isChecked())
            leGravaRegistro(QStringLiteral("gravar"), kSetting, dm_.sql_tiposTIPO.asString());
    });
}

void TFrmTipo::SpeedButton7Click()
{
    runHandler(prompts_, [this] {
        Dataset& tipos = dm_.sql_tipos;
        // Starting at the first row, remove is repeated until the table is empty, dropping every
        // existing type before the standard ones go in.
        tipos.first();
        while (!tipos.isEmpty())
            tipos.remove();
        for (const StandardType& type : kStandardTypes) {
            tipos.append();
            // Set while the row is new, so the type edit gives it the default folder.
            dm_.sql_tiposTIPO.setAsString(QLatin1String(type.tipo));
            dm_.sql_tiposFONT_COLOR.setAsString(QLatin1String(type.fontColor));
            dm_.sql_tiposFONT_BACK_COLOR.setAsString(QLatin1String(type.backColor));
            tipos.post();
        }
        // Leaves the first standard type current.
        tipos.first();
    });
}

void TFrmTipo::SpeedButton6Click()
{
    runHandler(prompts_, [this] {
        // Cancelling returns no folder and leaves the row untouched, not even put in edit.
        std::optional<QString> chosen = prompts_.chooseFolder(QString(), folders_.g_ExeDir);
        if (!chosen)
            return;
        if (!dm_.sql_tipos.isEditing())
            dm_.sql_tipos.edit();
        QString folder = *chosen;
        // The root itself keeps its separator: without it no folder would be left.
        if (folder.size() > 1 &&
            (folder.endsWith(QLatin1Char('/')) || folder.endsWith(QLatin1Char('\\'))))
            folder.chop(1);
        dm_.sql_tiposDIRETORIO.setAsString(folder);
    });
}

void TFrmTipo::SpeedButton1Click()
{
    runHandler(prompts_, [this] {
        if (!dm_.sql_tipos.isEditing())
            dm_.sql_tipos.edit();
        // Cleared fields mean the default colour, so the grid then keeps its own colours for this
        // type's cell.
        dm_.sql_tiposFONT_COLOR.clear();
        dm_.sql_tiposFONT_BACK_COLOR.clear();
        // Posted at once, unlike the folder, so the squares set below match what is stored.
        dm_.sql_tipos.post();
        ShapeColor->setColour(kGray);
        ShapeBackground->setColour(kGray);
    });
}

void TFrmTipo::ButtonColorClick()
{
    chooseColour(*ShapeColor);
}

void TFrmTipo::ButtonBackgroundClick()
{
    chooseColour(*ShapeBackground);
}

void TFrmTipo::chooseColour(ColourSquare& square)
{
    runHandler(prompts_, [&] {
        // The colour dialog opens on the square's current colour; cancelling changes neither the
        // square nor the row.
        const std::optional<QColor> chosen = prompts_.chooseColour(square.colour());
        if (!chosen)
            return;
        // The square is set first because storeColours writes the texts from both squares'
        // colours.
        square.setColour(*chosen);
        storeColours(square);
    });
}

void TFrmTipo::storeColours(const ColourSquare& chosen)
{
    Dataset& tipos = dm_.sql_tipos;
    if (!tipos.isEditing())
        tipos.edit();
    // Both colours are stored at every choice; only a text that no colour can be read
    // from, in the colour not chosen, is kept as it was rather than replaced by grey.
    const auto store = [&](Field& field, const ColourSquare& square) {
        const QString stored = field.asString();
        // Example: choosing a font colour when FONT_BACK_COLOR is empty stores the grey square
        // there as "clGray"; if that field held an unreadable text, the text would stay.
        if (&square != &chosen && !stored.isEmpty() && !colourFromText(stored))
            return;
        // A colour on the standard list is stored by name, any other as "$00BBGGRR".
        field.setAsString(colourToText(square.colour()));
    };
    store(dm_.sql_tiposFONT_COLOR, *ShapeColor);
    store(dm_.sql_tiposFONT_BACK_COLOR, *ShapeBackground);
    // Posted at once, so each colour choice is saved without the navigator.
    tipos.post();
}

void TFrmTipo::FormClose()
{
    // Deferred, since this runs within the finished signal of the dialog being deleted.
    deleteLater();
}

void TFrmTipo::keyPressEvent(QKeyEvent* event)
{
    // The dialog closes by its close box only; Escape is no way out here.
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        event->accept();
        return;
    }
    // Escape with any modifier, and every other key, keep the dialog's usual handling.
    QDialog::keyPressEvent(event);
}

} // namespace zj8
