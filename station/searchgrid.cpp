// Clip search, the media-type tabs and the grid.

#include "searchgrid.h"

#include "fileexistscache.h"

#include "catalogue/datamodule.h"
#include "catalogue/funcoes.h"
#include "clipcodes.h"
#include "setup/stationstate.h"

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
    // Upper-cases the text in place and always answers Acceptable, so it never blocks a key; the
    // box's maximum length is still enforced by the line edit itself.
    State validate(QString& input, int&) const override {
        input = input.toUpper();
        return Acceptable;
    }
};

// A text as an SQL string literal: single quotes around, inner quotes doubled.
QString sqlLiteral(const QString& text) {
    // For example, O'BRIEN becomes 'O''BRIEN', so a type name holding a quote still gives a
    // well-formed tipo= filter.
    QString inner = text;
    inner.replace(QLatin1Char('\''), QLatin1String("''"));
    return QLatin1Char('\'') + inner + QLatin1Char('\'');
}

// An empty path counts as missing without touching the disk, and a directory fails too, because
// only a regular file passes.
bool fileExists(const QString& path) {
    return !path.isEmpty() && QFileInfo(path).isFile();
}

} // namespace

// Owned by the page's window, with every control placed on the page at fixed design coordinates.
// Without a data module, the grid gets no source and the file cache gets no reset signal.
SearchGrid::SearchGrid(const PanelContext& context, QWidget* page)
    : QObject(page->window()), ctx_(context) {
    DBGrid1 = new DataGrid(page);
    DBGrid1->setObjectName(QStringLiteral("DBGrid1"));
    DBGrid1->setGeometry(610, 40, 604, 200);
    DBGrid1->setIndicator(false);
    DBGrid1->setToolTip(QStringLiteral("Duplo clique para incluir no playlist"));
    DBGrid1->setColumns({{QStringLiteral("CODIGO"), QStringLiteral("Cód. midia"), 65},
                         {QStringLiteral("TIPO"), QStringLiteral("Tipo"), 32},
                         {QStringLiteral("FORMATO"), QStringLiteral("Padrão"), 44},
                         {QStringLiteral("TITULO"), QStringLiteral("Título"), 194},
                         {QStringLiteral("CLIENTE"), QStringLiteral("Cliente"), 168},
                         {QStringLiteral("DURACAO"), QStringLiteral("Duração"), 61}});
    if (ctx_.dm)
        DBGrid1->setDataSource(&ctx_.dm->DsClipsPesquisa);
    auto* label = new QLabel(QStringLiteral("Pesquisa"), page);
    label->setGeometry(610, 10, 56, 20);

    Edpesquisa = new QLineEdit(page);
    Edpesquisa->setObjectName(QStringLiteral("Edpesquisa"));
    Edpesquisa->setGeometry(668, 8, 110, 24);
    Edpesquisa->setToolTip(QStringLiteral("Duplo clique limpa o filtro"));
    Edpesquisa->setValidator(new UpperCase(Edpesquisa));
    Edpesquisa->setMaxLength(kSearchTextMax);

    SpeedButton3 = new QPushButton(QStringLiteral("OK"), page);
    SpeedButton3->setObjectName(QStringLiteral("SpeedButton3"));
    SpeedButton3->setGeometry(782, 8, 36, 24);
    SpeedButton4 = new QPushButton(QStringLiteral("Todos"), page);
    SpeedButton4->setObjectName(QStringLiteral("SpeedButton4"));
    SpeedButton4->setGeometry(822, 8, 52, 24);

    TabTipos = new QTabBar(page);
    TabTipos->setObjectName(QStringLiteral("TabTipos"));
    TabTipos->setGeometry(880, 4, 334, 32);
    TabTipos->setExpanding(false);
    TabTipos->setUsesScrollButtons(true);

    connect(Edpesquisa, &QLineEdit::textChanged, this,
            ctx_.guarded([this] { EdpesquisaChange(); }));
    // Clicks on the box run EdpesquisaClick, which empties it and drops the grid's highlighted
    // row.
    new ClickFilter(Edpesquisa, ctx_.guarded([this] { EdpesquisaClick(); }),
                    ClickFilter::DoubleClicks::Ignored);
    connect(SpeedButton3, &QPushButton::clicked, this,
            ctx_.guarded([this] { SpeedButton3Click(); }));
    connect(SpeedButton4, &QPushButton::clicked, this,
            ctx_.guarded([this] { SpeedButton4Click(); }));
    connect(TabTipos, &QTabBar::currentChanged, this, ctx_.guarded([this] { TabTiposClick(); }));
    connect(DBGrid1, &DataGrid::cellClick, this, ctx_.guarded([this] { DBGrid1CellClick(); }));
    connect(DBGrid1, &DataGrid::dblClick, this, ctx_.guarded([this] { DBGrid1DblClick(); }));
    DBGrid1->setCellColours([this](const DataGrid::Cell& cell, QColor& text, QColor& background) {
        DBGrid1DrawColumnCell(cell.recNo, cell.selected, text, background);
    });
    // File checks are answered later by the cache: each answer repaints the grid, and a change of
    // the search dataset invalidates the answers, so a new result set is checked afresh.
    files_ = new FileExistsCache(this);
    connect(files_, &FileExistsCache::changed, DBGrid1->viewport(), qOverload<>(&QWidget::update));
    if (ctx_.dm)
        connect(&ctx_.dm->DsClipsPesquisa, &DataSource::datasetChanged, files_,
                &FileExistsCache::invalidate);
}

