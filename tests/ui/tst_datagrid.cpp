/*
 * Checks DataGrid against a catalogue fixture. Most tests fill the fixture's clips table and then
 * call openGrid. openGrid builds a connection, a dataset over the table and a data source over the
 * dataset, then binds a shown three-column grid to that source. init makes a fresh fixture before
 * every test function, and cleanup destroys the objects with the grid first and the fixture last,
 * so none outlives what it refers to. The tests cover lazy row fetching, moves past the first
 * page, the link between the dataset cursor and the grid's current row, the click signals, the
 * colour hook and ajustaColunasGrid's width arithmetic.
 */
#include "ui/datagrid.h"

#include "dataset/connection.h"
#include "catalogue/cataloguefixture.h"

#include <QHeaderView>
#include <QSignalSpy>
#include <QtTest>

#include <memory>
#include <optional>

using namespace zj8;

class TestDataGrid : public QObject {
    Q_OBJECT

private:
    // Optional so that init can emplace a new fixture and cleanup can destroy it between test
    // functions.
    std::optional<CatalogueFixture> fixture_;
    // Held by pointer so that cleanup can destroy them in a set order. The dataset is built on the
    // connection, the source on the dataset, and the grid is given the source.
    std::unique_ptr<Connection> connection_;
    std::unique_ptr<Dataset> clips_;
    std::unique_ptr<DataSource> source_;
    std::unique_ptr<DataGrid> grid_;

    // Builds the chain in dependency order and waits until the grid is exposed, so that visualRect
    // and cellCentre give real positions. All five fields are declared before open, but the grid
    // shows only three: column 0 is CODIGO, column 1 is TIPO and column 2 is TITULO.
    void openGrid()
    {
        connection_ = std::make_unique<Connection>(QStringLiteral("c"));
        connection_->setParams(fixture_->params());
        connection_->open();
        clips_ = std::make_unique<Dataset>(*connection_, QStringLiteral("q"));
        // Ordering by codigo makes grid row n hold the clip numbered n+1, which the tests check
        // through the zero-padded codes.
        clips_->sql() = {QStringLiteral("select * from clips order by codigo")};
        for (const char* name : {"ID", "CODIGO", "TIPO", "TITULO", "ARQUIVO"})
            clips_->addField(QLatin1String(name));
        clips_->open();
        source_ = std::make_unique<DataSource>(*clips_, QStringLiteral("ds"));
        grid_ = std::make_unique<DataGrid>();
        grid_->setObjectName(QStringLiteral("DBGrid1"));
        grid_->setColumns({{QStringLiteral("CODIGO"), QStringLiteral("Cód. midia"), 65},
                           {QStringLiteral("TIPO"), QStringLiteral("Tipo"), 32},
                           {QStringLiteral("TITULO"), QStringLiteral("Título"), 194}});
        grid_->setDataSource(source_.get());
        grid_->resize(400, 300);
        grid_->show();
        QVERIFY(QTest::qWaitForWindowExposed(grid_.get()));
    }
    // Returns a cell's centre in viewport coordinates, which is the frame mouse events must be
    // sent in; it is only meaningful once the grid is shown.
    QPoint cellCentre(int row, int column)
    {
        return grid_->visualRect(grid_->model()->index(row, column)).center();
    }

private slots:
    void init() { fixture_.emplace(); }
    void cleanup()
    {
        grid_.reset();
        source_.reset();
        clips_.reset();
        connection_.reset();
        fixture_.reset();
    }

    // The grid must reach the full 50000 rows while the dataset has fetched at most 256 records,
    // and after a jump to the last record at most 512 in all. The limits bound how much is read,
    // not the exact page size.
    void showsRowsLazily()
    {
        fixture_->addNumberedClips(50000);
        openGrid();
        // The keys past the first page come from a thread of their own.
        QTRY_COMPARE(grid_->model()->rowCount(), 50000);
        QCOMPARE(grid_->model()->headerData(0, Qt::Horizontal), QVariant(QStringLiteral("Cód. midia")));
        QVERIFY(clips_->fetchedRowCount() <= 256);
        QCOMPARE(grid_->model()->index(0, 0).data().toString(), QStringLiteral("00000001"));
        clips_->last();
        // Runs pending events so the grid can act on the dataset's move before its current row is
        // read.
        QCoreApplication::processEvents();
        QCOMPARE(grid_->currentIndex().row(), 49999);
        QCOMPARE(grid_->model()->index(49999, 2).data().toString(), QStringLiteral("CLIPE 50000"));
        QVERIFY(clips_->fetchedRowCount() <= 512);
    }

