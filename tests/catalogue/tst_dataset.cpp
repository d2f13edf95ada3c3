/*
 * Exercises the Dataset cursor over a clips table in a throwaway catalogue. It covers navigation,
 * locate, editing with its before and after handlers, client-side filters, bookmarks, refresh,
 * calculated fields, DataSource signals, and the paged, background loading of long lists. Before
 * each test function or data row, init builds a fresh CatalogueFixture and a Connection opened on
 * its parameters. openClips then builds a Dataset over every clip. Tests seed rows through the
 * fixture, drive the dataset, and then query the fixture directly, so a change that only looks
 * right inside the cursor still fails.
 */
#include "dataset/connection.h"
#include "dataset/dataset.h"

#include "cataloguefixture.h"

#include <QSignalSpy>
#include <QThreadPool>
#include <QtTest>

#include <functional>
#include <memory>
#include <optional>

using namespace zj8;

// Qt test object whose private slots are run by QTest in declaration order, with init and cleanup
// wrapped around each test function and each data row.
class TestDataset : public QObject {
    Q_OBJECT

private:
    // An optional so that init can build a new catalogue for every test and cleanup can drop it
    // only after the dataset and connection on it are gone.
    std::optional<CatalogueFixture> fixture_;
    std::unique_ptr<Connection> connection_;
    std::unique_ptr<Dataset> clips_;

    // Replaces any earlier dataset with one named clipsq over all clips, passing the order clause
    // as the second part of sql(), and opens it. Passing "order by id" changes which row each
    // record number holds.
    Dataset& openClips(const QString& order = QStringLiteral("order by codigo"))
    {
        clips_ = std::make_unique<Dataset>(*connection_, QStringLiteral("clipsq"));
        clips_->sql() = {QStringLiteral("select * from clips"), order};
        clips_->open();
        return *clips_;
    }
    // Reads CODIGO of the current row as text; most assertions identify a row by this code.
    QString code(Dataset& d) { return d.fieldByName(QStringLiteral("CODIGO")).asString(); }

private slots:
    // Every test starts on an empty catalogue with an open connection named "c"; openClips needs
    // this connection to exist.
    void init()
    {
        fixture_.emplace();
        connection_ = std::make_unique<Connection>(QStringLiteral("c"));
        connection_->setParams(fixture_->params());
        connection_->open();
    }
    // Tears down in reverse order of building, so the dataset is destroyed before the connection
    // it was opened on, and the connection before the catalogue file.
    void cleanup()
    {
        clips_.reset();
        connection_.reset();
        fixture_.reset();
    }

    // addNumberedClips inserts the codes in descending order, so ID 1 belongs to 00000003, and
    // "order by codigo" puts that row last. bof is already true on the first row right after open;
    // next on the last row sets eof without moving, and prior on the first row sets bof without
    // moving.
    void navigatesInQueryOrder()
    {
        fixture_->addNumberedClips(3); // inserted 3, 2, 1
        Dataset& d = openClips();
        QCOMPARE(d.recordCount(), 3);
        QCOMPARE(d.recNo(), 1);
        QVERIFY(d.bof());
        QVERIFY(!d.eof());
        QCOMPARE(code(d), QStringLiteral("00000001"));
        d.next();
        d.next();
        QCOMPARE(code(d), QStringLiteral("00000003"));
        QVERIFY(!d.eof());
        d.next(); // past the end: stays on the last row
        QVERIFY(d.eof());
        QCOMPARE(d.recNo(), 3);
        d.prior();
        QCOMPARE(d.recNo(), 2);
        QVERIFY(!d.eof());
        d.first();
        d.prior();
        QVERIFY(d.bof());
        QCOMPARE(d.recNo(), 1);
        d.last();
        QVERIFY(d.eof());
        QCOMPARE(d.fieldByName(QStringLiteral("ID")).asInteger(), 1); // the first inserted
        d.setRecNo(2);
        QCOMPARE(code(d), QStringLiteral("00000002"));
    }

    // An open dataset with no rows reports record number 0, reads integer fields as 0 and text
    // fields as a null QString, and refuses remove with a DatabaseError.
    void emptyDatasetReadsNullsAndCannotDelete()
    {
        Dataset& d = openClips();
        QVERIFY(d.isEmpty());
        QVERIFY(d.bof() && d.eof());
        QCOMPARE(d.recNo(), 0);
        QCOMPARE(d.fieldByName(QStringLiteral("ID")).asInteger(), 0);
        QCOMPARE(d.fieldByName(QStringLiteral("CODIGO")).asString(), QString());
        d.last();
        QVERIFY(d.eof());
        QVERIFY_THROWS_EXCEPTION(DatabaseError, d.remove());
    }

