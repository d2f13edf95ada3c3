/*
 * Tests the data-aware edit, memo, lookup and navigator controls against a catalogue fixture
 * database. Each init puts three client names into the database, opens a connection, a dataset
 * over clientes ordered by name with ID and CLIENTE fields, and a data source over that dataset;
 * cleanup releases them in reverse order of creation. Each test binds a control to a source,
 * drives it with simulated keys and clicks, then checks the dataset's state, its field values and
 * what the fixture reads back from the database, including prompts answered through
 * ScriptedPrompts.
 */
#include "ui/datacontrols.h"
#include "ui/datanavigator.h"
#include "ui/scriptedprompts.h"

#include "dataset/connection.h"
#include "catalogue/cataloguefixture.h"

#include <QToolButton>
#include <QtTest>

#include <memory>
#include <optional>

using namespace zj8;

class TestDataControls : public QObject {
    Q_OBJECT

private:
    // Held in an optional so that init can build a fresh fixture and cleanup can destroy it,
    // giving every test the same three rows.
    std::optional<CatalogueFixture> fixture_;
    std::unique_ptr<Connection> connection_;
    std::unique_ptr<Dataset> clients_;
    std::unique_ptr<DataSource> source_;

    Field& cliente() { return clients_->fieldByName(QStringLiteral("CLIENTE")); }
    // Reads the database directly, one name per query, with offsets 0 to 9, and stops at the first
    // missing row. It returns at most 10 names in alphabetical order and reflects only changes
    // that were posted.
    QStringList storedClients()
    {
        QStringList names;
        for (int i = 1; i <= 10; ++i) {
            const QVariant v = fixture_->scalar(
                QStringLiteral("select CLIENTE from clientes order by CLIENTE limit 1 offset %1").arg(i - 1));
            if (!v.isValid())
                break;
            names << v.toString();
        }
        return names;
    }

private slots:
    void init()
    {
        fixture_.emplace();
        // Ordered by name, ALFA comes first and BRENLOW second, as the tests expect. ALFA is
        // inserted first, so the tests take its ID as 1.
        fixture_->exec(QStringLiteral("insert into clientes (CLIENTE) values ('ALFA'), ('BRENLOW'), ('CASA')"));
        connection_ = std::make_unique<Connection>(QStringLiteral("c"));
        connection_->setParams(fixture_->params());
        connection_->open();
        clients_ = std::make_unique<Dataset>(*connection_, QStringLiteral("sql_clientes"));
        clients_->sql() = {QStringLiteral("select * from clientes"), QStringLiteral("order by cliente")};
        clients_->addField(QStringLiteral("ID"));
        clients_->addField(QStringLiteral("CLIENTE"));
        clients_->open();
        source_ = std::make_unique<DataSource>(*clients_, QStringLiteral("DsClientes"));
    }
    void cleanup()
    {
        source_.reset();
        clients_.reset();
        connection_.reset();
        fixture_.reset();
    }

    void editWritesTheFieldInItsCase_data()
    {
        QTest::addColumn<int>("charCase");
        QTest::addColumn<QString>("stored");
        // " Nova" is typed after "ALFA". Upper turns the whole value to "ALFA NOVA", lower also
        // lowers the existing text to "alfa nova", and normal keeps it as typed.
        QTest::newRow("upper") << int(CharCase::Upper) << "ALFA NOVA";
        QTest::newRow("lower") << int(CharCase::Lower) << "alfa nova";
        QTest::newRow("as typed") << int(CharCase::Normal) << "ALFA Nova";
    }
    void editWritesTheFieldInItsCase()
    {
        QFETCH(int, charCase);
        QFETCH(QString, stored);
        DataEdit edit;
        edit.setObjectName(QStringLiteral("DBEdit1"));
        edit.setCharCase(CharCase(charCase));
        edit.setDataSource(source_.get());
        edit.setDataField(QStringLiteral("CLIENTE"));
        // The edit shows the current row, and its length limit comes from the column, not from
        // code.
        QCOMPARE(edit.text(), QStringLiteral("ALFA"));
        QCOMPARE(edit.maxLength(), 45); // the column's size
        QTest::keyClicks(&edit, QStringLiteral(" Nova"));
        // Typing puts the dataset into Edit and writes the field on each key, before any post.
        QCOMPARE(clients_->state(), DatasetState::Edit);
        QCOMPARE(cliente().asString(), stored);
        QCOMPARE(edit.text(), stored);
        clients_->post();
        QCOMPARE(fixture_->scalar(QStringLiteral("select CLIENTE from clientes where ID=1")).toString(), stored);
    }

