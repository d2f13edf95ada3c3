/*
 * Tests the clip-types dialog TFrmTipo and its colour-text helpers colourFromText and
 * colourToText. The areas covered are the standard type set, the default folder for new types, the
 * default-type check box, choosing colours and folders through scripted prompts, the grid's cell
 * colours, closing, and reporting when the connection is closed. Each test gets a fresh
 * DialogFixture and a QTemporaryDir with a storage subfolder; the dialog is given that directory's
 * path, with a trailing slash, as its executable directory, and the subfolder as its storage
 * directory. Types are inserted and read back by SQL, while the dialog is driven by clicks on its
 * named components.
 */
#include "catalogue/forms/frmtipo.h"

#include "catalogue/forms/coloursquare.h"
#include "catalogue/forms/colourtext.h"
#include "ui/datagrid.h"
#include "ui/datanavigator.h"

#include "tst_frmfixture.h"

#include <QCheckBox>
#include <QDir>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QToolButton>

using namespace zj8;

namespace {

// Name of the stored setting that holds the default type code.
const QString kSetting = QStringLiteral("tipo_padrao");

// One tipos row as plain text, in the column order addType writes and storedTypes reads.
struct TypeRow {
    QString tipo;
    QString folder;
    QString font;
    QString back;
};

} // namespace

class TestFrmTipo : public QObject {
    Q_OBJECT

  private:
    std::optional<DialogFixture> f_;
    // Kept in an optional so every test gets a new, empty directory, which cleanup removes.
    std::optional<QTemporaryDir> program_;
    QPointer<TFrmTipo> dialog_;

    // The trailing slash matters: folderChoice expects the folder prompt to start at exactly this
    // string, and defaultFolder expects it as the folder when storage is missing.
    QString exeDir() const { return program_->path() + QLatin1Char('/'); }
    QString storageDir() const { return program_->path() + QStringLiteral("/storage"); }

    // Values are spliced into the SQL text, so none may contain a single quote; an empty colour
    // text is stored as an empty string.
    void addType(const TypeRow& row)
    {
        f_->catalogue.exec(
            QStringLiteral("insert into tipos (TIPO, DIRETORIO, FONT_COLOR, FONT_BACK_COLOR) "
                           "values ('%1', '%2', '%3', '%4')")
                .arg(row.tipo, row.folder, row.font, row.back));
    }
    // Reads each row with one query per column, ordered by ID and offset by the loop index, so
    // rows come back in ID order.
    QList<TypeRow> storedTypes()
    {
        QList<TypeRow> rows;
        const int count =
            f_->catalogue.scalar(QStringLiteral("select count(*) from tipos")).toInt();
        for (int i = 0; i < count; ++i) {
            const auto column = [&](const char* name) {
                return f_->catalogue
                    .scalar(QStringLiteral("select %1 from tipos order by ID limit 1 offset %2")
                                .arg(QLatin1String(name))
                                .arg(i))
                    .toString();
            };
            rows.append({column("TIPO"), column("DIRETORIO"), column("FONT_COLOR"),
                         column("FONT_BACK_COLOR")});
        }
        return rows;
    }
    void openDialog(bool withStorage = true)
    {
        // The third argument passes the executable directory and storage folder the dialog uses
        // for default folders and the folder prompt's start.
        dialog_ =
            new TFrmTipo(f_->dm, f_->prompts, {exeDir(), withStorage ? storageDir() : QString()});
        dialog_->show();
        QVERIFY(QTest::qWaitForWindowExposed(dialog_));
    }
    template <typename T> T* part(const char* name) { return component<T>(dialog_, name); }
    void click(const char* name) { QTest::mouseClick(part<QAbstractButton>(name), Qt::LeftButton); }
    void navigate(const char* button)
    {
        auto* navigator = part<DataNavigator>("DBNavigator1");
        QTest::mouseClick(navigator->findChild<QToolButton*>(QLatin1String(button)),
                          Qt::LeftButton);
    }
    // The colour a ColourSquare preview is currently showing.
    QColor square(const char* name) { return part<ColourSquare>(name)->colour(); }
    // The colours the grid draws a cell of row `recNo` in, starting from sentinels that
    // stand for the grid's own.
    std::pair<QColor, QColor> cellColours(int recNo, int column)
    {
        QColor text(1, 2, 3), back(4, 5, 6);
        auto* grid = part<DataGrid>("DBGrid1");
        // Calls the grid's colour callback directly for one cell. A sentinel that survives means
        // the grid keeps its own colour for that part of the cell.
        grid->cellColours()({recNo, column, false}, text, back);
        return {text, back};
    }