    // The rows in code order are 1 ABERTURA, 2 ENCERRAMENTO, 3 INTERVALO, 4 AÇÃO, 5 "50% OFF" and
    // 6 AB. locate starts on row 6, so an expected record number of 0 means the cursor must stay
    // there.
    void locate_data()
    {
        QTest::addColumn<QString>("field");
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<int>("options");
        QTest::addColumn<int>("recNo"); // 0: not found
        // Option flags travel through the data table as plain ints and are turned back into
        // LocateOptions in locate.
        const int ci = int(LocateOption::CaseInsensitive);
        const int partial = int(LocateOption::PartialKey);
        QTest::newRow("exact code") << "codigo" << QVariant("00000020") << 0 << 3;
        // Without PartialKey, the whole value must match, so a prefix of 00000020 misses.
        QTest::newRow("exact is whole text") << "codigo" << QVariant("0000002") << 0 << 0;
        QTest::newRow("exact is case-sensitive") << "titulo" << QVariant("abertura") << 0 << 0;
        QTest::newRow("case-insensitive") << "titulo" << QVariant("abertura") << ci << 1;
        // The prefix matches both 00000020 (row 3) and 00000021 (row 4); the first in list order
        // wins.
        QTest::newRow("partial, first in list order") << "codigo" << QVariant("0000002") << (ci | partial) << 3;
        QTest::newRow("partial keeps case") << "titulo" << QVariant("Encer") << partial << 0;
        // Lower-case accented letters match the upper-case accented title only with
        // CaseInsensitive set.
        QTest::newRow("accents fold") << "titulo" << QVariant("ação") << ci << 4;
        // With PartialKey, the percent sign is matched literally, so only "50% OFF" matches.
        QTest::newRow("percent is no wildcard") << "titulo" << QVariant("50%") << (ci | partial) << 5;
        // If underscore were a wildcard, "A_" would match AB or ABERTURA; it must find nothing.
        QTest::newRow("underscore is no wildcard") << "titulo" << QVariant("A_") << (ci | partial) << 0;
        QTest::newRow("id") << "id" << QVariant(qint64(2)) << 0 << 2;
        // Field names match regardless of case, and the text "2" is compared as the integer ID 2.
        QTest::newRow("id as text") << "ID" << QVariant("2") << 0 << 2;
        // 12.25 is the CUE_OUT of INTERVALO, row 3.
        QTest::newRow("double") << "cue_out" << QVariant(12.25) << 0 << 3;
        QTest::newRow("unknown id") << "id" << QVariant(99) << 0 << 0;
    }
    void locate()
    {
        QFETCH(QString, field);
        QFETCH(QVariant, value);
        QFETCH(int, options);
        QFETCH(int, recNo);
        // Each entry is code, type, title and optionally CUE_IN and CUE_OUT; the "double" row
        // depends on INTERVALO's CUE_OUT of 12.25.
        fixture_->addClips({{"00000010", "CH", "ABERTURA"},
                            {"00000011", "CH", "ENCERRAMENTO"},
                            {"00000020", "CP", "INTERVALO", 0, 12.25},
                            {"00000021", "CP", "AÇÃO"},
                            {"00000030", "CH", "50% OFF"},
                            {"00000031", "CH", "AB"}});
        Dataset& d = openClips();
        d.setRecNo(6);
        const bool found = d.locate(field, value, LocateOptions(options));
        QCOMPARE(found, recNo != 0);
        QCOMPARE(d.recNo(), recNo != 0 ? recNo : 6); // a miss leaves the cursor
    }

    // locate searches only the rows the dataset holds. Rows hidden by the active filter are not
    // found, and neither are rows inserted in the catalogue after open.
    void locateSeesOnlyRowsTheDatasetHolds()
    {
        fixture_->addClips({{"00000001", "CH", "A"}, {"00000002", "CP", "B"}});
        Dataset& d = openClips();
        d.setFilter(QStringLiteral("tipo='CH'"));
        d.setFiltered(true);
        QVERIFY(!d.locate(QStringLiteral("codigo"), QStringLiteral("00000002")));
        // A row added outside the dataset after it opened is not among its rows either.
        fixture_->addClips({{"00000003", "CH", "C"}});
        QVERIFY(!d.locate(QStringLiteral("codigo"), QStringLiteral("00000003")));
    }

    // Editing the second row must leave the cursor on record 2. The stored title must change for
    // that code only; a count of exactly one NOVO shows that no other row was written.
    void editKeepsPositionAndWritesTheRowById()
    {
        fixture_->addNumberedClips(3);
        Dataset& d = openClips();
        d.setRecNo(2);
        d.edit();
        QCOMPARE(d.state(), DatasetState::Edit);
        d.fieldByName(QStringLiteral("TITULO")).setAsString(QStringLiteral("NOVO"));
        d.post();
        QCOMPARE(d.state(), DatasetState::Browse);
        QCOMPARE(d.recNo(), 2);
        QCOMPARE(d.fieldByName(QStringLiteral("TITULO")).asString(), QStringLiteral("NOVO"));
        QCOMPARE(fixture_->scalar(QStringLiteral("select TITULO from clips where CODIGO='00000002'")).toString(),
                 QStringLiteral("NOVO"));
        QCOMPARE(fixture_->scalar(QStringLiteral("select count(*) from clips where TITULO='NOVO'")).toInt(), 1);
    }

    // cancel of an edit restores the title read at open. cancel of an append drops the pending
    // row, returns to record 2 and leaves no new row in the catalogue.
    void cancelRestores()
    {
        fixture_->addNumberedClips(2);
        Dataset& d = openClips();
        d.edit();
        d.fieldByName(QStringLiteral("TITULO")).setAsString(QStringLiteral("X"));
        d.cancel();
        QCOMPARE(d.fieldByName(QStringLiteral("TITULO")).asString(), QStringLiteral("CLIPE 1"));
        d.setRecNo(2);
        d.append();
        d.fieldByName(QStringLiteral("CODIGO")).setAsString(QStringLiteral("9"));
        d.cancel();
        QCOMPARE(d.recNo(), 2);
        QCOMPARE(d.recordCount(), 2);
        QCOMPARE(fixture_->scalar(QStringLiteral("select count(*) from clips")).toInt(), 2);
    }