    void editShowsTheCurrentRowAndKeepsToTheSize()
    {
        DataEdit edit;
        edit.setDataSource(source_.get());
        edit.setDataField(QStringLiteral("CLIENTE"));
        clients_->next();
        QCOMPARE(edit.text(), QStringLiteral("BRENLOW"));
        clients_->append();
        QCOMPARE(edit.text(), QString());
        // 60 characters are typed but only 45 are kept, so the posted value is 45 'X's.
        QTest::keyClicks(&edit, QString(60, QLatin1Char('X')));
        clients_->post();
        QCOMPARE(cliente().asString(), QString(45, QLatin1Char('X')));
        clients_->close();
        // Once the dataset is closed, the edit is emptied and made read-only.
        QCOMPARE(edit.text(), QString());
        QVERIFY(edit.isReadOnly());
    }

    void memoWritesTheField()
    {
        // One clip is added so that the DETALHE memo has a row to edit.
        fixture_->addClips({{"00000001", "CH", "A"}});
        Dataset clips(*connection_, QStringLiteral("Sql_Clips"));
        clips.sql() = {QStringLiteral("select * from clips")};
        clips.open();
        DataSource source(clips, QStringLiteral("DsClips"));
        DataMemo memo;
        memo.setDataSource(&source);
        memo.setDataField(QStringLiteral("DETALHE"));
        QTest::keyClicks(&memo, QStringLiteral("linha"));
        // Return puts a line break into the memo, and it is stored as "\n".
        QTest::keyClick(&memo, Qt::Key_Return);
        QTest::keyClicks(&memo, QStringLiteral("outra"));
        clips.post();
        QCOMPARE(fixture_->scalar(QStringLiteral("select DETALHE from clips")).toString(),
                 QStringLiteral("linha\noutra"));
    }

    void lookupChoosesFromTheList()
    {
        // The clip's CLIENTE is CASA, and the list comes from the three clients, so the lookup
        // holds 3 items and shows CASA.
        fixture_->addClips({{"00000001", "CH", "A", 0, 0.0, QString(), QStringLiteral("CASA")}});
        Dataset clips(*connection_, QStringLiteral("Sql_Clips"));
        clips.sql() = {QStringLiteral("select * from clips")};
        clips.open();
        DataSource source(clips, QStringLiteral("DsClips"));
        DataLookup lookup;
        lookup.setDataSource(&source);
        lookup.setDataField(QStringLiteral("CLIENTE"));
        lookup.setListSource(source_.get());
        lookup.setKeyField(QStringLiteral("CLIENTE"));
        lookup.setListField(QStringLiteral("CLIENTE"));
        QCOMPARE(lookup.count(), 3);
        QCOMPARE(lookup.currentText(), QStringLiteral("CASA"));
        // Key events need a visible, exposed widget with focus.
        lookup.show();
        QVERIFY(QTest::qWaitForWindowExposed(&lookup));
        lookup.setFocus();
        // Up from CASA selects BRENLOW, the name before it in the alphabetical list.
        QTest::keyClick(&lookup, Qt::Key_Up); // an operator's choice: the row goes into edit
        QCOMPARE(clips.state(), DatasetState::Edit);
        QCOMPARE(clips.fieldByName(QStringLiteral("CLIENTE")).asString(), QStringLiteral("BRENLOW"));
    }