    // A move past the first page shows the whole list with the cursor's row in view, not the
    // first page: at once when it read every key here (a record number), else once the
    // thread's keys arrive (the last row and a locate, placed by the catalogue).
    void movesPastTheFirstPageShowTheWholeList_data() {
        QTest::addColumn<QString>("move");
        QTest::addColumn<int>("recNo");
        // recNo is both the record to move to in the recno case and the record each move must land
        // on. The last of 1000 is record 1000, and code 00000777 is record 777 because the list is
        // ordered by code.
        QTest::newRow("record number") << "recno" << 700;
        QTest::newRow("last") << "last" << 1000;
        QTest::newRow("locate") << "locate" << 777;
    }
    void movesPastTheFirstPageShowTheWholeList() {
        QFETCH(QString, move);
        QFETCH(int, recNo);
        fixture_->addNumberedClips(1000);
        openGrid();
        // Reopened, the list's keys past the first page arrive no sooner than the next turn
        // of the event loop.
        clips_->close();
        clips_->open();
        // Before the keys arrive the model holds only part of the list, so each move starts from a
        // partial view.
        QVERIFY(grid_->model()->rowCount() < 1000);
        if (move == QLatin1String("recno")) {
            clips_->setRecNo(recNo);
            // A record-number move must show the whole list at once, with no waiting, unlike the
            // two cases checked below with QTRY_COMPARE.
            QCOMPARE(grid_->verticalHeader()->count(), 1000);
            QCOMPARE(grid_->currentIndex().row(), recNo - 1);
        } else if (move == QLatin1String("last")) {
            clips_->last();
        } else {
            QVERIFY(clips_->locate(QStringLiteral("codigo"), QStringLiteral("00000777")));
        }
        QCOMPARE(clips_->recNo(), recNo);
        QTRY_COMPARE(grid_->verticalHeader()->count(), 1000);
        QCOMPARE(grid_->currentIndex().row(), recNo - 1);
        // Example: recNo 777 gives row 776 and the code 00000777, that is 777 in base 10 padded
        // with zeros to eight digits.
        QCOMPARE(grid_->model()->index(recNo - 1, 0).data().toString(),
                 QStringLiteral("%1").arg(recNo, 8, 10, QLatin1Char('0')));
        // The current row's rectangle must lie inside the viewport, so the grid must have scrolled
        // to it.
        QVERIFY(grid_->viewport()->rect().contains(grid_->visualRect(grid_->currentIndex())));
    }

    // Checks both directions of the link, with records counted from 1 and rows from 0. A click on
    // row 2 moves the dataset to record 3 and emits cellClick carrying column 1. A locate of code
    // 00000005 makes row 4 current with exactly one selected row. Key Up moves the cursor to
    // record 4 without another cellClick.
    void cursorAndGridFollowEachOther()
    {
        fixture_->addNumberedClips(5);
        openGrid();
        QSignalSpy clicks(grid_.get(), &DataGrid::cellClick);
        QTest::mouseClick(grid_->viewport(), Qt::LeftButton, {}, cellCentre(2, 1));
        QCOMPARE(clips_->recNo(), 3);
        QCOMPARE(clicks.count(), 1);
        QCOMPARE(clicks.first().first().toInt(), 1);
        QVERIFY(clips_->locate(QStringLiteral("codigo"), QStringLiteral("00000005")));
        QCOMPARE(grid_->currentIndex().row(), 4);
        QCOMPARE(grid_->selectionModel()->selectedRows().size(), 1);
        QTest::keyClick(grid_.get(), Qt::Key_Up);
        QCOMPARE(clips_->recNo(), 4);
        QCOMPARE(clicks.count(), 1); // keys move the cursor only
    }