    // Moving with an unposted edit posts it first, so the state goes back to Browse and the
    // catalogue already holds the new title.
    void movingPostsPendingChanges()
    {
        fixture_->addNumberedClips(2);
        Dataset& d = openClips();
        d.edit();
        d.fieldByName(QStringLiteral("TITULO")).setAsString(QStringLiteral("MUDOU"));
        d.next();
        QCOMPARE(d.state(), DatasetState::Browse);
        QCOMPARE(fixture_->scalar(QStringLiteral("select TITULO from clips where CODIGO='00000001'")).toString(),
                 QStringLiteral("MUDOU"));
    }

    // CUE_IN stores whole numbers. setAsCurrency rounds halves to the even neighbour, and the
    // stored value is what the tests compare.
    void cueInKeepsWholeSeconds_data()
    {
        QTest::addColumn<double>("written");
        QTest::addColumn<qint64>("stored");
        QTest::newRow("half to even, down") << 6.5 << qint64(6);
        QTest::newRow("half to even, up") << 7.5 << qint64(8);
        QTest::newRow("below half") << 10.4999 << qint64(10);
        QTest::newRow("currency rounds first") << 10.49996 << qint64(10); // 10.5000 -> 10
        QTest::newRow("above half") << 3.51 << qint64(4);
        // -2.5 goes to -2, the even neighbour, not away from zero to -3.
        QTest::newRow("negative") << -2.5 << qint64(-2);
    }
    // The same value is written to CUE_IN as currency and to CUE_OUT as float, so one run shows
    // the rounding on one column and its absence on the other.
    void cueInKeepsWholeSeconds()
    {
        QFETCH(double, written);
        QFETCH(qint64, stored);
        fixture_->addNumberedClips(1);
        Dataset& d = openClips();
        d.edit();
        d.fieldByName(QStringLiteral("CUE_IN")).setAsCurrency(written);
        d.fieldByName(QStringLiteral("CUE_OUT")).setAsFloat(written);
        d.post();
        const QVariant raw = fixture_->scalar(QStringLiteral("select CUE_IN from clips"));
        QCOMPARE(raw.toLongLong(), stored);
        // The column must come back from the catalogue as a 64-bit integer, not as a real or as
        // text.
        QCOMPARE(raw.typeId(), QMetaType::LongLong);
        QCOMPARE(d.fieldByName(QStringLiteral("CUE_IN")).asCurrency(), double(stored));
        QCOMPARE(d.fieldByName(QStringLiteral("CUE_OUT")).asFloat(), written); // keeps the fraction
    }

    // After deleting ID 2, the next insert must receive ID 3, showing that IDs come from the
    // database and are not recomputed from the rows present.
    void appendTakesItsIdFromTheDatabase()
    {
        fixture_->addNumberedClips(2);
        fixture_->exec(QStringLiteral("delete from clips where ID=2")); // ids are not reused
        Dataset& d = openClips();
        d.append();
        QCOMPARE(d.state(), DatasetState::Insert);
        d.fieldByName(QStringLiteral("CODIGO")).setAsString(QStringLiteral("00000000"));
        d.post();
        QCOMPARE(d.fieldByName(QStringLiteral("ID")).asInteger(), 3);
        QCOMPARE(d.recNo(), 2); // appended rows stand at the end until reopened
        QCOMPARE(d.recordCount(), 2);
        d.close();
        d.open();
        // Once reopened, "order by codigo" places 00000000 first.
        QCOMPARE(code(d), QStringLiteral("00000000"));

        d.setRecNo(2);
        d.insert(); // before the current row; nothing set: a row of defaults
        d.post();
        QCOMPARE(d.recNo(), 2);
        // IDs keep rising: 3 was taken by the append, so the inserted row gets 4.
        QCOMPARE(d.fieldByName(QStringLiteral("ID")).asInteger(), 4);
        QVERIFY(d.fieldByName(QStringLiteral("CODIGO")).isNull());
    }

    // edit on a dataset with no rows turns into an insert and does not run beforeEdit.
    void editOnEmptyDatasetInserts()
    {
        Dataset& d = openClips();
        bool beforeEditRan = false;
        d.beforeEdit = [&](Dataset&) { beforeEditRan = true; };
        d.edit();
        QCOMPARE(d.state(), DatasetState::Insert);
        QVERIFY(!beforeEditRan);
    }

    // Each value must make setValue throw. The titles and codes are one character over their
    // widths, the texts are not numbers, and ID cannot be written at all.
    void refusesBadValues_data()
    {
        QTest::addColumn<QString>("field");
        QTest::addColumn<QVariant>("value");
        QTest::newRow("title over 50") << "TITULO" << QVariant(QString(51, QLatin1Char('x')));
        QTest::newRow("code over 25") << "CODIGO" << QVariant(QString(26, QLatin1Char('1')));
        QTest::newRow("letters in a double") << "CUE_OUT" << QVariant("abc");
        QTest::newRow("letters in a decimal") << "CUE_IN" << QVariant("1x");
        QTest::newRow("the key") << "ID" << QVariant(5);
    }
    void refusesBadValues()
    {
        QFETCH(QString, field);
        QFETCH(QVariant, value);
        fixture_->addNumberedClips(1);
        Dataset& d = openClips();
        const QVariant before = d.fieldByName(field).value();
        d.edit();
        // The failed write must leave the field as it was, so post after it stores nothing new and
        // the value read before edit still holds.
        QVERIFY_THROWS_EXCEPTION(DatabaseError, d.fieldByName(field).setValue(value));
        d.post();
        QCOMPARE(d.fieldByName(field).value(), before);
    }

