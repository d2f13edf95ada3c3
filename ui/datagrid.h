#pragma once

#include "dataset/dataset.h"

#include <QColor>
#include <QList>
#include <QPointer>
#include <QTableView>

#include <functional>

namespace zj8 {

class DataGridModel;

// One column of a data grid: the field it shows, its title and its width in pixels.
struct GridColumn {
    QString fieldName;
    QString title;
    int width = 64;
};

// A read-only grid over a data source, one row per row of the dataset, selecting whole
// rows. Rows are fetched as they come into view, so a million rows cost little. The
// grid's current row is the dataset's cursor, both ways.
class DataGrid : public QTableView {
    Q_OBJECT

public:
    // A cell about to be drawn; the colour hook may change both colours.
    struct Cell {
        int recNo = 0;  // 1-based row of the dataset
        int column = 0; // grid column
        bool selected = false;
    };
    using CellColours = std::function<void(const Cell& cell, QColor& text, QColor& background)>;

    explicit DataGrid(QWidget* parent = nullptr);
    ~DataGrid() override;

    void setDataSource(DataSource* source);
    DataSource* dataSource() const { return source_; }
    Dataset* dataset() const { return source_ ? source_->dataset() : nullptr; }

    void setColumns(const QList<GridColumn>& columns);
    const QList<GridColumn>& columns() const { return columns_; }
    int gridColumnCount() const { return static_cast<int>(columns_.size()); }
    // The field a column shows, when the dataset has it.
    Field* columnField(int column) const;
    // A value of any field of a row, for colour hooks.
    QVariant rowValue(int recNo, const QString& fieldName) const;

    // Column lines between cells; the indicator column before the first column.
    void setColumnLines(bool on) { setShowGrid(on); }
    bool columnLines() const { return showGrid(); }
    void setIndicator(bool on);
    bool indicator() const;
    // The width of the area that columns and indicator share.
    int clientWidth() const;

    void setCellColours(CellColours hook) { cellColours_ = std::move(hook); }
    const CellColours& cellColours() const { return cellColours_; }

    int tag() const { return tag_; }
    void setTag(int tag);

signals:
    // Left button released over a data cell (also the release that ends a double click).
    void cellClick(int column);
    // Second press of a double click on a data cell.
    void dblClick();

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    void followCursor();
    void rowChosen(const QModelIndex& current);
    void applyWidths();

    QPointer<DataSource> source_;
    QList<GridColumn> columns_;
    DataGridModel* model_ = nullptr;
    CellColours cellColours_;
    int tag_ = 0;
    bool following_ = false;
    bool resetting_ = false;
};

// Spreads the grid's free width evenly over the columns whose field has a non-zero Tag,
// none narrower than that Tag. Columns without a tagged field keep their width.
void ajustaColunasGrid(DataGrid& grid);

} // namespace zj8
