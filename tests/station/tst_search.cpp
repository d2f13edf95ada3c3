// Clip search, the media-type tabs and the grid of the main window.

#include "station/frmprincipal.h"
#include "station/searchgrid.h"

#include "clipsfixture.h"
#include "ui/datagrid.h"
#include "ui/datanavigator.h"
#include "ui/scriptedprompts.h"

#include <QFile>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QStatusBar>
#include <QTabBar>
#include <QToolButton>
#include <QtTest>

using namespace zj8;

namespace {

// Collects every caption in tab order, so a test can compare the whole bar at once or find a tab's
// index by its caption.
QStringList tabsOf(const QTabBar* tabs) {
    QStringList captions;
    for (int i = 0; i < tabs->count(); ++i)
        captions << tabs->tabText(i);
    return captions;
}

// Reads the code field of records 1 through recordCount(), because records are numbered from 1. An
// empty list gives an empty QStringList, which is how a search with no hit is compared.
QStringList codesShown(Dataset& list, Field& codigo) {
    QStringList codes;
    for (int r = 1; r <= list.recordCount(); ++r)
        codes << list.valueAt(r, codigo).toString();
    return codes;
}

} // namespace

// Drives the main window through its child widgets, each found by ctl<> with its object name, and
// checks the results in the search dataset, the grid and the fixture's catalogue.
class TestSearch : public QObject {
    Q_OBJECT

  private slots:
    // A fresh fixture is built before each test function and each data row, and cleanup() drops
    // it. Catalogues, storage files and windows therefore never carry over between rows.
    void init() { fx_ = std::make_unique<ClipsFixture>(); }
    void cleanup() { fx_.reset(); }

    void tabs_data() {
        QTest::addColumn<QStringList>("types");
        QTest::addColumn<QStringList>("captions");
        QTest::newRow("no types") << QStringList{} << QStringList{"TODOS"};
        QTest::newRow("types in code order")
            << QStringList{"VH", "CC", "ST"} << QStringList{"TODOS", "CC", "ST", "VH"};
    }
    // "TODOS" first, then one tab per type; at start the list shows every clip.
    void tabs() {
        QFETCH(QStringList, types);
        QFETCH(QStringList, captions);
        // Each type gets its own folder path, which plays no part in the captions.
        for (const QString& t : types)
            fx_->addType(t, "/pasta/" + t);
        fx_->show();
        QCOMPARE(tabsOf(ctl<QTabBar>(*fx_->w, "TabTipos")), captions);
        QCOMPARE(ctl<QTabBar>(*fx_->w, "TabTipos")->currentIndex(), 0);
        Dataset& list = fx_->dm().sql_clips_pesquisa;
        // The starting list is the plain statement in code order. An empty filter() with
        // filtered() true means filtering is on but has nothing to narrow by.
        QCOMPARE(list.sql(), QStringList{"select * from clips order by codigo"});
        QVERIFY(list.filter().isEmpty());
        QVERIFY(list.filtered());
    }