    // Field writes in Browse state throw instead of starting an edit.
    void writesNeedEditState()
    {
        fixture_->addNumberedClips(1);
        Dataset& d = openClips();
        QVERIFY_THROWS_EXCEPTION(DatabaseError, d.fieldByName(QStringLiteral("TITULO")).setAsString("X"));
        QVERIFY_THROWS_EXCEPTION(DatabaseError, d.fieldByName(QStringLiteral("CODIGO")).setAsString("X"));
    }

    // Fifty non-ASCII characters must fit the 50-wide TITULO and come back from the catalogue
    // unchanged.
    void fullWidthTextIsKept()
    {
        fixture_->addNumberedClips(1);
        Dataset& d = openClips();
        const QString title(50, QChar(0x00C7)); // fifty characters, not bytes
        d.edit();
        d.fieldByName(QStringLiteral("TITULO")).setAsString(title);
        d.post();
        QCOMPARE(fixture_->scalar(QStringLiteral("select TITULO from clips")).toString(), title);
    }

    // remove puts the cursor on the row that followed the deleted one. Deleting record 2 of 3
    // leaves 00000003 as record 2 with eof still false.
    void deleteMovesToTheFollowingRow()
    {
        fixture_->addNumberedClips(3);
        Dataset& d = openClips();
        d.setRecNo(2);
        d.remove();
        QCOMPARE(d.recordCount(), 2);
        QCOMPARE(code(d), QStringLiteral("00000003"));
        QVERIFY(!d.eof());
        d.remove(); // the last row: the cursor goes to the new last row, at the end
        QCOMPARE(code(d), QStringLiteral("00000001"));
        QVERIFY(d.eof());
        d.remove();
        QVERIFY(d.isEmpty());
        QVERIFY(d.bof() && d.eof());
        QCOMPARE(fixture_->scalar(QStringLiteral("select count(*) from clips")).toInt(), 0);
    }

    // remove advances by itself, so the loop calls next only on rows it keeps; steps caps the loop
    // at 100 so that a remove that fails to advance ends the test instead of hanging it. The
    // expected survivors are the CP rows 00000003 and 00000006.
    void walkDeletingRowsEnds()
    {
        fixture_->addNumberedClips(7);
        Dataset& d = openClips();
        d.first();
        int steps = 0;
        while (!d.eof() && ++steps < 100) {
            if (d.fieldByName(QStringLiteral("TIPO")).asString() == QLatin1String("CP"))
                d.next();
            else
                d.remove();
        }
        QCOMPARE(d.recordCount(), 2); // 00000003 and 00000006
        QCOMPARE(fixture_->scalar(QStringLiteral("select count(*) from clips")).toInt(), 2);
    }

    // remove during an insert only drops the pending row; the catalogue keeps its two rows.
    void deleteWhileInsertingOnlyCancels()
    {
        fixture_->addNumberedClips(2);
        Dataset& d = openClips();
        d.append();
        d.remove();
        QCOMPARE(d.state(), DatasetState::Browse);
        QCOMPARE(fixture_->scalar(QStringLiteral("select count(*) from clips")).toInt(), 2);
    }

    // An exception thrown by a before handler reaches the caller and stops the action. No row is
    // deleted, and edit leaves the state at Browse.
    void beforeHandlersStopTheAction()
    {
        fixture_->addNumberedClips(2);
        Dataset& d = openClips();
        d.beforeDelete = [](Dataset&) { throw DatabaseError("no"); };
        QVERIFY_THROWS_EXCEPTION(DatabaseError, d.remove());
        QCOMPARE(d.recordCount(), 2);
        QCOMPARE(fixture_->scalar(QStringLiteral("select count(*) from clips")).toInt(), 2);
        d.beforeEdit = [](Dataset&) { throw DatabaseError("no"); };
        QVERIFY_THROWS_EXCEPTION(DatabaseError, d.edit());
        QCOMPARE(d.state(), DatasetState::Browse);
    }

    // Filter expressions allow spaces and upper-case field names around "=", a doubled quote
    // inside a string, numeric comparisons and an empty text that hides nothing.
    void filterIsClientSideAndKeptAcrossReopen_data()
    {
        QTest::addColumn<QString>("filter");
        QTest::addColumn<QStringList>("codes");
        QTest::newRow("type") << "tipo='CP'" << QStringList{"00000002", "00000004"};
        QTest::newRow("spaces") << "  TIPO = 'CH' " << QStringList{"00000001"};
        QTest::newRow("quote doubled") << "tipo='O''B'" << QStringList{"00000003"};
        QTest::newRow("no such type") << "tipo='XX'" << QStringList{};
        QTest::newRow("empty filter") << "" << QStringList{"00000001", "00000002", "00000003", "00000004"};
        QTest::newRow("number") << "id=2" << QStringList{"00000002"};
    }
    // The filter set before close must still apply after reopening with a new SQL text, and
    // setFiltered(false) shows all four rows again.
    void filterIsClientSideAndKeptAcrossReopen()
    {
        QFETCH(QString, filter);
        QFETCH(QStringList, codes);
        fixture_->addClips({{"00000001", "CH"}, {"00000002", "CP"}, {"00000003", "O'B"}, {"00000004", "CP"}});
        Dataset& d = openClips();
        d.setFilter(filter);
        d.setFiltered(true);
        // Collects the codes of the visible rows by walking from first until eof.
        const auto shown = [&] {
            QStringList list;
            for (d.first(); !d.eof(); d.next())
                list << code(d);
            return list;
        };
        QCOMPARE(shown(), codes);
        d.close();
        // The order clause is put inside the single SQL text here, instead of as a second part.
        d.sql() = {QStringLiteral("select * from clips order by codigo")};
        d.open();
        QCOMPARE(shown(), codes);
        d.setFiltered(false);
        QCOMPARE(d.recordCount(), 4);
    }