    void navigatorButtonsHintsAndStates()
    {
        DataNavigator navigator;
        navigator.setObjectName(QStringLiteral("DBNavigator4"));
        navigator.setDataSource(source_.get());
        // Only these four buttons are shown, so "first" is hidden. In Browse, Cancel is disabled,
        // and Prior is disabled at row 1.
        navigator.setVisibleButtons({NavButton::Prior, NavButton::Next, NavButton::Delete, NavButton::Cancel});
        navigator.setHint(NavButton::Prior, QStringLiteral("Clip anterior"));
        navigator.setHint(NavButton::Next, QStringLiteral("Próximo Clip"));
        navigator.setHint(NavButton::Delete, QStringLiteral("Deletar clip"));
        navigator.setHint(NavButton::Cancel, QStringLiteral("Cancelar edição"));
        auto* next = navigator.findChild<QToolButton*>(QStringLiteral("next"));
        QVERIFY(next);
        QCOMPARE(next->toolTip(), QStringLiteral("Próximo Clip"));
        QVERIFY(navigator.findChild<QToolButton*>(QStringLiteral("first"))->isHidden());
        QVERIFY(!navigator.button(NavButton::Cancel)->isEnabled());
        QVERIFY(!navigator.button(NavButton::Prior)->isEnabled()); // at the first row

        QSignalSpy clicked(&navigator, &DataNavigator::clicked);
        QTest::mouseClick(next, Qt::LeftButton);
        // recNo counts from 1, so one Next from the first row gives 2; clicked fires once per
        // press.
        QCOMPARE(clients_->recNo(), 2);
        QCOMPARE(clicked.count(), 1);
        QVERIFY(navigator.button(NavButton::Prior)->isEnabled());
        clients_->edit();
        QVERIFY(navigator.button(NavButton::Cancel)->isEnabled());
        QTest::mouseClick(navigator.button(NavButton::Cancel), Qt::LeftButton);
        QCOMPARE(clients_->state(), DatasetState::Browse);
        // The first press reaches row 3, the last of 3 rows, and disables Next; the second press
        // lands on a disabled button and does nothing.
        QTest::mouseClick(next, Qt::LeftButton);
        QTest::mouseClick(next, Qt::LeftButton);
        QVERIFY(!next->isEnabled()); // at the end
    }

    void navigatorDelete_data()
    {
        QTest::addColumn<bool>("confirm");
        QTest::addColumn<int>("answer"); // -1: none scripted
        QTest::addColumn<int>("left");
        QTest::addColumn<int>("questions");
        // Without confirmation the row goes at once and nothing is asked; Yes deletes after one
        // question; No keeps all 3 rows after one question.
        QTest::newRow("without confirmation") << false << -1 << 2 << 0;
        QTest::newRow("confirmed") << true << int(Answer::Yes) << 2 << 1;
        QTest::newRow("refused") << true << int(Answer::No) << 3 << 1;
    }
    void navigatorDelete()
    {
        QFETCH(bool, confirm);
        QFETCH(int, answer);
        QFETCH(int, left);
        QFETCH(int, questions);
        ScriptedPrompts prompts;
        // With -1 no answer is scripted, which matches the row in which no question is expected.
        if (answer >= 0)
            prompts.answer(Answer(answer));
        DataNavigator navigator;
        navigator.setDataSource(source_.get());
        navigator.setPrompts(&prompts);
        navigator.setConfirmDelete(confirm);
        QTest::mouseClick(navigator.button(NavButton::Delete), Qt::LeftButton);
        QCOMPARE(clients_->recordCount(), left);
        // Checks both the dataset's count and the rows stored in the database.
        QCOMPARE(storedClients().size(), left);
        QCOMPARE(prompts.asked().size(), questions);
    }

    void navigatorReportsFailures()
    {
        ScriptedPrompts prompts;
        DataNavigator navigator;
        navigator.setDataSource(source_.get());
        navigator.setPrompts(&prompts);
        // beforeDelete throws, and the navigator must pass the error's text to the operator as
        // exactly one prompt while keeping all 3 rows.
        clients_->beforeDelete = [](Dataset&) { throw DatabaseError("em uso"); };
        navigator.click(NavButton::Delete);
        QCOMPARE(prompts.asked().size(), 1);
        QCOMPARE(prompts.asked().first().text, QStringLiteral("em uso"));
        QCOMPARE(clients_->recordCount(), 3);
    }
};

QTEST_MAIN(TestDataControls)
#include "tst_datacontrols.moc"