    // The expected order is one cellClick for the first click, then dblClick, then a second
    // cellClick, so the two cellClicks bracket the double click.
    void doubleClickReportsBetweenTwoCellClicks()
    {
        fixture_->addNumberedClips(3);
        openGrid();
        QStringList order;
        connect(grid_.get(), &DataGrid::cellClick, this, [&] { order << QStringLiteral("cell"); });
        connect(grid_.get(), &DataGrid::dblClick, this, [&] { order << QStringLiteral("double"); });
        // As the window system delivers a double click: press, release, press with
        // the double click, release.
        QWidget* viewport = grid_->viewport();
        const QPoint at = cellCentre(1, 0);
        QTest::mousePress(viewport, Qt::LeftButton, {}, at);
        QTest::mouseRelease(viewport, Qt::LeftButton, {}, at);
        QTest::mousePress(viewport, Qt::LeftButton, {}, at);
        // Sent by hand because the double-click event has to fall between the second press and its
        // release.
        QMouseEvent dbl(QEvent::MouseButtonDblClick, at, viewport->mapToGlobal(at), Qt::LeftButton,
                        Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(viewport, &dbl);
        QTest::mouseRelease(viewport, Qt::LeftButton, {}, at);
        QCOMPARE(order, (QStringList{"cell", "double", "cell"}));
        // Row 1 is record 2.
        QCOMPARE(clips_->recNo(), 2);
    }

    // The hook gets each painted cell with its record number and selection state and sets its
    // colours through the references. In the lambda a later rule wins: the tagged record is blue
    // and others grey, the selected cell dark blue, and the row whose CODIGO is 00000003 dark red.
    // Rows 0 to 2 are records 1 to 3: record 1 is current, record 2 matches tag 2 and record 3 has
    // the code.
    void colourHookPaintsCells()
    {
        fixture_->addNumberedClips(3);
        openGrid();
        QList<DataGrid::Cell> seen;
        grid_->setTag(2);
        grid_->setCellColours([&](const DataGrid::Cell& cell, QColor& text, QColor& back) {
            seen << cell;
            text = Qt::black;
            back = cell.recNo == grid_->tag() ? QColor(0x00, 0x00, 0xFF) : QColor(0xC0, 0xC0, 0xC0);
            if (cell.selected)
                back = QColor(0x00, 0x00, 0x80);
            if (grid_->rowValue(cell.recNo, QStringLiteral("CODIGO")).toString() == QLatin1String("00000003"))
                back = QColor(0x80, 0x00, 0x00);
        });
        // Grabbing the viewport renders it, which runs the hook and fills seen.
        const QImage image = grid_->viewport()->grab().toImage();
        const auto colourAt = [&](int row) {
            const QRect cell = grid_->visualRect(grid_->model()->index(row, 2));
            // Samples the TITULO cell three pixels inside its right edge at mid-height, away from
            // the cell border.
            return QColor(image.pixel(cell.right() - 3, cell.center().y()));
        };
        QCOMPARE(colourAt(0), QColor(0x00, 0x00, 0x80)); // the current row
        QCOMPARE(colourAt(1), QColor(0x00, 0x00, 0xFF)); // the tagged row
        QCOMPARE(colourAt(2), QColor(0x80, 0x00, 0x00));
        // The hook must also have been told that record 1's cell is selected, not only have
        // painted it dark blue.
        QVERIFY(std::any_of(seen.begin(), seen.end(), [](const DataGrid::Cell& c) { return c.selected && c.recNo == 1; }));
    }

    // Each row gives the start widths and the field tags, where a tag is a column's lower bound
    // and 0 leaves the column alone. It also gives whether column lines and the indicator are on,
    // the free width, and the widths ajustaColunasGrid must produce.
    void adjustColumns_data()
    {
        QTest::addColumn<QList<int>>("widths");
        QTest::addColumn<QList<int>>("tags");
        QTest::addColumn<bool>("lines");
        QTest::addColumn<bool>("indicator");
        QTest::addColumn<int>("free"); // client width less what the columns take
        QTest::addColumn<QList<int>>("expected");
        QTest::newRow("no tags: nothing changes")
            << QList<int>{100, 50, 80} << QList<int>{0, 0, 0} << false << false << 120 << QList<int>{100, 50, 80};
        // The -100 is split over three tagged columns as 33 each. 100 becomes 67, 50 would become
        // 17 and stops at its tag of 30, and 80 would become 47 and stops at 60.
        QTest::newRow("100 narrower: each loses 33, not below its tag")
            << QList<int>{100, 50, 80} << QList<int>{30, 30, 60} << false << false << -100 << QList<int>{67, 30, 60};
        QTest::newRow("free width spread evenly")
            << QList<int>{50, 50, 50} << QList<int>{30, 30, 30} << false << false << 100 << QList<int>{83, 83, 83};
        // Only two columns are tagged, so they share 100 as 50 each and grow to 100, while the
        // untagged one stays at 50.
        QTest::newRow("untagged column keeps its width")
            << QList<int>{50, 50, 50} << QList<int>{0, 30, 30} << false << false << 100 << QList<int>{50, 100, 100};
        // With lines and indicator counted as used, the 90 free pixels split as 30 each, so 50
        // becomes 80.
        QTest::newRow("lines and indicator count as used")
            << QList<int>{50, 50, 50} << QList<int>{30, 30, 30} << true << true << 90 << QList<int>{80, 80, 80};
    }
    void adjustColumns()
    {
        QFETCH(QList<int>, widths);
        QFETCH(QList<int>, tags);
        QFETCH(bool, lines);
        QFETCH(bool, indicator);
        QFETCH(int, free);
        QFETCH(QList<int>, expected);
        openGrid();
        // Scroll bars are turned off so that they cannot change the client width after the resize
        // below.
        grid_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        grid_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        grid_->setColumnLines(lines);
        grid_->setIndicator(indicator);
        const QStringList names{"CODIGO", "TIPO", "TITULO"};
        for (int i = 0; i < 3; ++i) {
            grid_->setColumnWidth(i, widths[i]);
            clips_->fieldByName(names[i]).setTag(tags[i]);
        }
        // Size the grid so that the columns, lines and indicator leave `free` pixels.
        const int used = widths[0] + widths[1] + widths[2] + (lines ? 3 : 0) + (indicator ? 11 : 0);
        // Resizes by the difference between the wanted and the current client width. Example:
        // widths 100, 50 and 80 with no lines, no indicator and free 120 give a client width of
        // 350.
        grid_->resize(grid_->width() + used + free - grid_->clientWidth(), 200);
        QCOMPARE(grid_->clientWidth() - used, free);
        ajustaColunasGrid(*grid_);
        QCOMPARE((QList<int>{grid_->columnWidth(0), grid_->columnWidth(1), grid_->columnWidth(2)}), expected);
    }
};

// QTEST_MAIN creates the QApplication the widgets need.
QTEST_MAIN(TestDataGrid)
#include "tst_datagrid.moc"