    // A "like" expression is refused, and the error appears when filtering is switched on, not
    // when the text is set.
    void badFilterFails()
    {
        Dataset& d = openClips();
        d.setFilter(QStringLiteral("tipo like 'C%'"));
        QVERIFY_THROWS_EXCEPTION(DatabaseError, d.setFiltered(true));
    }

    // A bookmark stays valid while its row exists and leads back to it. Once the row is deleted,
    // it reports invalid, and gotoBookmark throws.
    void bookmarks()
    {
        fixture_->addNumberedClips(3);
        Dataset& d = openClips();
        d.setRecNo(2);
        const Bookmark mark = d.bookmark();
        d.last();
        QVERIFY(d.bookmarkValid(mark));
        d.gotoBookmark(mark);
        QCOMPARE(code(d), QStringLiteral("00000002"));
        d.remove();
        QVERIFY(!d.bookmarkValid(mark));
        QVERIFY_THROWS_EXCEPTION(DatabaseError, d.gotoBookmark(mark));
    }

    // refresh rereads the rows, keeps the cursor on the same row by identity, runs afterRefresh
    // once, and shows both the new row and the outside title change.
    void refreshKeepsTheRowAndSeesNewOnes()
    {
        fixture_->addNumberedClips(3);
        Dataset& d = openClips();
        int refreshed = 0;
        d.afterRefresh = [&](Dataset&) { ++refreshed; };
        d.setRecNo(2);
        fixture_->addClips({{"00000000", "CH", "NOVO"}});
        fixture_->exec(QStringLiteral("update clips set TITULO='FORA' where CODIGO='00000002'"));
        d.refresh();
        QCOMPARE(refreshed, 1);
        QCOMPARE(d.recordCount(), 4);
        QCOMPARE(code(d), QStringLiteral("00000002"));
        // 00000000 sorts before every other code, pushing 00000002 from record 2 to record 3.
        QCOMPARE(d.recNo(), 3);
        QCOMPARE(d.fieldByName(QStringLiteral("TITULO")).asString(), QStringLiteral("FORA"));
    }

    void calculatedFieldFollowsTheRow()
    {
        fixture_->addClips({{"1", "CH", "A", 10, 0.0}, {"2", "CH", "B", 0, 2.5}});
        // Builds its own dataset so that fields can be declared before open; only declared fields
        // plus the calculated one are used.
        clips_ = std::make_unique<Dataset>(*connection_, QStringLiteral("q"));
        Dataset& d = *clips_;
        d.sql() = {QStringLiteral("select * from clips order by codigo")};
        Field& in = d.addField(QStringLiteral("CUE_IN"));
        Field& out = d.addField(QStringLiteral("CUE_OUT"));
        d.addField(QStringLiteral("ID"));
        d.addField(QStringLiteral("CODIGO"));
        Field& length = d.addCalculatedField(QStringLiteral("LEN"), FieldType::String, 20);
        // LEN is recomputed from CUE_OUT minus CUE_IN of the current row, through the captured
        // field references.
        d.onCalcFields = [&](Dataset&) { length.setAsString(QString::number(out.asFloat() - in.asFloat())); };
        d.open();
        // The first row, code "1", has CUE_IN 10 and CUE_OUT 0, giving 0 - 10 = -10.
        QCOMPARE(length.asString(), QStringLiteral("-10"));
        // valueAt computes LEN for row 2 without moving the cursor: 2.5 - 0 gives "2.5".
        QCOMPARE(d.valueAt(2, length).toString(), QStringLiteral("2.5"));
        d.edit();
        out.setAsFloat(11);
        // Writing CUE_OUT during the edit recalculates at once: 11 - 10 = 1.
        QCOMPARE(length.asString(), QStringLiteral("1"));
        // The calculated field cannot be set outside onCalcFields.
        QVERIFY_THROWS_EXCEPTION(DatabaseError, length.setAsString("x"));
        d.cancel();
        // cancel restores CUE_OUT and with it the calculated value.
        QCOMPARE(length.asString(), QStringLiteral("-10"));
    }

    // A declared field the query does not return makes open throw and leaves the dataset inactive.
    void persistentFieldMissingFromTheQueryFails()
    {
        clips_ = std::make_unique<Dataset>(*connection_, QStringLiteral("q"));
        clips_->sql() = {QStringLiteral("select * from clientes")};
        clips_->addField(QStringLiteral("ID"));
        clips_->addField(QStringLiteral("NOPE"));
        QVERIFY_THROWS_EXCEPTION(DatabaseError, clips_->open());
        QVERIFY(!clips_->isActive());
    }