  private slots:
    void init()
    {
        f_.emplace();
        program_.emplace();
        // The storage folder exists by default; defaultFolder removes it for the rows that need it
        // missing.
        QVERIFY(QDir().mkpath(storageDir()));
    }
    void cleanup()
    {
        // The dialog is deleted before the directory and fixture it was built over.
        delete dialog_.data();
        program_.reset();
        f_.reset();
    }

    // Each named colour must read to its RGB value and be written back under the same name. Names
    // are read case-insensitively but written in their listed case. The $ form holds blue, green,
    // red after the $, so "$00563412" reads as red 0x12, green 0x34, blue 0x56.
    void colourTexts_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("readable");
        QTest::addColumn<QColor>("colour");
        QTest::addColumn<QString>("written"); // the text written back for that colour

        const struct {
            const char* name;
            QRgb rgb;
        } names[] = {
            {"clBlack", 0x000000},   {"clMaroon", 0x800000}, {"clGreen", 0x008000},
            {"clOlive", 0x808000},   {"clNavy", 0x000080},   {"clPurple", 0x800080},
            {"clTeal", 0x008080},    {"clGray", 0x808080},   {"clSilver", 0xC0C0C0},
            {"clMedGray", 0xA0A0A4}, {"clRed", 0xFF0000},    {"clLime", 0x00FF00},
            {"clYellow", 0xFFFF00},  {"clBlue", 0x0000FF},   {"clFuchsia", 0xFF00FF},
            {"clAqua", 0x00FFFF},    {"clWhite", 0xFFFFFF},  {"clMoneyGreen", 0xC0DCC0},
            {"clSkyBlue", 0xA6CAF0}, {"clCream", 0xFFFBF0},
        };
        for (const auto& n : names)
            QTest::newRow(n.name) << QString::fromLatin1(n.name) << true << QColor(n.rgb)
                                  << QString::fromLatin1(n.name);

        QTest::newRow("lower case name") << "clfuchsia" << true << QColor(0xFF00FF) << "clFuchsia";
        QTest::newRow("upper case name")
            << "CLMONEYGREEN" << true << QColor(0xC0DCC0) << "clMoneyGreen";
        QTest::newRow("$ form, blue green red")
            << "$00563412" << true << QColor(0x12, 0x34, 0x56) << "$00563412";
        QTest::newRow("$ form, lower case digits")
            << "$00c0ffee" << true << QColor(0xEE, 0xFF, 0xC0) << "$00C0FFEE";
        QTest::newRow("$ form of a named colour")
            << "$000000FF" << true << QColor(Qt::red) << "clRed";
        QTest::newRow("$ form, few digits") << "$FF0000" << true << QColor(Qt::blue) << "clBlue";
        // 1193046 is 0x123456, read in the same byte order as the $ form, so red 0x56 and blue
        // 0x12. It is written back as "$00123456", with eight upper-case hex digits, because no
        // name matches.
        QTest::newRow("decimal") << "1193046" << true << QColor(0x56, 0x34, 0x12) << "$00123456";
        QTest::newRow("decimal of a named colour")
            << "16777215" << true << QColor(Qt::white) << "clWhite";
        QTest::newRow("decimal zero") << "0" << true << QColor(Qt::black) << "clBlack";