    // A type tab narrows the list until "TODOS"; text search and "Todos" keep it, and so
    // does the list's reopening after a post.
    void typeFilter() {
        fx_->addType("CC", "/cc");
        // This type code holds a quote, so the filter expression built from it has to escape it.
        fx_->addType("O'K", "/ok");
        fx_->addType("VH", "/vh");
        fx_->catalogue.addClips({{"00000001", "CC", "CLIPE UM"},
                                 {"00000002", "VH", "CLIPE DOIS"},
                                 {"00000003", "O'K", "CLIPE TRES"},
                                 {"00000004", "VH", "OUTRO"}});
        fx_->show();
        TFrmPrincipal& w = *fx_->w;
        Dataset& list = fx_->dm().sql_clips_pesquisa;
        Field& codigo = fx_->dm().sql_clips_pesquisaCODIGO;
        // Selects a tab by caption. indexOf returns -1 for an unknown caption, so every caption
        // passed here must be one of the types added above.
        const auto choose = [&](const QString& caption) {
            ctl<QTabBar>(w, "TabTipos")
                ->setCurrentIndex(tabsOf(ctl<QTabBar>(w, "TabTipos")).indexOf(caption));
        };

        choose("VH");
        QCOMPARE(list.filter(), QStringLiteral("tipo='VH'"));
        // 00000002 and 00000004 are the two VH clips, in code order.
        QCOMPARE(codesShown(list, codigo), (QStringList{"00000002", "00000004"}));

        // Typing only fills the box; the search runs when SpeedButton3 is clicked.
        QTest::keyClicks(ctl<QLineEdit>(w, "Edpesquisa"), "clipe");
        QTest::mouseClick(ctl<QPushButton>(w, "SpeedButton3"), Qt::LeftButton);
        // The text search runs inside the type filter: of the VH clips only CLIPE DOIS contains
        // "CLIPE", so OUTRO drops out.
        QCOMPARE(codesShown(list, codigo), QStringList{"00000002"});
        // SpeedButton4 drops the text search but keeps the VH tab's filter, so both VH clips come
        // back.
        QTest::mouseClick(ctl<QPushButton>(w, "SpeedButton4"), Qt::LeftButton);
        QCOMPARE(codesShown(list, codigo), (QStringList{"00000002", "00000004"}));

        // A post reopens the list: the filter stays.
        fx_->dm().Sql_Clips.first();
        // Editing and posting through Sql_Clips, a separate dataset, makes the search list reopen.
        // The check below shows that the VH filter survives the reopening.
        fx_->dm().Sql_Clips.edit();
        fx_->dm().Sql_ClipsTITULO.setAsString("CLIPE UM, NOVO");
        fx_->dm().Sql_Clips.post();
        QCOMPARE(codesShown(list, codigo), (QStringList{"00000002", "00000004"}));

        // A quote in a type code stays inside the literal.
        choose("O'K");
        // The quote is doubled inside the single-quoted literal: O'K becomes 'O''K'.
        QCOMPARE(list.filter(), QStringLiteral("tipo='O''K'"));
        QCOMPARE(codesShown(list, codigo), QStringList{"00000003"});

        QTest::mouseClick(ctl<QPushButton>(w, "SpeedButton3"), Qt::LeftButton);
        choose("TODOS");
        QCOMPARE(list.sql(), QStringList{"select * from clips order by codigo"});
        QVERIFY(list.filter().isEmpty());
        QCOMPARE(codesShown(list, codigo).size(), 4);
        // No prompt was raised at any step, so neither the quote nor the reopening led to an error
        // dialog.
        QVERIFY(fx_->station.prompts.asked().isEmpty());
    }

    // The statement as the search builds it, a quote in the text doubled.
    void textSearch() {
        // Clip 00000002 has "dont" only in its file path, not in its title, and 00000003 matches
        // nothing.
        fx_->catalogue.addClips({{"00000001", "CC", "Don't stop"},
                                 {"00000002", "CC", "Outro", 0, 0.0, "/st/dont.avi"},
                                 {"00000003", "CC", "Nada"}});
        fx_->show();
        TFrmPrincipal& w = *fx_->w;
        QTest::keyClicks(ctl<QLineEdit>(w, "Edpesquisa"), "don't");
        // The box upper-cases as it is typed, so the search is made on DON'T.
        QCOMPARE(ctl<QLineEdit>(w, "Edpesquisa")->text(), QStringLiteral("DON'T"));
        QTest::mouseClick(ctl<QPushButton>(w, "SpeedButton3"), Qt::LeftButton);
        Dataset& list = fx_->dm().sql_clips_pesquisa;
        // The full-text query wraps the text in double quotes so it is matched as one phrase, and
        // doubles the single quote for the SQL literal.
        QCOMPARE(list.sql(),
                 QStringList{"select * from clips where id in (select rowid from clips_busca "
                             "where clips_busca match '\"DON''T\"') order by codigo"});
        QCOMPARE(codesShown(list, fx_->dm().sql_clips_pesquisaCODIGO), QStringList{"00000001"});

        // A lone quote is searched for, never an SQL error.
        ctl<QLineEdit>(w, "Edpesquisa")->setText("'");
        QTest::mouseClick(ctl<QPushButton>(w, "SpeedButton3"), Qt::LeftButton);
        QCOMPARE(codesShown(list, fx_->dm().sql_clips_pesquisaCODIGO), QStringList{"00000001"});
        QVERIFY(fx_->station.prompts.asked().isEmpty());
    }