    // DataSource relays the dataset's state changes, scrolls, record changes and whole-list
    // changes as Qt signals.
    void dataSourceReportsChanges()
    {
        fixture_->addNumberedClips(2);
        Dataset& d = openClips();
        DataSource source(d, QStringLiteral("ds"));
        QSignalSpy state(&source, &DataSource::stateChanged);
        QSignalSpy scrolled(&source, &DataSource::scrolled);
        QSignalSpy record(&source, &DataSource::recordChanged);
        d.edit();
        QCOMPARE(source.state(), DatasetState::Edit);
        d.fieldByName(QStringLiteral("TITULO")).setAsString(QStringLiteral("T"));
        d.post();
        // Two state changes are expected: Browse to Edit, then back to Browse on post.
        QCOMPARE(state.count(), 2);
        QVERIFY(record.count() >= 1);
        d.next();
        QCOMPARE(scrolled.count(), 1);

        // Held still: nothing is heard until enabled again, then the state once.
        state.clear();
        // While controls are disabled, signals are held back. On enable, one state signal is sent
        // for the state reached while held.
        d.disableControls();
        d.edit();
        d.fieldByName(QStringLiteral("TITULO")).setAsString(QStringLiteral("U"));
        QCOMPARE(state.count(), 0);
        d.enableControls();
        QCOMPARE(state.count(), 1);
        QSignalSpy changed(&source, &DataSource::datasetChanged);
        d.disableControls();
        d.post();
        d.first();
        d.enableControls();
        QCOMPARE(state.count(), 2); // edit when held, browse when released
        // The post and the move made while held arrive as a single datasetChanged.
        QCOMPARE(changed.count(), 1);
    }

    // 20000 rows: recordCount is known at once, but rows are fetched in pages as they are read.
    void largeTableFetchesRowsInPages()
    {
        fixture_->addNumberedClips(20000);
        Dataset& d = openClips();
        QCOMPARE(d.recordCount(), 20000);
        QCOMPARE(code(d), QStringLiteral("00000001"));
        // Opening fetches at most the first 128 rows.
        QVERIFY(d.fetchedRowCount() <= 128);
        const Field& codigo = d.fieldByName(QStringLiteral("CODIGO"));
        // Samples every 37th row (1, 38, 75, …); row r must hold r padded to eight digits, such as
        // 00000038.
        for (int r = 1; r <= d.recordCount(); r += 37)
            QCOMPARE(d.valueAt(r, codigo).toString(), QStringLiteral("%1").arg(r, 8, 10, QLatin1Char('0')));
        // Scattered reads fetch only pages around the rows asked for, well below the full 20000.
        QVERIFY(d.fetchedRowCount() <= 4096);
        QVERIFY(d.locate(QStringLiteral("codigo"), QStringLiteral("00019999"),
                         LocateOption::CaseInsensitive | LocateOption::PartialKey));
        QCOMPARE(d.recNo(), 19999);
    }

    // Opening a long list reads its first page's keys; the rest come from a thread of their
    // own. Whatever is asked before they arrive answers for every row, and a write made
    // meanwhile is not undone by their arrival.
    void longListBeforeItsKeysArrive()
    {
        // Reset to the field of each new dataset, since every case rebuilds it, and read by the
        // "value of a row" case through the reference capture.
        const Field* codigo = nullptr;
        const auto row = [&](Dataset& d) {
            return code(d) + QLatin1Char('@') + QString::number(d.recNo());
        };
        // Each case runs one call while keys are still missing. answer is what it must return
        // then, and rows is the count once every key has arrived.
        const struct {
            const char* name;
            std::function<QString(Dataset&)> ask;
            QString answer;
            int rows; // once every key is in
        } cases[] = {
            {"count", [](Dataset& d) { return QString::number(d.recordCount()); }, "1000", 1000},
            {"last", [&](Dataset& d) { d.last(); return row(d); }, "00001000@1000", 1000},
            {"record number",
             [&](Dataset& d) {
                 d.setRecNo(700);
                 return row(d);
             },
             "00000700@700", 1000},
            {"next past the page",
             [&](Dataset& d) {
                 while (!d.eof() && d.recNo() < 200)
                     d.next();
                 return row(d);
             },
             "00000200@200", 1000},
            {"value of a row", [&](Dataset& d) { return d.valueAt(800, *codigo).toString(); },
             "00000800", 1000},
            {"locate",
             [&](Dataset& d) {
                 d.locate(QStringLiteral("codigo"), QStringLiteral("00000900"));
                 return row(d);
             },
             "00000900@900", 1000},
            {"insert",
             [&](Dataset& d) {
                 // The insert goes before record 1, so the new code takes record 1 and the list
                 // grows to 1001.
                 d.insert();
                 d.fieldByName(QStringLiteral("CODIGO")).setAsString(QStringLiteral("00000000"));
                 d.post();
                 return row(d);
             },
             "00000000@1", 1001},
            {"delete",
             [&](Dataset& d) {
                 // Removing record 1 leaves 00000002 as the new record 1 and 999 rows.
                 d.remove();
                 return row(d);
             },
             "00000002@1", 999},
        };
        for (const auto& c : cases) {
            // Calls cleanup and init by hand to give each case a fresh catalogue of 1000 clips.
            cleanup();
            init();
            fixture_->addNumberedClips(1000);
            Dataset& d = openClips();
            codigo = &d.fieldByName(QStringLiteral("CODIGO"));
            // Precondition: the case must run while loading is still incomplete, or it would test
            // nothing.
            QVERIFY2(d.loadedRecordCount() < 1000, c.name);
            QCOMPARE(c.ask(d), c.answer);
            // Waits for global thread pool tasks, then processes events, so that results queued to
            // this thread are delivered before the counts are checked.
            QThreadPool::globalInstance()->waitForDone();
            QCoreApplication::processEvents();
            QCOMPARE(d.recordCount(), c.rows);
            QCOMPARE(d.loadedRecordCount(), c.rows);
            if (c.rows == 1001) { // the new row is in the list, in its place
                d.first();
                QCOMPARE(row(d), QStringLiteral("00000000@1"));
            }
        }
    }

