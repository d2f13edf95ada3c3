// Clip search, the media-type tabs and the grid.

#include "frmprincipal.h"

#include "catalogue/clipsearch.h"
#include "clickfilter.h"
#include "ui/datagrid.h"

#include <QColor>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStatusBar>
#include <QTabBar>
#include <QValidator>

namespace zj8 {

namespace {

const QString kAllClips = QStringLiteral("select * from clips order by codigo");

// Typed letters become capitals before the box's text changes.
class UpperCase final : public QValidator {
public:
    using QValidator::QValidator;
    // Upper-cases the whole input on every edit and never rejects anything, so the box always
    // holds capitals.
    State validate(QString& input, int&) const override
    {
        input = input.toUpper();
        return Acceptable;
    }
};

// A text as an SQL string literal: single quotes around, inner quotes doubled.
QString sqlLiteral(const QString& text)
{
    // Example: O'BRIEN becomes 'O''BRIEN'.
    QString inner = text;
    inner.replace(QLatin1Char('\''), QLatin1String("''"));
    return QLatin1Char('\'') + inner + QLatin1Char('\'');
}

// An empty path is false without touching the disk. Directories also count as false.
bool fileExists(const QString& path)
{
    return !path.isEmpty() && QFileInfo(path).isFile();
}

} // namespace

// Builds the search row at fixed positions on the ingest tab and connects it. Grid colours are
// decided per cell by DBGrid1DrawColumnCell.
void TFrmPrincipal::createSearchArea()
{
    auto* label = new QLabel(QStringLiteral("Pesquisa"), TabCadastroIngest);
    label->setGeometry(610, 10, 56, 20);

    Edpesquisa = new QLineEdit(TabCadastroIngest);
    Edpesquisa->setObjectName(QStringLiteral("Edpesquisa"));
    Edpesquisa->setGeometry(668, 8, 110, 24);
    Edpesquisa->setToolTip(QStringLiteral("Duplo clique limpa o filtro"));
    Edpesquisa->setValidator(new UpperCase(Edpesquisa));
    Edpesquisa->setMaxLength(kSearchTextMax);

    SpeedButton3 = new QPushButton(QStringLiteral("OK"), TabCadastroIngest);
    SpeedButton3->setObjectName(QStringLiteral("SpeedButton3"));
    SpeedButton3->setGeometry(782, 8, 36, 24);
    SpeedButton4 = new QPushButton(QStringLiteral("Todos"), TabCadastroIngest);
    SpeedButton4->setObjectName(QStringLiteral("SpeedButton4"));
    SpeedButton4->setGeometry(822, 8, 52, 24);

    TabTipos = new QTabBar(TabCadastroIngest);
    TabTipos->setObjectName(QStringLiteral("TabTipos"));
    TabTipos->setGeometry(880, 4, 334, 32);
    TabTipos->setExpanding(false);
    TabTipos->setUsesScrollButtons(true);

    connect(Edpesquisa, &QLineEdit::textChanged, this, guarded(&TFrmPrincipal::EdpesquisaChange));
    new ClickFilter(Edpesquisa, guarded(&TFrmPrincipal::EdpesquisaClick),
                    ClickFilter::DoubleClicks::Ignored);
    connect(SpeedButton3, &QPushButton::clicked, this, guarded(&TFrmPrincipal::SpeedButton3Click));
    connect(SpeedButton4, &QPushButton::clicked, this, guarded(&TFrmPrincipal::SpeedButton4Click));
    connect(TabTipos, &QTabBar::currentChanged, this, guarded(&TFrmPrincipal::TabTiposClick));
    connect(DBGrid1, &DataGrid::cellClick, this, guarded(&TFrmPrincipal::DBGrid1CellClick));
    connect(DBGrid1, &DataGrid::dblClick, this, guarded(&TFrmPrincipal::DBGrid1DblClick));
    DBGrid1->setCellColours([this](const DataGrid::Cell& cell, QColor& text, QColor& background) {
        DBGrid1DrawColumnCell(cell.recNo, cell.selected, text, background);
    });
}

// The text is read as a number and formatted like a clip code, for example "42" becomes
// "00000042". A case-insensitive partial match then moves the search list, and the found row
// number is stored in the grid's tag, which the cell painter highlights. Tag 0 means no highlight.
void TFrmPrincipal::EdpesquisaChange()
{
    const QString code = formataCodigo(Edpesquisa->text().toInt()); // 0 when no number
    Dataset& list = DM->sql_clips_pesquisa;
    if (list.locate(QStringLiteral("codigo"), code,
                    LocateOption::CaseInsensitive | LocateOption::PartialKey))
        DBGrid1->setTag(list.recNo());
    else
        DBGrid1->setTag(0);
}

// Clearing fires textChanged, which runs EdpesquisaChange on an empty text. Setting the tag to 0
// afterwards overrides whatever that search found.
void TFrmPrincipal::EdpesquisaClick()
{
    Edpesquisa->clear();
    DBGrid1->setTag(0);
}

// The current statement is saved before it is replaced. If the new search fails to open, the old
// statement is reopened and the original failure is rethrown. If reopening fails too, that second
// failure propagates instead.
void TFrmPrincipal::SpeedButton3Click()
{
    Dataset& list = DM->sql_clips_pesquisa;
    const QStringList shown = list.sql();
    list.close();
    list.sql() = QStringList{clipSearchStatement(Edpesquisa->text(), DM->hasTextIndex())};
    try {
        list.open();
    } catch (...) {
        // The grid keeps what it showed; the failure is reported as any other.
        list.sql() = shown;
        list.open();
        throw;
    }
}

void TFrmPrincipal::SpeedButton4Click()
{
    Dataset& list = DM->sql_clips_pesquisa;
    list.close();
    list.sql().clear();
    list.sql().append(kAllClips);
    list.open();
}

void TFrmPrincipal::montaFiltro()
{
    Dataset& tipos = DM->sql_tipos;
    tipos.first();
    {
        // The strip is rebuilt without a selection; choosing tab 0 below is its one change.
        const QSignalBlocker quiet(TabTipos);
        while (TabTipos->count() > 0)
            TabTipos->removeTab(0);
        TabTipos->addTab(QStringLiteral("TODOS"));
        while (!tipos.eof()) {
            const QString tipo = DM->sql_tiposTIPO.asString();
            const int index = TabTipos->addTab(tipo);
            TabTipos->setTabData(index, tipo); // the caption may gain a mnemonic '&'
            tipos.next();
        }
        TabTipos->setCurrentIndex(0);
    }
    // Called once explicitly, because the signal blocker kept setCurrentIndex(0) from triggering
    // it.
    TabTiposClick();
}

// Reloads the full list, then filters by the tab's stored TIPO, for example tipo='ST'. Index 0, or
// -1 when there are no tabs, clears the filter.
void TFrmPrincipal::TabTiposClick()
{
    Dataset& list = DM->sql_clips_pesquisa;
    list.close();
    list.sql().clear();
    list.sql().append(kAllClips);
    list.open();
    const int index = TabTipos->currentIndex();
    if (index <= 0)
        list.setFilter(QString());
    else
        list.setFilter(QStringLiteral("tipo=") + sqlLiteral(TabTipos->tabData(index).toString()));
    list.setFiltered(true);
}

// Moves Sql_Clips to the row with the same ID and shows its INFO. It also makes its file current
// and zeroes the cue points, so playing starts from the file's ends.
void TFrmPrincipal::DBGrid1CellClick()
{
    DM->Sql_Clips.locate(QStringLiteral("id"), DM->sql_clips_pesquisaID.value());
    StatusBar->showMessage(DM->sql_clips_pesquisaINFO.asString());
    state_.g_CurrentFile = DM->sql_clips_pesquisaARQUIVO.asString();
    state_.g_CueIn = 0;
    state_.g_CueOut = 0;
}

// Plays only when the row's file exists, taking the stored cue points first.
void TFrmPrincipal::DBGrid1DblClick()
{
    if (!fileExists(DM->sql_clips_pesquisaARQUIVO.asString()))
        return;
    state_.g_CueIn = DM->sql_clips_pesquisaCUE_IN.asCurrency();
    state_.g_CueOut = DM->sql_clips_pesquisaCUE_OUT.asFloat();
    BtPlayClick(nullptr);
}

// Later rules win. Rows are striped white for odd and grey for even recNo, then the row found by
// typed search turns blue, then the selection turns navy. A coded row whose TIPO is not "ST" and
// whose file is missing turns red on dark red over all of these.
void TFrmPrincipal::DBGrid1DrawColumnCell(int recNo, bool selected, QColor& text,
                                          QColor& background)
{
    if (recNo % 2 == 1) {
        text = Qt::black;
        background = QColor(0xFF, 0xFF, 0xFF);
    } else {
        text = Qt::black;
        background = QColor(0xC0, 0xC0, 0xC0);
    }
    if (recNo == DBGrid1->tag()) {
        text = Qt::white;
        background = QColor(0x00, 0x00, 0xFF);
    }
    if (selected) {
        text = Qt::white;
        background = QColor(0x00, 0x00, 0x80);
    }
    const QString code = DBGrid1->rowValue(recNo, QStringLiteral("CODIGO")).toString();
    const QString tipo = DBGrid1->rowValue(recNo, QStringLiteral("TIPO")).toString();
    if (!code.isEmpty() && tipo != QLatin1String("ST") &&
        !fileExists(DBGrid1->rowValue(recNo, QStringLiteral("ARQUIVO")).toString())) {
        text = QColor(0xFF, 0x00, 0x00);
        background = QColor(0x80, 0x00, 0x00);
    }
}

} // namespace zj8