void SearchGrid::ajustaGrid() {
    if (!ctx_.dm)
        return;
    for (Field* field : ctx_.dm->sql_clips_pesquisa.fields())
        field->setTag(30);
    ajustaColunasGrid(*DBGrid1);
}

void SearchGrid::EdpesquisaChange() {
    // Typing 12 looks up formataCodigo(12) as a leading, case-insensitive part of codigo. On a
    // match, the grid's tag takes that row number, which the cell painter shows in blue; with no
    // match the tag is 0.
    const QString code = formataCodigo(Edpesquisa->text().toInt()); // 0 when no number
    Dataset& list = ctx_.dm->sql_clips_pesquisa;
    if (list.locate(QStringLiteral("codigo"), code,
                    LocateOption::CaseInsensitive | LocateOption::PartialKey))
        DBGrid1->setTag(list.recNo());
    else
        DBGrid1->setTag(0);
}

void SearchGrid::EdpesquisaClick() {
    Edpesquisa->clear();
    DBGrid1->setTag(0);
}

// The current statement is kept so that a failing search can fall back to it. The list is closed
// before its SQL changes, and the catalogue's text index decides the form of the search statement.
void SearchGrid::SpeedButton3Click() {
    Dataset& list = ctx_.dm->sql_clips_pesquisa;
    const QStringList shown = list.sql();
    list.close();
    list.sql() = QStringList{clipSearchStatement(Edpesquisa->text(), ctx_.dm->hasTextIndex())};
    try {
        list.open();
    } catch (...) {
        // The grid keeps what it showed; the failure is reported as any other.
        list.sql() = shown;
        list.open();
        throw;
    }
}

// Reloads every clip ordered by code; the text in the search box is left as typed.
void SearchGrid::SpeedButton4Click() {
    Dataset& list = ctx_.dm->sql_clips_pesquisa;
    list.close();
    list.sql().clear();
    list.sql().append(kAllClips);
    list.open();
}

// Rebuilds the tabs from the types dataset, reading it from its first record to eof. Signals are
// blocked while the strip changes, so tab 0 is applied by calling TabTiposClick directly.
void SearchGrid::montaFiltro() {
    Dataset& tipos = ctx_.dm->sql_tipos;
    tipos.first();
    {
        // The strip is rebuilt without a selection; choosing tab 0 below is its one change.
        const QSignalBlocker quiet(TabTipos);
        while (TabTipos->count() > 0)
            TabTipos->removeTab(0);
        TabTipos->addTab(QStringLiteral("TODOS"));
        while (!tipos.eof()) {
            const QString tipo = ctx_.dm->sql_tiposTIPO.asString();
            const int index = TabTipos->addTab(tipo);
            TabTipos->setTabData(index, tipo); // the caption may gain a mnemonic '&'
            tipos.next();
        }
        TabTipos->setCurrentIndex(0);
    }
    TabTiposClick();
}

void SearchGrid::TabTiposClick() {
    Dataset& list = ctx_.dm->sql_clips_pesquisa;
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

// A non-empty answer from chooseSearchedClip is a message that the clip cannot be chosen. In that
// case the current file is cleared, so a later play cannot start the previous clip.
void SearchGrid::DBGrid1CellClick() {
    if (const QString gone = ctx_.dm->chooseSearchedClip(); !gone.isEmpty()) {
        ctx_.state.g_CurrentFile.clear();
        ctx_.mostraAviso(gone);
        return;
    }
    // A plain choice resets both cue points to 0; only a double click takes them from the row.
    emit statusText(ctx_.dm->sql_clips_pesquisaINFO.asString());
    ctx_.state.g_CurrentFile = ctx_.dm->sql_clips_pesquisaARQUIVO.asString();
    ctx_.state.g_CueIn = 0;
    ctx_.state.g_CueOut = 0;
}

// Nothing happens when the row's file is not a regular file on disk; otherwise the row's cue
// points are copied before play is requested.
void SearchGrid::DBGrid1DblClick() {
    if (!fileExists(ctx_.dm->sql_clips_pesquisaARQUIVO.asString()))
        return;
    ctx_.state.g_CueIn = ctx_.dm->sql_clips_pesquisaCUE_IN.asCurrency();
    ctx_.state.g_CueOut = ctx_.dm->sql_clips_pesquisaCUE_OUT.asFloat();
    emit playRequested();
}

// Colours are applied in order and each step overrides the one before: the odd/even stripe (white
// or grey), then the searched row (blue), then the selection (navy), then red for a missing file.
void SearchGrid::DBGrid1DrawColumnCell(int recNo, bool selected, QColor& text, QColor& background) {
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
    // A file not known yet paints as there; its answer repaints the grid when it comes.
    const QString file = DBGrid1->rowValue(recNo, QStringLiteral("ARQUIVO")).toString();
    // Red applies only to rows that have a code and a type other than ST, with an empty file path
    // or a file the cache reports as missing.
    if (!code.isEmpty() && tipo != QLatin1String("ST") &&
        (file.isEmpty() || files_->state(file) == FileExistsCache::State::Missing)) {
        text = QColor(0xFF, 0x00, 0x00);
        background = QColor(0x80, 0x00, 0x00);
    }
}

} // namespace zj8