    // A thread that cannot open the file (moved since the connection opened it) leaves the
    // rest of the keys to this thread, not the list at its first page.
    void keysReadHereWhenTheThreadCannot()
    {
        fixture_->addNumberedClips(1000);
        // The connection already has the file open; renaming it means only a new open, as by a
        // loading thread, can fail.
        QVERIFY(QFile::rename(fixture_->path(), fixture_->path() + QStringLiteral(".moved")));
        Dataset& d = openClips();
        // QTRY keeps the event loop running until this thread has read all 1000 keys.
        QTRY_COMPARE(d.loadedRecordCount(), 1000);
        d.setRecNo(1000);
        QCOMPARE(code(d), QStringLiteral("00001000"));
    }

    // However the rest of the keys come in (from the thread, read here by a call that needs
    // them, read here because the thread could not), the views hear of the whole list, the
    // cursor on its row.
    void viewsHearOfTheWholeList_data()
    {
        QTest::addColumn<QString>("way");
        QTest::newRow("thread") << QStringLiteral("thread");
        QTest::newRow("here, for the last row") << QStringLiteral("last");
        QTest::newRow("here, for a locate") << QStringLiteral("locate");
        QTest::newRow("here, the thread failing") << QStringLiteral("failure");
    }
    // Records the loaded count and cursor position at each datasetChanged, so the check sees what
    // a view would see when told of the whole list.
    void viewsHearOfTheWholeList()
    {
        QFETCH(QString, way);
        fixture_->addNumberedClips(1000);
        if (way == QLatin1String("failure"))
            QVERIFY(QFile::rename(fixture_->path(), fixture_->path() + QStringLiteral(".moved")));
        Dataset& d = openClips();
        QVERIFY(d.loadedRecordCount() < 1000);
        DataSource source(d, QStringLiteral("ds"));
        int rows = 0;
        int recNo = 0;
        connect(&source, &DataSource::datasetChanged, this, [&] {
            rows = d.loadedRecordCount();
            recNo = d.recNo();
        });
        // In the thread and failure cases, the cursor stays on record 1.
        int expected = 1;
        if (way == QLatin1String("last")) {
            d.last();
            expected = 1000;
        } else if (way == QLatin1String("locate")) {
            QVERIFY(d.locate(QStringLiteral("codigo"), QStringLiteral("00000900")));
            expected = 900;
        }
        QTRY_COMPARE(rows, 1000);
        QCOMPARE(recNo, expected);
    }