    // Each row gives a text, how it reaches the box, and the codes expected in code order; an
    // empty list means no hit.
    void hostileTexts_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("typed"); // typed key by key, else pasted
        QTest::addColumn<QStringList>("found");
        // A four-byte UTF-8 sequence, the same one that clip 00000007's title starts with.
        const QString emoji = QString::fromUtf8("\xF0\x9F\x98\x80");
        QTest::newRow("percent alone") << "%" << false << QStringList{"00000001"};
        QTest::newRow("percent after digits") << "50%" << true << QStringList{"00000001"};
        // A_B must not match AXB 205, so an underscore counts as a plain character and not as a
        // LIKE wildcard.
        QTest::newRow("underscore is no wildcard") << "A_B" << true << QStringList{"00000003"};
        QTest::newRow("underscore alone") << "_" << false << QStringList{"00000003"};
        // Only the title that holds a literal backslash before X is expected.
        QTest::newRow("backslash") << "\\X" << false << QStringList{"00000006"};
        QTest::newRow("double quotes") << "\"SIM\"" << true << QStringList{"00000006"};
        // A NUL in the middle of the text is still expected to find A_B, clip 00000003.
        QTest::newRow("NUL inside")
            << QString("A") + QChar(0) + "_B" << false << QStringList{"00000003"};
        // A lone high surrogate sits before AXB, and the row expects AXB 205 to be found.
        QTest::newRow("lone surrogate")
            << QChar(0xD800) + QString("AXB") << false << QStringList{"00000002"};
        // A very long text that matches nothing must come back empty and raise no prompt.
        QTest::newRow("32,000 emoji") << emoji.repeated(32000) << false << QStringList{};
        QTest::newRow("accents typed") << "reunião" << true << QStringList{"00000004"};
        QTest::newRow("accents pasted, mixed case")
            << "ReUnIãO" << false << QStringList{"00000004"};
        // REUNIAO without the tilde finds nothing, so accents are not folded. Case is folded, as
        // the two rows before show.
        QTest::newRow("accents count") << "REUNIAO" << true << QStringList{};
        // Upper-case accented letters must find "ação" written in lower case.
        QTest::newRow("two accented capitals") << "ÇÃ" << false << QStringList{"00000005"};
        QTest::newRow("emoji in a title") << emoji + "X" << false << QStringList{"00000007"};
    }
    // What was typed is what is searched for: no wildcard, no SQL error, any case.
    void hostileTexts() {
        QFETCH(QString, text);
        QFETCH(bool, typed);
        QFETCH(QStringList, found);
        fx_->catalogue.addClips({{"00000001", "CC", "50% OFF"},
                                 {"00000002", "CC", "AXB 205"},
                                 {"00000003", "CC", "A_B"},
                                 {"00000004", "CC", "Reunião de pauta"},
                                 {"00000005", "CC", "ação"},
                                 {"00000006", "CC", "DIZ \"SIM\" \\X"},
                                 {"00000007", "CC", QString::fromUtf8("\xF0\x9F\x98\x80X")}});
        fx_->show();
        TFrmPrincipal& w = *fx_->w;
        // Typed rows send each character as a key event that carries only its text, with
        // Qt::Key_unknown, so the box's own key handling, upper-casing included, applies. Pasted
        // rows set the text directly and skip that handling.
        if (typed) {
            // Key by key, accented letters as a keyboard layout sends them.
            for (QChar c : text)
                QTest::sendKeyEvent(QTest::Click, ctl<QLineEdit>(w, "Edpesquisa"), Qt::Key_unknown,
                                    QString(c), Qt::NoModifier);
        } else
            ctl<QLineEdit>(w, "Edpesquisa")->setText(text);
        QTest::mouseClick(ctl<QPushButton>(w, "SpeedButton3"), Qt::LeftButton);
        QCOMPARE(codesShown(fx_->dm().sql_clips_pesquisa, fx_->dm().sql_clips_pesquisaCODIGO),
                 found);
        // No prompt means the search raised no SQL error for any of these texts.
        QVERIFY(fx_->station.prompts.asked().isEmpty());
    }

    // A search that fails reports it and leaves the grid showing what it showed.
    void failedSearchKeepsTheGrid() {
        fx_->catalogue.addClips({{"00000001", "CC", "CLIPE UM"}, {"00000002", "CC", "OUTRO"}});
        fx_->show();
        TFrmPrincipal& w = *fx_->w;
        Dataset& list = fx_->dm().sql_clips_pesquisa;
        ctl<QLineEdit>(w, "Edpesquisa")->setText("UM"); // short: a scan, which needs no index
        QTest::mouseClick(ctl<QPushButton>(w, "SpeedButton3"), Qt::LeftButton);
        // The statement of the working search is kept, to check that the list still holds it after
        // the failure.
        const QStringList shown = list.sql();
        QCOMPARE(codesShown(list, fx_->dm().sql_clips_pesquisaCODIGO), QStringList{"00000001"});

        fx_->catalogue.exec("drop table clips_busca"); // the index gone behind our back
        ctl<QLineEdit>(w, "Edpesquisa")->setText("OUTRO");
        // OUTRO is longer than UM and so is expected to go through the dropped full-text table,
        // which makes this search fail.
        QTest::mouseClick(ctl<QPushButton>(w, "SpeedButton3"), Qt::LeftButton);
        // Exactly one prompt reports the failure. The list stays open on its previous statement
        // and rows, and the grid still has its one row.
        QCOMPARE(fx_->station.prompts.asked().size(), 1);
        QVERIFY(list.isActive());
        QCOMPARE(list.sql(), shown);
        QCOMPARE(codesShown(list, fx_->dm().sql_clips_pesquisaCODIGO), QStringList{"00000001"});
        QCOMPARE(ctl<DataGrid>(w, "DBGrid1")->model()->rowCount(), 1);
    }

    void codeSearch_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("found"); // code at the cursor; "" for a miss
        // The rows cover short digits, a full code, letters, a prefix of a longer code and a miss.
        QTest::newRow("12") << "12"
                            << "00000012";
        QTest::newRow("eight digits") << "00000120"
                                      << "00000120";
        QTest::newRow("letters search 00000000") << "abc"
                                                 << "00000000";
        QTest::newRow("prefix of a longer code") << "12345678"
                                                 << "123456789";
        QTest::newRow("miss") << "999"
                              << "";
    }
    // The hit becomes the cursor and the grid's Tag; a miss leaves the cursor and clears it.
    void codeSearch() {
        QFETCH(QString, typed);
        QFETCH(QString, found);
        // In code order the rows are 00000000, 00000012, 00000120, 00000200 and 123456789, so
        // record 5 is 123456789.
        fx_->catalogue.addClips({{"00000120", "CC"},
                                 {"00000000", "CC"},
                                 {"00000012", "CC"},
                                 {"123456789", "CC"},
                                 {"00000200", "CC"}});
        fx_->show();
        TFrmPrincipal& w = *fx_->w;
        Dataset& list = fx_->dm().sql_clips_pesquisa;
        // The cursor and the Tag start at values no hit would give. A miss, which leaves the
        // cursor and clears the Tag, can then be told apart from a hit.
        list.setRecNo(5);
        ctl<zj8::DataGrid>(w, "DBGrid1")->setTag(3);

        // Setting the text alone runs the code search; no button is clicked.
        ctl<QLineEdit>(w, "Edpesquisa")->setText(typed);
        if (found.isEmpty()) {
            QCOMPARE(list.recNo(), 5);
            QCOMPARE(ctl<zj8::DataGrid>(w, "DBGrid1")->tag(), 0);
        } else {
            QCOMPARE(fx_->dm().sql_clips_pesquisaCODIGO.asString(), found);
            // On a hit the grid's Tag holds the hit's record number, and the grid's current row,
            // counted from 0, is that record less one.
            QCOMPARE(ctl<zj8::DataGrid>(w, "DBGrid1")->tag(), list.recNo());
            QCOMPARE(ctl<zj8::DataGrid>(w, "DBGrid1")->currentIndex().row() + 1, list.recNo());
        }

        // A click into the box clears it and the hit.
        QTest::mouseClick(ctl<QLineEdit>(w, "Edpesquisa"), Qt::LeftButton);
        // Clearing the box also clears the Tag, so no row stays painted as a hit.
        QVERIFY(ctl<QLineEdit>(w, "Edpesquisa")->text().isEmpty());
        QCOMPARE(ctl<zj8::DataGrid>(w, "DBGrid1")->tag(), 0);
    }

    // Each row gives the record, the grid's Tag, whether the cell is selected, and the text and
    // background colours expected.
    void painting_data() {
        QTest::addColumn<int>("recNo");
        QTest::addColumn<int>("tag");
        QTest::addColumn<bool>("selected");
        QTest::addColumn<QColor>("text");
        QTest::addColumn<QColor>("background");
        const QColor black(0, 0, 0), white(0xFF, 0xFF, 0xFF), silver(0xC0, 0xC0, 0xC0),
            blue(0, 0, 0xFF), navy(0, 0, 0x80), red(0xFF, 0, 0), maroon(0x80, 0, 0);
        // Rows: 1 empty code, file missing; 2 and 3 files present; 4 file missing;
        // 5 a URL clip ("ST").
        QTest::newRow("odd") << 3 << 0 << false << black << white;
        QTest::newRow("even") << 2 << 0 << false << black << silver;
        // Record 3 is the hit because Tag equals its record number, so it paints white on blue.
        QTest::newRow("hit") << 3 << 3 << false << white << blue;
        // Selection wins over the hit: the cell is navy either way.
        QTest::newRow("selected") << 2 << 0 << true << white << navy;
        QTest::newRow("selected hit") << 2 << 2 << true << white << navy;
        // A missing file wins over both the hit and the selection: red on maroon.
        QTest::newRow("missing file") << 4 << 0 << false << red << maroon;
        QTest::newRow("missing file, hit, selected") << 4 << 4 << true << red << maroon;
        // Record 1 has an empty code and a missing file, yet it paints as a plain odd row.
        QTest::newRow("empty code never missing") << 1 << 0 << false << black << white;
        // Record 5 is an ST clip with a URL, and it also paints as a plain odd row.
        QTest::newRow("URL clip never missing") << 5 << 0 << false << black << white;
    }
    void painting() {
        QFETCH(int, recNo);
        QFETCH(int, tag);
        QFETCH(bool, selected);
        QFETCH(QColor, text);
        QFETCH(QColor, background);
        showPaintingRows();
        TFrmPrincipal& w = *fx_->w;
        ctl<zj8::DataGrid>(w, "DBGrid1")->setTag(tag);
        QColor t, b;
        // cellColours() returns the grid's colour rule, which is called here directly with the
        // record, column 0 and the selection flag; t and b receive the colours.
        ctl<zj8::DataGrid>(w, "DBGrid1")->cellColours()({recNo, 0, selected}, t, b);
        QCOMPARE(t, text);
        QCOMPARE(b, background);
    }

    // The colours reach the screen: the cells' backgrounds as the grid draws them.
    void paintedGrid() {
        showPaintingRows();
        TFrmPrincipal& w = *fx_->w;
        // Record 2 is the current, selected row and Tag 3 makes record 3 the hit, so records 1 to
        // 5 should read white, navy, blue, maroon and white.
        fx_->dm().sql_clips_pesquisa.setRecNo(2);
        ctl<zj8::DataGrid>(w, "DBGrid1")->setTag(3);
        // grab() renders the viewport into a pixmap, so the check sees what was painted, not what
        // the rule returns.
        const QImage image = ctl<zj8::DataGrid>(w, "DBGrid1")->viewport()->grab().toImage();
        const auto backgroundOf = [&](int recNo) {
            const QRect cell =
                ctl<zj8::DataGrid>(w, "DBGrid1")
                    ->visualRect(ctl<zj8::DataGrid>(w, "DBGrid1")->model()->index(recNo - 1, 1));
            // Samples three pixels in from the cell's right edge at mid height, away from the text
            // drawn at the start of the cell.
            return image.pixelColor(cell.right() - 3, cell.center().y());
        };
        QCOMPARE(backgroundOf(1), QColor(0xFF, 0xFF, 0xFF));
        QCOMPARE(backgroundOf(2), QColor(0, 0, 0x80));
        QCOMPARE(backgroundOf(3), QColor(0, 0, 0xFF));
        QCOMPARE(backgroundOf(4), QColor(0x80, 0, 0));
        QCOMPARE(backgroundOf(5), QColor(0xFF, 0xFF, 0xFF));
    }

    // A file that goes away while its row shows turns the row red once the list is read
    // again, and one that comes back turns it back.
    void fileGoneShowsAfterRefresh() {
        showPaintingRows();
        // Record 3 is 00000002, an odd row whose file is present, so it starts white.
        const QString file = fx_->storage + "/00000002.avi";
        QCOMPARE(backgroundOf(3), QColor(0xFF, 0xFF, 0xFF));
        QVERIFY(QFile::remove(file));
        // Removing the file alone changes nothing on screen. refresh() rereads the list, and the
        // file check runs off the GUI thread, hence the waiting compare.
        fx_->dm().sql_clips_pesquisa.refresh();
        QTRY_COMPARE_WITH_TIMEOUT(backgroundOf(3), QColor(0x80, 0, 0), 5000);
        // Recreating the file empty is enough for it to count as present again.
        QFile back(file);
        QVERIFY(back.open(QIODevice::WriteOnly));
        back.close();
        fx_->dm().sql_clips_pesquisa.refresh();
        QTRY_COMPARE_WITH_TIMEOUT(backgroundOf(3), QColor(0xFF, 0xFF, 0xFF), 5000);
    }

    // Another station on the same catalogue records a clip; this one shows it with "Todos"
    // and clicks it. The clip editor follows to that clip: a title typed and saved lands in
    // its row. When the other station deleted it meanwhile, the click says so and the editor
    // shows no clip: no title is saved and no row deleted, until another clip is chosen.
    void clickOnAnotherStationsClip_data() {
        QTest::addColumn<bool>("deletedMeanwhile");
        QTest::newRow("there") << false;
        QTest::newRow("deleted meanwhile") << true;
    }
    void clickOnAnotherStationsClip() {
        QFETCH(bool, deletedMeanwhile);
        fx_->catalogue.addClips({{"00000001", "CC", "UM", 0, 0.0, "/st/1.avi"},
                                 {"00000002", "CC", "DOIS", 0, 0.0, "/st/2.avi"},
                                 {"00000003", "CC", "TRES", 0, 0.0, "/st/3.avi"}});
        fx_->show();
        // This second fixture stands for the other station.
        ClipsFixture b; // its own storage folder, the same catalogue
        // The catalogue path is stored before b.show(), so b's window opens on fx_'s catalogue.
        StationFixture::store("database", fx_->catalogue.path());
        b.show();
        TFrmPrincipal& w = *b.w;
        // b first chooses clip 00000001, so its editor already shows a different clip when the new
        // one is clicked.
        b.clickRow(1);
        QCOMPARE(ctl<QLineEdit>(w, "DBEdit1")->text(), QStringLiteral("00000001"));

        // Recording at the first station makes clip 00000004. The wait ends once its file holds
        // data, up to ten seconds, and then recording stops.
        QTest::mouseClick(ctl<QPushButton>(*fx_->w, "BtRec"), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(fx_->fileOf("00000004")).size() > 0, 10000);
        QTest::mouseClick(ctl<QPushButton>(*fx_->w, "BtStopRec"), Qt::LeftButton);
        QCOMPARE(fx_->clipCount(), 4);
        QTest::mouseClick(ctl<QPushButton>(w, "SpeedButton4"), Qt::LeftButton);
        QCOMPARE(b.dm().sql_clips_pesquisa.recordCount(), 4);
        QCOMPARE(ctl<DataGrid>(w, "DBGrid1")->rowValue(4, "CODIGO").toString(), "00000004");
        if (deletedMeanwhile) {
            // The first station deletes the clip through its own navigator, leaving the catalogue
            // with three clips.
            fx_->clickRow(4);
            QCOMPARE(ctl<QLineEdit>(*fx_->w, "DBEdit1")->text(), QStringLiteral("00000004"));
            ctl<DataNavigator>(*fx_->w, "DBNavigator4")->click(NavButton::Delete);
            QCOMPARE(fx_->clipCount(), 3);
        }

        // b clicks the row it still shows for 00000004.
        b.clickRow(4);
        auto* title = ctl<QLineEdit>(w, "DBEdit6");
        title->selectAll();
        // The title is typed in lower case; the catalogue check below expects NOVO because the box
        // upper-cases.
        QTest::keyClicks(title, "novo");
        QTest::mouseClick(ctl<QPushButton>(w, "btsalvar"), Qt::LeftButton);
        const QString titles =
            QStringLiteral("select group_concat(CODIGO || ' ' || TITULO, ', ') from clips");
        // The title is expected in the catalogue only when the clip still exists.
        if (!deletedMeanwhile)
            QCOMPARE(fx_->catalogue.scalar(titles).toString(),
                     QStringLiteral("00000001 UM, 00000002 DOIS, 00000003 TRES, 00000004 NOVO"));
        auto* navigator = ctl<DataNavigator>(w, "DBNavigator4");
        // When the clip exists, delete in b removes 00000004 and raises no warning.
        navigator->click(NavButton::Delete);
        if (!deletedMeanwhile) {
            QVERIFY(b.station.prompts.asked(ScriptedPrompts::Kind::Warning).isEmpty());
            // The delete reached the clip the editor showed, and no other.
            QCOMPARE(fx_->catalogue.scalar(titles).toString(),
                     QStringLiteral("00000001 UM, 00000002 DOIS, 00000003 TRES"));
            return;
        }
        // When the clip was deleted, the click itself warned once, naming the code.
        const auto told = b.station.prompts.asked(ScriptedPrompts::Kind::Warning);
        QCOMPARE(told.size(), 1);
        QCOMPARE(told[0].text, QStringLiteral("O clipe 00000004 não existe mais no catálogo."));
        // The editor is emptied and made read-only, and the delete, save, file and client buttons
        // are disabled, which is why the save and delete above left the catalogue unchanged.
        QVERIFY(ctl<QLineEdit>(w, "DBEdit1")->text().isEmpty());
        QVERIFY(title->text().isEmpty() && title->isReadOnly());
        QVERIFY(!navigator->button(NavButton::Delete)->isEnabled());
        QVERIFY(!ctl<QPushButton>(w, "btsalvar")->isEnabled());
        QVERIFY(!ctl<QPushButton>(w, "btarquivo")->isEnabled());
        QVERIFY(!ctl<QPushButton>(w, "btcliente")->isEnabled());
        QCOMPARE(fx_->catalogue.scalar(titles).toString(),
                 QStringLiteral("00000001 UM, 00000002 DOIS, 00000003 TRES"));
        // The grid shows the catalogue as it is now.
        QCOMPARE(b.dm().sql_clips_pesquisa.recordCount(), 3);

        // Choosing another clip makes the editor usable again.
        b.clickRow(2);
        QCOMPARE(ctl<QLineEdit>(w, "DBEdit1")->text(), QStringLiteral("00000002"));
        QVERIFY(navigator->button(NavButton::Delete)->isEnabled());
        QVERIFY(ctl<QPushButton>(w, "btarquivo")->isEnabled());
    }

    // A click chooses the clip for the whole window and clears the marks.
    void cellClick() {
        // The insert order makes 00000001 the second row inserted, with ID 2, while it sorts
        // first. The ID check therefore shows that the click reached the clip by its code, not by
        // its row number.
        fx_->catalogue.addClips({{"00000002", "CC", "dois", 0, 0.0, "/st/2.avi"},
                                 {"00000001", "CC", "um", 3, 9.5, "/st/1.avi"}});
        // The status bar is expected to show this INFO text after the click.
        fx_->catalogue.exec("update clips set INFO = 'Formato: avi um' where CODIGO = '00000001'");
        fx_->show();
        TFrmPrincipal& w = *fx_->w;
        for (int pass = 0; pass < 2; ++pass) { // the second on the clip already chosen
            // The marks are set before each click so that their clearing is seen on both passes,
            // including the click on the clip already chosen.
            w.state().g_CueIn = 4;
            w.state().g_CueOut = 8;
            clickRow(1);
            QCOMPARE(fx_->dm().Sql_ClipsCODIGO.asString(), QStringLiteral("00000001"));
            QCOMPARE(fx_->dm().Sql_ClipsID.asInteger(), 2);
            QCOMPARE(ctl<QStatusBar>(w, "StatusBar")->currentMessage(),
                     QStringLiteral("Formato: avi um"));
            QCOMPARE(w.state().g_CurrentFile, QStringLiteral("/st/1.avi"));
            QCOMPARE(w.state().g_CueIn, 0.0);
            QCOMPARE(w.state().g_CueOut, 0.0);
        }
    }

    // Record 2 is 00000001, the real clip with marks 2 and 7.5. Record 4's file is missing, and
    // record 5 is a URL.
    void doubleClick_data() {
        QTest::addColumn<int>("recNo");
        QTest::addColumn<bool>("plays");
        QTest::newRow("file present") << 2 << true;
        QTest::newRow("file missing") << 4 << false;
        QTest::newRow("URL clip") << 5 << false;
    }
    // Only a clip whose file exists takes its stored marks and plays.
    void doubleClick() {
        QFETCH(int, recNo);
        QFETCH(bool, plays);
        // Passing true makes 00000001 a playable video written by ffmpeg.
        showPaintingRows(true);
        TFrmPrincipal& w = *fx_->w;
        fx_->dm().sql_clips_pesquisa.setRecNo(recNo);
        // Called directly rather than through the mouse, so no cell click clears the marks first.
        w.search().DBGrid1DblClick();
        QCOMPARE(w.state().g_CueIn, plays ? 2.0 : 0.0);
        QCOMPARE(w.state().g_CueOut, plays ? 7.5 : 0.0);
        QCOMPARE(ctl<QLabel>(w, "LblStatusPlay")->text(),
                 plays ? QStringLiteral("PLAY") : QStringLiteral("STOP"));
        // When playing, LblParcial shows the span between the marks, 7.5 − 2 = 5.5 seconds;
        // otherwise it shows zero.
        QCOMPARE(ctl<QLabel>(w, "LblParcial")->text(),
                 plays ? QStringLiteral("00:00:05:15") : QStringLiteral("00:00:00:00"));

        // Through the mouse the closing cell click clears the marks again.
        // What the operator's double click sends: press, release, double click, release.
        QWidget* cells = ctl<zj8::DataGrid>(w, "DBGrid1")->viewport();
        QTest::mousePress(cells, Qt::LeftButton, {}, cellCentre(recNo));
        QTest::mouseRelease(cells, Qt::LeftButton, {}, cellCentre(recNo));
        QTest::mouseDClick(cells, Qt::LeftButton, {}, cellCentre(recNo));
        QTest::mouseRelease(cells, Qt::LeftButton, {}, cellCentre(recNo));
        // After the mouse sequence, the editor's clip is the one under the search list's cursor.
        QCOMPARE(fx_->dm().Sql_ClipsID.asLargeInt(), fx_->dm().sql_clips_pesquisaID.asLargeInt());
        QCOMPARE(w.state().g_CueIn, 0.0);
        QCOMPARE(w.state().g_CueOut, 0.0);
        QCOMPARE(ctl<QStatusBar>(w, "StatusBar")->currentMessage(),
                 fx_->dm().sql_clips_pesquisaINFO.asString());
    }

  private:
    // Five rows in code order, see painting_data(); with `media`, the first present file
    // is a real clip.
    void showPaintingRows(bool media = false) {
        const QString present1 = fx_->storage + "/00000001.avi";
        const QString present2 = fx_->storage + "/00000002.avi";
        // Writing one byte makes each file exist, and presence is all the painting needs.
        for (const QString& path : {present1, present2}) {
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("x");
        }
        if (media) {
            // ZJ8_FFMPEG is a string macro naming the program. The command writes a one-second
            // test-pattern video over the first file, and -y lets it overwrite.
            QProcess ffmpeg;
            ffmpeg.start(QStringLiteral(ZJ8_FFMPEG),
                         {"-v", "error", "-y", "-f", "lavfi", "-i", "testsrc=size=320x240:rate=25",
                          "-t", "1", "-c:v", "mpeg2video", present1});
            // ffmpeg gets up to sixty seconds, and a nonzero exit fails the test.
            QVERIFY(ffmpeg.waitForFinished(60000));
            QCOMPARE(ffmpeg.exitCode(), 0);
        }
        // The empty code sorts first, which gives the five records of painting_data. /3.avi is
        // never written, so record 4's file is missing, and record 5 is an ST clip with a URL.
        fx_->catalogue.addClips({{"", "CC", "sem código", 0, 0.0, fx_->storage + "/nada.avi"},
                                 {"00000001", "CC", "um", 2, 7.5, present1},
                                 {"00000002", "CC", "dois", 0, 0.0, present2},
                                 {"00000003", "CC", "tres", 2, 7.5, fx_->storage + "/3.avi"},
                                 {"00000004", "ST", "url", 2, 7.5, "http://127.0.0.1:9/x"}});
        fx_->catalogue.exec("update clips set INFO = 'Formato: avi um' where CODIGO = '00000001'");
        fx_->show();
        // Whether each file is there is learnt off the GUI thread; the missing one tells
        // when the answers are in.
        QTRY_COMPARE_WITH_TIMEOUT(backgroundOf(4), QColor(0x80, 0, 0), 5000);
    }

    // The colour the grid's rule gives a row now.
    QColor backgroundOf(int recNo) {
        // The rule is asked about an unselected cell in column 0, so the result is the row's own
        // colour, with the hit and missing-file cases included.
        QColor text, background;
        ctl<zj8::DataGrid>(*fx_->w, "DBGrid1")->cellColours()({recNo, 0, false}, text, background);
        return background;
    }

    QPoint cellCentre(int recNo) {
        DataGrid* grid = ctl<zj8::DataGrid>(*fx_->w, "DBGrid1");
        // Records count from 1 and model rows from 0, hence recNo - 1; the point is the centre of
        // column 3.
        return grid->visualRect(grid->model()->index(recNo - 1, 3)).center();
    }

    void clickRow(int recNo) {
        // Also checks that the click moved the search list's cursor to that record, so a click
        // that misses fails here.
        fx_->clickRow(recNo);
        QCOMPARE(fx_->dm().sql_clips_pesquisa.recNo(), recNo);
    }

    // Owned by the test object and reset after every test.
    std::unique_ptr<ClipsFixture> fx_;
};

QTEST_MAIN(TestSearch)
#include "tst_search.moc"
