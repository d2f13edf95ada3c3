/*
 * The model and delegate give DataGrid its cells on demand: the model reads each value from the
 * dataset by 1-based record number, and the delegate passes each cell through the optional colour
 * hook. The model's row count is kept from its last reset, so the view learns of newly loaded rows
 * only when applyWidths resets it. The cursor is synced both ways: dataset moves reach
 * followCursor, which selects the row while following_ stops rowChosen from echoing it, and a row
 * the user picks reaches rowChosen, which calls setRecNo. Column widths live in columns_ and are
 * applied again after every reset.
 */
#include "datagrid.h"

#include <QAbstractTableModel>
#include <QHeaderView>
#include <QMouseEvent>
#include <QStyledItemDelegate>

namespace zj8 {

namespace {

// Pixel width of the vertical header used as the row indicator; clientWidth and ajustaColunasGrid
// count it as well.
constexpr int kIndicatorWidth = 11;

QString displayText(const QVariant& value)
{
    if (value.isNull())
        return {};
    // Doubles use up to 15 significant digits in 'g' form, so trailing zeros are dropped: 2.50
    // shows as "2.5".
    if (value.typeId() == QMetaType::Double)
        return QString::number(value.toDouble(), 'g', 15);
    return value.toString();
}

class CellDelegate : public QStyledItemDelegate {
public:
    explicit CellDelegate(DataGrid& grid) : QStyledItemDelegate(&grid), grid_(grid) {}

protected:
    // The hook starts from the palette's own colours, highlighted or plain. Whatever it returns is
    // written to both text roles and to Highlight, so a selected cell is also drawn with the
    // hook's background.
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override
    {
        QStyledItemDelegate::initStyleOption(option, index);
        if (!grid_.cellColours())
            return;
        DataGrid::Cell cell;
        // Model row 0 is dataset record 1.
        cell.recNo = index.row() + 1;
        cell.column = index.column();
        cell.selected = option->state.testFlag(QStyle::State_Selected);
        QColor text = option->palette.color(cell.selected ? QPalette::HighlightedText : QPalette::Text);
        QColor back = cell.selected ? option->palette.color(QPalette::Highlight)
                                    : option->palette.color(QPalette::Base);
        grid_.cellColours()(cell, text, back);
        option->backgroundBrush = back;
        for (auto role : {QPalette::Text, QPalette::HighlightedText})
            option->palette.setColor(role, text);
        option->palette.setColor(QPalette::Highlight, back);
    }

private:
    DataGrid& grid_;
};

} // namespace

class DataGridModel : public QAbstractTableModel {
public:
    explicit DataGridModel(DataGrid& grid) : QAbstractTableModel(&grid), grid_(grid) {}

    void reset()
    {
        beginResetModel();
        rows_ = currentRows();
        endResetModel();
    }
    // Keys read since the last reset that the view has not taken in yet.
    bool stale() const { return rows_ != currentRows(); }
    // A dataset with no current row gives recNo 0, so row -1 here, which is ignored.
    void rowChanged(int row)
    {
        if (row >= 0 && row < rowCount())
            emit dataChanged(index(row, 0), index(row, columnCount() - 1));
    }

    int rowCount(const QModelIndex& parent = {}) const override
    {
        return parent.isValid() ? 0 : rows_;
    }
    int columnCount(const QModelIndex& parent = {}) const override
    {
        return parent.isValid() ? 0 : grid_.gridColumnCount();
    }
    QVariant data(const QModelIndex& index, int role) const override
    {
        // Only display text is served; the colour comes from the delegate.
        if (role != Qt::DisplayRole || !index.isValid())
            return {};
        const Field* field = grid_.columnField(index.column());
        if (!field)
            return {};
        return displayText(grid_.dataset()->valueAt(index.row() + 1, *field));
    }
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override
    {
        if (role == Qt::DisplayRole && orientation == Qt::Horizontal && section < grid_.gridColumnCount())
            return grid_.columns().at(section).title;
        return {};
    }
    Qt::ItemFlags flags(const QModelIndex& index) const override
    {
        return index.isValid() ? Qt::ItemIsEnabled | Qt::ItemIsSelectable : Qt::NoItemFlags;
    }

private:
    int currentRows() const
    {
        const Dataset* d = grid_.dataset();
        // A missing or inactive dataset shows no rows; otherwise only the rows loaded so far are
        // counted.
        return !d || !d->isActive() ? 0 : d->loadedRecordCount();
    }

    DataGrid& grid_;
    int rows_ = 0; // as the view was last told
};

// The vertical header serves as the indicator column and starts hidden; single whole-row selection
// makes the current row stand for the dataset cursor.
DataGrid::DataGrid(QWidget* parent) : QTableView(parent), model_(new DataGridModel(*this))
{
    setModel(model_);
    setItemDelegate(new CellDelegate(*this));
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setWordWrap(false);
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 4);
    verticalHeader()->setFixedWidth(kIndicatorWidth);
    verticalHeader()->hide();
    horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    horizontalHeader()->setStretchLastSection(false);
    // A change of current row, whether from the user or from followCursor, reaches rowChosen.
    connect(selectionModel(), &QItemSelectionModel::currentRowChanged, this, &DataGrid::rowChosen);
    connect(horizontalHeader(), &QHeaderView::sectionResized, this, [this](int column, int, int width) {
        // Resizes made while applyWidths resets and restores the columns are not stored back.
        // Resizes by the user or by ajustaColunasGrid are kept in columns_, so they survive the
        // next reset.
        if (!resetting_ && column < columns_.size())
            columns_[column].width = width;
    });
}

DataGrid::~DataGrid() = default;