        // Expected to be unreadable: an empty text, unknown names, a $ with no digits or non-hex
        // digits, a non-zero top byte, decimals above 16777215, signs, trailing letters, leading
        // spaces and a number too long to fit.
        for (const char* bad : {"", "banana", "clRedd", "$", "$GG", "$01000000", "16777216", "-1",
                                "+5", "12a", " clRed", "$ 0000FF", "99999999999999999999999"})
            QTest::newRow(qPrintable(QStringLiteral("unreadable '%1'").arg(QLatin1String(bad))))
                << QString::fromLatin1(bad) << false << QColor() << QString();
    }
    void colourTexts()
    {
        QFETCH(QString, text);
        QFETCH(bool, readable);
        QFETCH(QColor, colour);
        QFETCH(QString, written);

        // Checks the full round trip: text to colour, colour to text, and that text read again to
        // the same RGB.
        const std::optional<QColor> read = colourFromText(text);
        QCOMPARE(read.has_value(), readable);
        if (!readable)
            return;
        QCOMPARE(read->rgb(), colour.rgb());
        QCOMPARE(colourToText(*read), written);
        QCOMPARE(colourFromText(written)->rgb(), colour.rgb());
    }

    // The test expects SpeedButton7 to replace every existing type with six standard ones, in this
    // order, without prompting. Each gets the storage folder and colour texts in the mixed case
    // listed. The dataset is left browsing record 1, showing CH in black on yellow.
    void standardTypesReplaceTheOperatorsTypes()
    {
        addType({"XX", "/op/xx", "clred", "clblue"});
        addType({"CH", "/op/ch", "", ""});
        f_->store(kSetting, QStringLiteral("XX"));
        f_->openCatalogue();
        openDialog();

        click("SpeedButton7");

        QCOMPARE(f_->prompts.asked().size(), 0);
        const QList<TypeRow> expected{
            {"CH", storageDir(), "clblack", "clyellow"},
            {"CP", storageDir(), "clyellow", "clred"},
            {"PT", storageDir(), "clblack", "cllime"},
            {"VH", storageDir(), "clwhite", "clblue"},
            {"CC", storageDir(), "clblack", "clFuchsia"},
            {"ST", storageDir(), "clblack", "clgreen"},
        };
        const QList<TypeRow> stored = storedTypes();
        QCOMPARE(stored.size(), expected.size());
        for (int i = 0; i < stored.size(); ++i) {
            QCOMPARE(stored[i].tipo, expected[i].tipo);
            QCOMPARE(stored[i].folder, expected[i].folder);
            QCOMPARE(stored[i].font, expected[i].font);
            QCOMPARE(stored[i].back, expected[i].back);
        }
        QCOMPARE(f_->dm.sql_tipos.state(), DatasetState::Browse);
        QCOMPARE(f_->dm.sql_tipos.recNo(), 1);
        // Rows stay where they were appended until the list is read again.
        QCOMPARE(part<QLineEdit>("DBEdit1")->text(), QStringLiteral("CH"));
        QCOMPARE(square("ShapeColor"), QColor(Qt::black));
        QCOMPARE(square("ShapeBackground"), QColor(Qt::yellow));
    }

    // New types, whether added by the navigator or by the standard set, are expected to get the
    // storage folder when it exists, and the executable directory otherwise.
    void defaultFolder_data()
    {
        QTest::addColumn<bool>("storageExists");
        QTest::addColumn<bool>("standardTypes"); // else a new type from the navigator
        QTest::newRow("new type, storage folder") << true << false;
        QTest::newRow("new type, no storage folder") << false << false;
        QTest::newRow("standard types, storage folder") << true << true;
        QTest::newRow("standard types, no storage folder") << false << true;
    }
    void defaultFolder()
    {
        QFETCH(bool, storageExists);
        QFETCH(bool, standardTypes);
        if (!storageExists)
            QVERIFY(QDir(storageDir()).removeRecursively());
        addType({"CH", "/op/ch", "", ""});
        f_->openCatalogue();
        openDialog();
        const QString expected = storageExists ? storageDir() : exeDir();

        if (standardTypes) {
            click("SpeedButton7");
            for (const TypeRow& row : storedTypes())
                QCOMPARE(row.folder, expected);
        } else {
            navigate("insert");
            QCOMPARE(part<QLineEdit>("DBEdit2")->text(), expected);
            // Typed in lower case; the posted code is expected in upper case, "NV".
            QTest::keyClicks(part<QLineEdit>("DBEdit1"), QStringLiteral("nv"));
            navigate("post");
            QCOMPARE(storedTypes().last().tipo, QStringLiteral("NV"));
            QCOMPARE(storedTypes().last().folder, expected);
        }
    }

    // The box is ticked when the current code equals the stored default. With nothing stored, only
    // the empty code of a new row matches, so CH is unticked.
    void defaultTypeBox()
    {
        addType({"CH", "/op/ch", "", ""});
        addType({"CP", "/op/cp", "", ""});
        f_->openCatalogue();
        openDialog();
        auto* box = part<QCheckBox>("Chk_Tipo");
        QVERIFY(!box->isChecked()); // nothing stored, code CH

        navigate("insert"); // the new row's code is still empty, as is the unset default
        QVERIFY(box->isChecked());
        navigate("cancel");
        QVERIFY(!box->isChecked());

        QVERIFY(f_->dm.sql_tipos.locate(QStringLiteral("TIPO"), QStringLiteral("CP")));
        QTest::mouseClick(box, Qt::LeftButton);
        QCOMPARE(f_->setting(kSetting), QStringLiteral("CP"));
        QTest::mouseClick(box, Qt::LeftButton); // unticking stores nothing
        QCOMPARE(f_->setting(kSetting), QStringLiteral("CP"));
        // Moving to the first record and back to CP shows the box is worked out again on each
        // navigation.
        f_->dm.sql_tipos.first();
        QVERIFY(!box->isChecked());
        QVERIFY(f_->dm.sql_tipos.locate(QStringLiteral("TIPO"), QStringLiteral("CP")));
        QVERIFY(box->isChecked());
    }

    // After the chosen colour is written, the rows expect the other column rewritten in its listed
    // case (clyellow becomes clYellow), and an empty one filled with clGray. A text that can't be
    // read is kept as it was, and cancelling writes nothing at all.
    void colourChoice_data()
    {
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("font");
        QTest::addColumn<QString>("back");
        QTest::addColumn<QColor>("chosen"); // invalid: the operator cancels
        QTest::addColumn<QString>("storedFont");
        QTest::addColumn<QString>("storedBack");

        QTest::newRow("Cor Fonte, no colours") << "ButtonColor"
                                               << ""
                                               << "" << QColor(Qt::red) << "clRed"
                                               << "clGray";
        QTest::newRow("Fundo Grid, no colours") << "ButtonBackground"
                                                << ""
                                                << "" << QColor(0x12, 0x34, 0x56) << "clGray"
                                                << "$00563412";
        QTest::newRow("Cor Fonte, both set") << "ButtonColor"
                                             << "clblack"
                                             << "clyellow" << QColor(Qt::white) << "clWhite"
                                             << "clYellow";
        QTest::newRow("Fundo Grid, $ form kept") << "ButtonBackground"
                                                 << "$00563412"
                                                 << "clred" << QColor(Qt::black) << "$00563412"
                                                 << "clBlack";
        QTest::newRow("Cor Fonte, cancelled") << "ButtonColor"
                                              << "clblack"
                                              << "" << QColor() << "clblack"
                                              << "";
        QTest::newRow("Cor Fonte, unreadable background kept")
            << "ButtonColor"
            << ""
            << "banana" << QColor(Qt::red) << "clRed"
            << "banana";
    }
    void colourChoice()
    {
        QFETCH(QString, button);
        QFETCH(QString, font);
        QFETCH(QString, back);
        QFETCH(QColor, chosen);
        QFETCH(QString, storedFont);
        QFETCH(QString, storedBack);
        addType({"CH", "/op/ch", font, back});
        f_->openCatalogue();
        openDialog();
        // Queues the prompt's reply before the click; nullopt makes the prompt report a cancel.
        f_->prompts.chooseColour(chosen.isValid() ? std::optional<QColor>(chosen) : std::nullopt);

        click(qPrintable(button));

        QCOMPARE(f_->prompts.asked(ScriptedPrompts::Kind::Colour).size(), 1);
        QCOMPARE(f_->prompts.asked(ScriptedPrompts::Kind::Inform).size(), 0);
        QCOMPARE(f_->dm.sql_tipos.state(), DatasetState::Browse);
        const TypeRow stored = storedTypes().value(0);
        QCOMPARE(stored.font, storedFont);
        QCOMPARE(stored.back, storedBack);
        // ButtonColor maps to ShapeColor and ButtonBackground to ShapeBackground. After a cancel,
        // the square still shows the font's colour, or mid grey (0x80 in each channel) when that
        // can't be read.
        const QString square =
            QString(button).replace(QStringLiteral("Button"), QStringLiteral("Shape"));
        QCOMPARE(this->square(qPrintable(square)),
                 chosen.isValid() ? chosen
                                  : colourFromText(font).value_or(QColor(0x80, 0x80, 0x80)));
    }

    // SpeedButton1 is expected to clear both colour texts and post them. Both squares then show
    // mid grey and the grid's own colours.
    void defaultColours()
    {
        addType({"CH", "/op/ch", "clblack", "clyellow"});
        f_->openCatalogue();
        openDialog();
        QCOMPARE(square("ShapeBackground"), QColor(Qt::yellow));
        QCOMPARE(cellColours(1, 0).second, QColor(Qt::yellow));

        click("SpeedButton1");

        QCOMPARE(f_->dm.sql_tipos.state(), DatasetState::Browse);
        QCOMPARE(storedTypes().value(0).font, QString());
        QCOMPARE(storedTypes().value(0).back, QString());
        QCOMPARE(square("ShapeColor"), QColor(0x80, 0x80, 0x80));
        QCOMPARE(square("ShapeBackground"), QColor(0x80, 0x80, 0x80));
        QCOMPARE(cellColours(1, 0), std::make_pair(QColor(1, 2, 3), QColor(4, 5, 6)));
    }

    // Text and background in column 0 are decided separately, and each one that can't be read
    // leaves the grid's own. "65280" is 0x00FF00 and reads as green. "$FF00000F" has a non-zero
    // top byte and can't be read.
    void gridColours_data()
    {
        QTest::addColumn<QString>("font");
        QTest::addColumn<QString>("back");
        QTest::addColumn<QColor>("text"); // invalid: the grid's own
        QTest::addColumn<QColor>("background");

        QTest::newRow("both") << "clwhite"
                              << "clblue" << QColor(Qt::white) << QColor(Qt::blue);
        QTest::newRow("text only") << "$000000FF"
                                   << "" << QColor(Qt::red) << QColor();
        QTest::newRow("background only") << ""
                                         << "65280" << QColor() << QColor(Qt::green);
        QTest::newRow("unreadable text") << "banana"
                                         << "clyellow" << QColor() << QColor(Qt::yellow);
        QTest::newRow("both unreadable") << "clDefault"
                                         << "$FF00000F" << QColor() << QColor();
    }
    void gridColours()
    {
        QFETCH(QString, font);
        QFETCH(QString, back);
        QFETCH(QColor, text);
        QFETCH(QColor, background);
        addType({"CH", "/op/ch", font, back});
        f_->openCatalogue();
        openDialog();

        const auto [cellText, cellBack] = cellColours(1, 0);
        QCOMPARE(cellText, text.isValid() ? text : QColor(1, 2, 3));
        QCOMPARE(cellBack, background.isValid() ? background : QColor(4, 5, 6));
        // The folder column keeps the grid's own colours.
        QCOMPARE(cellColours(1, 1), std::make_pair(QColor(1, 2, 3), QColor(4, 5, 6)));
        QCOMPARE(f_->prompts.asked().size(), 0);
    }

    // Paints the real grid. AA, whose colours can't be read, is first and current, so its pixel is
    // the palette's highlight; CH's pixel is its yellow background. Samples are taken 2 pixels
    // into column 0, at the vertical middle of each row.
    void unreadableColoursPaintInTheGridsOwnColours()
    {
        addType({"AA", "/op/aa", "banana", "laranja"});
        addType({"CH", "/op/ch", "clblack", "clyellow"});
        f_->openCatalogue();
        openDialog();
        auto* grid = part<DataGrid>("DBGrid1");
        const QPalette palette = grid->palette();

        const QImage image = grid->viewport()->grab().toImage();
        const int row0 = grid->rowViewportPosition(0) + grid->rowHeight(0) / 2;
        const int row1 = grid->rowViewportPosition(1) + grid->rowHeight(1) / 2;
        const int x = grid->columnViewportPosition(0) + 2;
        // Row 1 is the current, selected row; row 2 is drawn in the colours of its type.
        QCOMPARE(image.pixelColor(x, row0), palette.color(QPalette::Highlight));
        QCOMPARE(image.pixelColor(x, row1), QColor(Qt::yellow));
        // The squares show the current AA row, whose colours can't be read, so both show mid grey.
        QCOMPARE(square("ShapeColor"), QColor(0x80, 0x80, 0x80));
        QCOMPARE(square("ShapeBackground"), QColor(0x80, 0x80, 0x80));
        QCOMPARE(f_->prompts.asked().size(), 0);
    }

    // One trailing separator is expected to be removed, except for the bare root "/"; so "D:/"
    // becomes "D:". Cancelling leaves the old folder.
    void folderChoice_data()
    {
        QTest::addColumn<QString>("chosen"); // empty: the operator cancels
        QTest::addColumn<QString>("stored");
        QTest::newRow("folder") << "/srv/video"
                                << "/srv/video";
        QTest::newRow("trailing separator") << "/media/disco/"
                                            << "/media/disco";
        QTest::newRow("only one separator removed") << "/media/disco//"
                                                    << "/media/disco/";
        QTest::newRow("file system root") << "/"
                                          << "/";
        QTest::newRow("drive root") << "D:/"
                                    << "D:";
        QTest::newRow("cancelled") << ""
                                   << "/op/ch";
    }
    void folderChoice()
    {
        QFETCH(QString, chosen);
        QFETCH(QString, stored);
        addType({"CH", "/op/ch", "", ""});
        f_->openCatalogue();
        openDialog();
        // An empty row value queues nullopt, which makes the folder prompt report a cancel.
        f_->prompts.choosePath(chosen.isEmpty() ? std::nullopt : std::optional<QString>(chosen));

        click("SpeedButton6");

        const auto asked = f_->prompts.asked(ScriptedPrompts::Kind::Folder);
        QCOMPARE(asked.size(), 1);
        QCOMPARE(asked[0].startDir, exeDir());
        QCOMPARE(part<QLineEdit>("DBEdit2")->text(), stored);
        // A chosen folder puts the dataset into edit mode, and stays unposted until the
        // navigator's post.
        QCOMPARE(f_->dm.sql_tipos.isEditing(), !chosen.isEmpty());
        QCOMPARE(storedTypes().value(0).folder, QStringLiteral("/op/ch")); // not posted yet
        navigate("post");
        QCOMPARE(storedTypes().value(0).folder, stored);
    }

    // Escape is expected to leave this dialog open; only closing it shuts it, after which it
    // deletes itself.
    void closesByTheCloseBoxOnly()
    {
        f_->openCatalogue();
        openDialog();
        QTest::keyClick(dialog_, Qt::Key_Escape);
        QVERIFY(dialog_->isVisible());
        dialog_->close();
        QTRY_VERIFY(dialog_.isNull());
    }

    // With the connection closed, clearing colours and replacing types are each expected to report
    // through one Inform prompt, leaving the single stored type in place.
    void closedCatalogueIsReported()
    {
        addType({"CH", "/op/ch", "", ""});
        f_->openCatalogue();
        openDialog();
        f_->dm.FDConnection1.close();

        click("SpeedButton1");
        click("SpeedButton7");

        QCOMPARE(f_->prompts.asked(ScriptedPrompts::Kind::Inform).size(), 2);
        QCOMPARE(storedTypes().size(), 1);
    }
};

// QTEST_MAIN builds the application and runs the slots; the moc include is needed for the Q_OBJECT
// class declared here.
QTEST_MAIN(TestFrmTipo)
#include "tst_frmtipo.moc"