    // A locate or the last row past the keys read so far takes its place from the catalogue
    // (the list stays at the keys it has; the thread brings the rest), and the cursor is on
    // the same row and number once every key is in. Ties and empty codes keep the list's order.
    void placedFromTheCatalogue_data() {
        QTest::addColumn<QString>("order");
        QTest::addColumn<QString>("filter");
        QTest::addColumn<QString>("move"); // "last", or a code to locate
        QTest::addColumn<QString>("expected");
        QTest::addColumn<int>("recNo");
        // The null code is record 1 and 00000001 is record 2; the two 00000500 codes are records
        // 501 and 502, so 00000900 is record 902.
        QTest::newRow("code") << "order by codigo"
                              << ""
                              << "00000900"
                              << "00000900" << 902;
        // By ID, the numbered clips run from 00001000 (ID 1) downward, so 00000100 has ID 901 and
        // is record 901.
        QTest::newRow("code, list by id") << "order by id"
                                          << ""
                                          << "00000100"
                                          << "00000100" << 901;
        // 00000700 has ID 301, in the front half of the list.
        QTest::newRow("code, list by id, front half") << "order by id"
                                                      << ""
                                                      << "00000700"
                                                      << "00000700" << 301;
        // The expected numbers count every third code as CP, which makes 00000900 the 300th CP
        // row.
        QTest::newRow("code, filtered") << "order by codigo"
                                        << "tipo='CP'"
                                        << "00000900"
                                        << "00000900" << 300;
        // The tie is resolved by list order: the first 00000500 is record 501, and the later one
        // is never chosen.
        QTest::newRow("tied code, first of the tie") << "order by codigo"
                                                     << ""
                                                     << "00000500"
                                                     << "00000500" << 501;
        QTest::newRow("last") << "order by codigo"
                              << ""
                              << "last"
                              << "00001000" << 1002;
        // By ID, the codeless clip was added last and is record 1002, so its code reads as empty.
        QTest::newRow("last, list by id") << "order by id"
                                          << ""
                                          << "last"
                                          << "" << 1002;
        // Under the CP filter, the last row is 00000999, the 333rd.
        QTest::newRow("last, filtered") << "order by codigo"
                                        << "tipo='CP'"
                                        << "last"
                                        << "00000999" << 333;
    }
    void placedFromTheCatalogue() {
        QFETCH(QString, order);
        QFETCH(QString, filter);
        QFETCH(QString, move);
        QFETCH(QString, expected);
        QFETCH(int, recNo);
        fixture_->addNumberedClips(1000);
        // A second "00000500", typed later, and a clip with no code, which sorts first.
        fixture_->addClips(
            {{QStringLiteral("00000500"), QStringLiteral("CH"), QStringLiteral("DE NOVO")},
             {QString(), QStringLiteral("CH"), QStringLiteral("SEM CODIGO")}});
        // The code is made null with an update after insertion, so that the row has no code rather
        // than an empty one.
        fixture_->exec(
            QStringLiteral("update clips set CODIGO = null where TITULO = 'SEM CODIGO'"));
        Dataset& d = openClips(order);
        if (!filter.isEmpty()) {
            d.setFilter(filter);
            d.setFiltered(true);
        }
        // Fewer than 300 keys are loaded, so every move here reaches past them.
        QVERIFY(d.loadedRecordCount() < 300);
        DataSource source(d, QStringLiteral("ds"));
        QSignalSpy changed(&source, &DataSource::datasetChanged);
        if (move == QLatin1String("last"))
            d.last();
        else
            QVERIFY(d.locate(QStringLiteral("codigo"), move));
        const auto here = [&] {
            return code(d) + QLatin1Char('@') + QString::number(d.recNo()) + QLatin1Char(' ') +
                   d.fieldByName(QStringLiteral("TITULO")).asString();
        };
        const QString placed = here();
        QVERIFY2(placed.startsWith(expected + QLatin1Char('@') + QString::number(recNo)),
                 qPrintable(placed));
        QVERIFY(!placed.endsWith(QLatin1String("DE NOVO")));
        QVERIFY(d.loadedRecordCount() < 300); // nothing read here past the first page
        // Waits until the thread has delivered the rest and the views have been told.
        QTRY_VERIFY(changed.count() > 0 && d.loadedRecordCount() > 300);
        QCOMPARE(here(), placed);
        QCOMPARE(d.eof(), move == QLatin1String("last"));
        // prior then next must return to the same row, so the neighbours of the placed row are
        // consistent with the full list.
        d.prior();
        d.next();
        QCOMPARE(here(), placed);
    }

    // A row another station deleted while the list's keys were still being read is an error
    // that says so: the edit or the delete never reaches the row beside it.
    void goneRowIsNeverItsNeighbour_data()
    {
        QTest::addColumn<bool>("deleting");
        QTest::addColumn<int>("recNo");
        QTest::newRow("edit of the first row") << false << 1;
        QTest::newRow("edit of the second row") << false << 2;
        QTest::newRow("delete of the first row") << true << 1;
        QTest::newRow("delete of the second row") << true << 2;
    }
    // The row under the cursor is deleted in the catalogue by ID before the pending post or remove
    // runs.
    void goneRowIsNeverItsNeighbour()
    {
        QFETCH(bool, deleting);
        QFETCH(int, recNo);
        fixture_->addNumberedClips(1000);
        Dataset& d = openClips();
        QVERIFY(d.loadedRecordCount() < 1000);
        d.setRecNo(recNo);
        const qint64 id = d.fieldByName(QStringLiteral("ID")).asLargeInt();
        if (!deleting) {
            d.edit();
            d.fieldByName(QStringLiteral("TITULO")).setAsString(QStringLiteral("EDITADO"));
        }
        fixture_->exec(QStringLiteral("delete from clips where ID = %1").arg(id));
        QString error;
        try {
            if (deleting)
                d.remove();
            else
                d.post();
        } catch (const DatabaseError& e) {
            error = QString::fromUtf8(e.what());
        }
        // The error text is the dataset name followed by a fixed message.
        QCOMPARE(error, QStringLiteral("clipsq: o registro não existe mais"));
        QCOMPARE(fixture_->scalar(QStringLiteral("select count(*) from clips")).toInt(), 999);
        QCOMPARE(fixture_->scalar(QStringLiteral("select count(*) from clips where TITULO = 'EDITADO'"))
                     .toInt(),
                 0);
        // Exactly one of the first three codes is gone, so neither operation reached the row
        // beside the deleted one.
        QCOMPARE(fixture_->scalar(QStringLiteral("select count(*) from clips where CODIGO in "
                                                 "('00000001', '00000002', '00000003')"))
                     .toInt(),
                 2);
    }

    // The keys that arrive late reach the grid as a change of the whole list, with the
    // cursor on the row it was on.
    void lateKeysKeepTheCursor()
    {
        // After the late keys arrive, the whole list must change exactly once, with the cursor
        // still on record 50 and its code.
        fixture_->addNumberedClips(1000);
        Dataset& d = openClips();
        DataSource source(d, QStringLiteral("ds"));
        QSignalSpy changed(&source, &DataSource::datasetChanged);
        d.setRecNo(50);
        QTRY_COMPARE(d.loadedRecordCount(), 1000);
        QCOMPARE(changed.count(), 1);
        QCOMPARE(d.recNo(), 50);
        QCOMPARE(code(d), QStringLiteral("00000050"));
    }
};

// Runs the test object under a QCoreApplication, with no GUI; the moc include supplies the
// Q_OBJECT code of the class.
QTEST_GUILESS_MAIN(TestDataset)
#include "tst_dataset.moc"