void DataGrid::setDataSource(DataSource* source)
{
    // Drops every connection from the old source to this grid before linking the new one.
    if (source_)
        disconnect(source_, nullptr, this, nullptr);
    source_ = source;
    if (source_) {
        // A changed dataset may have other rows, so the model is reset before the cursor is
        // followed.
        connect(source_, &DataSource::datasetChanged, this, [this] {
            applyWidths();
            followCursor();
        });
        connect(source_, &DataSource::scrolled, this, [this] {
            // A move that needed the whole list (the last row, a locate) brings its rows in.
            if (model_->stale())
                applyWidths();
            followCursor();
        });
        // Only the current row is repainted; recNo is 1-based, the model row 0-based.
        connect(source_, &DataSource::recordChanged, this, [this] {
            if (Dataset* d = dataset())
                model_->rowChanged(d->recNo() - 1);
        });
    }
    // Also runs for a null source, which leaves the grid with no rows.
    applyWidths();
    followCursor();
}

void DataGrid::setColumns(const QList<GridColumn>& columns)
{
    columns_ = columns;
    applyWidths();
}

void DataGrid::applyWidths()
{
    resetting_ = true;
    model_->reset();
    // The widths come from columns_, so they are the stored ones, not whatever the reset left.
    for (int i = 0; i < columns_.size(); ++i)
        setColumnWidth(i, columns_[i].width);
    resetting_ = false;
}

Field* DataGrid::columnField(int column) const
{
    Dataset* d = dataset();
    if (!d || column < 0 || column >= columns_.size())
        return nullptr;
    return d->findField(columns_[column].fieldName);
}

QVariant DataGrid::rowValue(int recNo, const QString& fieldName) const
{
    Dataset* d = dataset();
    const Field* field = d ? d->findField(fieldName) : nullptr;
    // Returns a null variant when there is no dataset or the field is not found.
    return field ? d->valueAt(recNo, *field) : QVariant();
}

void DataGrid::setIndicator(bool on)
{
    verticalHeader()->setVisible(on);
}

bool DataGrid::indicator() const
{
    return !verticalHeader()->isHidden();
}

int DataGrid::clientWidth() const
{
    // The viewport excludes the vertical header, so its width is added when shown: a 600-pixel
    // viewport gives 611.
    return viewport()->width() + (indicator() ? kIndicatorWidth : 0);
}

void DataGrid::setTag(int tag)
{
    tag_ = tag;
    viewport()->update();
}

void DataGrid::followCursor()
{
    Dataset* d = dataset();
    // A record number below 1 means there is no current row to follow.
    if (!d || !d->isActive() || d->recNo() < 1)
        return;
    following_ = true;
    // Keeps the current column, or column 0 when there is none (-1).
    const QModelIndex index = model_->index(d->recNo() - 1, std::max(currentIndex().column(), 0));
    selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    scrollTo(index);
    following_ = false;
    viewport()->update();
}

void DataGrid::rowChosen(const QModelIndex& current)
{
    Dataset* d = dataset();
    // Ignores changes that followCursor itself caused, and rows that already match the cursor, so
    // a move does not bounce back into setRecNo.
    if (following_ || !d || !d->isActive() || !current.isValid() || current.row() + 1 == d->recNo())
        return;
    try {
        d->setRecNo(current.row() + 1);
    } catch (const std::exception& e) {
        qWarning("%s", e.what());
        // When the move throws, the selection returns to the dataset's actual row.
        followCursor();
    }
}

void DataGrid::mouseReleaseEvent(QMouseEvent* event)
{
    // The base handler runs first, so the row change and setRecNo are done before cellClick is
    // emitted.
    QTableView::mouseReleaseEvent(event);
    const QModelIndex index = indexAt(event->position().toPoint());
    if (event->button() == Qt::LeftButton && index.isValid())
        emit cellClick(index.column());
}

void DataGrid::mouseDoubleClickEvent(QMouseEvent* event)
{
    QTableView::mouseDoubleClickEvent(event);
    const QModelIndex index = indexAt(event->position().toPoint());
    if (event->button() == Qt::LeftButton && index.isValid())
        emit dblClick();
}

// total counts each column, one pixel per column for the lines, and the indicator. Because
// clientWidth also includes the indicator, it cancels out. For example: client width 611 with the
// indicator, columns 100, 100 and 200, lines on: total = 400 + 3 + 11 = 414, so the free width is
// 197. With two tagged columns, each gets 197 / 2 = 98 more, and the leftover pixel stays unused.
void ajustaColunasGrid(DataGrid& grid)
{
    const int count = grid.gridColumnCount();
    int total = 0;
    for (int i = 0; i < count; ++i)
        total += grid.columnWidth(i);
    if (grid.columnLines())
        total += count;
    if (grid.indicator())
        total += kIndicatorWidth;

    const auto tagOf = [&](int column) {
        const Field* field = grid.columnField(column);
        return field ? field->tag() : 0;
    };
    int tagged = 0;
    for (int i = 0; i < count; ++i)
        tagged += tagOf(i) != 0 ? 1 : 0;

    int extra = grid.clientWidth() - total;
    // With no tagged column nothing is divided and the loop below changes nothing. A negative free
    // width shrinks the tagged columns instead.
    if (tagged > 0)
        extra /= tagged;
    for (int i = 0; i < count; ++i) {
        const int tag = tagOf(i);
        if (tag == 0)
            continue;
        int width = grid.columnWidth(i) + extra;
        // The Tag is the column's minimum width, even when that leaves the columns wider than the
        // grid.
        if (width < tag)
            width = tag;
        grid.setColumnWidth(i, width);
    }
}

} // namespace zj8
