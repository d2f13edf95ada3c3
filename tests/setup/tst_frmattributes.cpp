/*
 * Tests the attributes form against a real encoder's attribute set and against small scripted
 * sets. Before each test, init asks a fresh engine for a writer, sets its format to avi and its
 * video to mpeg2video, and wraps the returned attribute set in a recorder that logs every value
 * set. It then gives the recorder to a new form and fills the grid. The cases check the comma
 * splitter, the grid contents, pick lists and read-only flags, editing through a line edit and
 * through a combo box, help text and an empty set.
 */
#include "setup/frmattributes.h"

#include "engine/engine.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTableWidget>
#include <QtTest>

#include <map>

using namespace zj8;

namespace {

// Passes every call to a real attribute set and records the values set.
class RecordingAttributes final : public IMAttributes {
public:
    explicit RecordingAttributes(std::shared_ptr<IMAttributes> real) : real_(std::move(real)) {}
    bool AttributesStringSet(const std::string& name, const std::string& value) override
    {
        // The pair is logged before forwarding, so a set that the real attribute set rejects still
        // appears in sets.
        sets.emplace_back(name, value);
        return real_->AttributesStringSet(name, value);
    }
    MAttributeValue AttributesHave(const std::string& name) const override
    {
        return real_->AttributesHave(name);
    }
    bool AttributesBoolGet(const std::string& name) const override
    {
        return real_->AttributesBoolGet(name);
    }
    int AttributesInfoGetCount() const override { return real_->AttributesInfoGetCount(); }
    std::string AttributesInfoGetByIndex(int index) const override
    {
        return real_->AttributesInfoGetByIndex(index);
    }
    std::string AttributesInfoGet(const std::string& name, eMInfoType info) const override
    {
        return real_->AttributesInfoGet(name, info);
    }
    // Kept in call order; the tests compare the whole vector, so a missing set or an extra set
    // fails them.
    std::vector<std::pair<std::string, std::string>> sets;

private:
    std::shared_ptr<IMAttributes> real_;
};

// One attribute with the answers a case needs.
class OneAttribute final : public IMAttributes {
public:
    OneAttribute(std::string type, std::string value, std::string def, std::string values)
        : type_(std::move(type)), value_(std::move(value)), def_(std::move(def)),
          values_(std::move(values))
    {
    }
    bool AttributesStringSet(const std::string&, const std::string& value) override
    {
        value_ = value;
        return true;
    }
    MAttributeValue AttributesHave(const std::string&) const override
    {
        // Present only while a value is held; otherwise the default is returned in its place, e.g.
        // value "" and def "25" give {false, "25"}.
        return {!value_.empty(), value_.empty() ? def_ : value_};
    }
    bool AttributesBoolGet(const std::string&) const override { return false; }
    int AttributesInfoGetCount() const override { return 1; }
    // The count is 1, so the form only asks for index 0, and the name is "opt".
    std::string AttributesInfoGetByIndex(int) const override { return "opt"; }
    std::string AttributesInfoGet(const std::string&, eMInfoType info) const override
    {
        switch (info) {
        case eMIT_Help: return "help of opt";
        case eMIT_Type: return type_;
        case eMIT_Default: return def_;
        case eMIT_Values: return values_;
        }
        // Reached only for info kinds other than the four handled above.
        return {};
    }

private:
    std::string type_, value_, def_, values_;
};

// Linear search over column 0 that returns -1 when no row has that text; every row must have an
// item in column 0, because each one is dereferenced.
int rowOf(QTableWidget* table, const QString& name)
{
    for (int r = 0; r < table->rowCount(); ++r)
        if (table->item(r, 0)->text() == name)
            return r;
    return -1;
}

} // namespace

class TestFrmAttributes : public QObject {
    Q_OBJECT

private slots:
    void init()
    {
        // Each test gets a new engine, so sets made by one test never reach another.
        engine_ = Engine::create();
        auto config = query<IMConfig>(engine_->create("MWriter"));
        config->ConfigSet("format", "avi");
        // The video attribute set is asked for after the format is set; a null result stops the
        // test here.
        video_ = config->ConfigSet("format::video", "mpeg2video");
        QVERIFY(video_);
        recording_ = std::make_shared<RecordingAttributes>(video_);
        form_ = std::make_unique<TFRmAttributes>();
        form_->setWindowTitle("mpeg2video");
        // WriterProps must be assigned before UpdateList, which reads the rows from it.
        form_->WriterProps = recording_;
        form_->UpdateList();
    }
    void cleanup()
    {
        // Torn down from the outside in: the form holds the recorder, the recorder holds video_,
        // and the engine goes last.
        form_.reset();
        recording_.reset();
        video_.reset();
        engine_.reset();
    }

    void split_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("parts");
        QTest::newRow("plain") << "a,b,c" << QStringList{"a", "b", "c"};
        QTest::newRow("blanks stay") << "low, medium ,high" << QStringList{"low", " medium ", "high"};
        QTest::newRow("empty parts") << "a,,b" << QStringList{"a", "", "b"};
        QTest::newRow("nothing") << "" << QStringList{};
    }
    void split()
    {
        QFETCH(QString, text);
        QFETCH(QStringList, parts);
        // The list starts with a leftover entry, so the comparison proves that Split replaces the
        // list instead of appending to it.
        QStringList list{"left over"};
        Split(',', text, list);
        QCOMPARE(list, parts);
    }

    // One row per attribute in the engine's order, each with its value or its default.
    void fillsFromRealEncoder()
    {
        QTableWidget* grid = form_->propsEditorList;
        QCOMPARE(form_->size(), QSize(323, 451));
        QCOMPARE(grid->horizontalHeaderItem(0)->text(), QStringLiteral("Name"));
        QCOMPARE(grid->horizontalHeaderItem(1)->text(), QStringLiteral("Value"));
        QCOMPARE(grid->rowCount(), video_->AttributesInfoGetCount());
        QVERIFY(grid->rowCount() > 10);
        bool sawFixed = false, sawBool = false;
        for (int r = 0; r < grid->rowCount(); ++r) {
            const std::string name = video_->AttributesInfoGetByIndex(r);
            QCOMPARE(grid->item(r, 0)->text(), QString::fromStdString(name));
            QVERIFY(!(grid->item(r, 0)->flags() & Qt::ItemIsEditable));
            // An empty value falls back to the default, which is the text the grid's second column
            // must show.
            std::string value = video_->AttributesHave(name).value;
            if (value.empty())
                value = video_->AttributesInfoGet(name, eMIT_Default);
            QCOMPARE(grid->item(r, 1)->text(), QString::fromStdString(value));
            const std::string type = video_->AttributesInfoGet(name, eMIT_Type);
            const auto& prop = form_->itemProp(r);
            // A fixed option with neither a value nor a default is not required to be read-only;
            // the choices case covers that row.
            if (type == "option_fixed" && !value.empty()) {
                sawFixed = true;
                QVERIFY(prop.readOnly);
                QCOMPARE(prop.pickList.join(','),
                         QString::fromStdString(video_->AttributesInfoGet(name, eMIT_Values)));
            } else if (type == "bool") {
                sawBool = true;
                QCOMPARE(prop.pickList, (QStringList{"true", "false"}));
                QVERIFY(!prop.readOnly);
            } else if (type != "option") {
                QVERIFY(prop.pickList.isEmpty());
            }
        }
        QVERIFY(sawFixed);
        QVERIFY(sawBool);
        // Filling the grid must not write anything back to the engine.
        QVERIFY(recording_->sets.empty());
    }

    void choices_data()
    {
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("def");
        QTest::addColumn<QString>("values");
        QTest::addColumn<QString>("cell");
        QTest::addColumn<QStringList>("pickList");
        QTest::addColumn<bool>("readOnly");
        // "fast, slow" splits at the comma without trimming, giving "fast" and " slow", and the
        // list stays editable.
        QTest::newRow("option keeps blanks")
            << "option" << "fast" << "" << "fast, slow" << "fast"
            << QStringList{"fast", " slow"} << false;
        QTest::newRow("option_fixed") << "option_fixed" << "" << "a" << "a,b" << "a"
                                      << QStringList{"a", "b"} << true;
        // With neither a value nor a default, the cell is empty and there is no pick list, so the
        // row is editable.
        QTest::newRow("option without value or default")
            << "option_fixed" << "" << "" << "a,b" << "" << QStringList{} << false;
        // The stored "1" is shown as it is; only the pick list offers true and false.
        QTest::newRow("bool") << "bool" << "1" << "" << "" << "1"
                              << QStringList{"true", "false"} << false;
        QTest::newRow("int") << "int" << "" << "25" << "" << "25" << QStringList{} << false;
    }
    void choices()
    {
        QFETCH(QString, type);
        QFETCH(QString, value);
        QFETCH(QString, def);
        QFETCH(QString, values);
        QFETCH(QString, cell);
        QFETCH(QStringList, pickList);
        QFETCH(bool, readOnly);
        TFRmAttributes form;
        form.WriterProps = std::make_shared<OneAttribute>(
            type.toStdString(), value.toStdString(), def.toStdString(), values.toStdString());
        form.UpdateList();
        QCOMPARE(form.propsEditorList->rowCount(), 1);
        QCOMPARE(form.propsEditorList->item(0, 1)->text(), cell);
        QCOMPARE(form.itemProp(0).pickList, pickList);
        QCOMPARE(form.itemProp(0).readOnly, readOnly);
    }

    // Every keystroke reaches the engine at once.
    void typingAppliesEachText()
    {
        form_->show();
        QVERIFY(QTest::qWaitForWindowExposed(form_.get()));
        QTableWidget* grid = form_->propsEditorList;
        const int row = rowOf(grid, "b");
        QVERIFY(row >= 0);
        grid->setCurrentCell(row, 1);
        grid->editItem(grid->item(row, 1));
        // The open cell editor is looked up as a QLineEdit child of the grid's viewport.
        auto* editor = grid->viewport()->findChild<QLineEdit*>();
        QVERIFY(editor);
        // Selecting all first makes the keystrokes replace the old text, so the recorded values
        // grow as "1", "12", "128".
        editor->selectAll();
        QTest::keyClicks(editor, "128");

        std::vector<std::pair<std::string, std::string>> expected{
            {"b", "1"}, {"b", "12"}, {"b", "128"}};
        QCOMPARE(recording_->sets, expected);
        QCOMPARE(video_->AttributesHave("b").value, std::string("128"));

        // Closed by its close box: the change stays.
        form_->close();
        QCOMPARE(video_->AttributesHave("b").value, std::string("128"));
    }

    // A read-only pick list takes no typing; picking sets the engine at once.
    void fixedPickListApplies()
    {
        form_->show();
        QVERIFY(QTest::qWaitForWindowExposed(form_.get()));
        QTableWidget* grid = form_->propsEditorList;
        int row = -1;
        // Takes the first read-only row with at least two choices, so another choice is always
        // available to pick.
        for (int r = 0; r < grid->rowCount() && row < 0; ++r)
            if (form_->itemProp(r).readOnly && form_->itemProp(r).pickList.size() > 1)
                row = r;
        QVERIFY(row >= 0);
        const QString name = grid->item(row, 0)->text();
        grid->setCurrentCell(row, 1);
        grid->editItem(grid->item(row, 1));
        auto* combo = grid->viewport()->findChild<QComboBox*>();
        QVERIFY(combo);
        QVERIFY(!combo->isEditable());
        // Picks an index other than the current one: if the cell's text is at index 0, index 1 is
        // used, otherwise index 0.
        const int pick = combo->findText(grid->item(row, 1)->text()) == 0 ? 1 : 0;
        const QString choice = combo->itemText(pick);
        combo->setCurrentIndex(pick);
        // setCurrentIndex alone does not emit activated in Qt, so the signal is emitted by hand to
        // stand for a user's pick; exactly one set must follow.
        emit combo->activated(pick);
        QCOMPARE(recording_->sets.size(), size_t(1));
        QCOMPARE(QString::fromStdString(video_->AttributesHave(name.toStdString()).value), choice);
    }

    void helpOfSelectedRow()
    {
        QTableWidget* grid = form_->propsEditorList;
        // Before any row is selected the help pane is empty, and it never accepts typing.
        QVERIFY(form_->Memo1->toPlainText().isEmpty());
        QVERIFY(form_->Memo1->isReadOnly());
        const int row = rowOf(grid, "b");
        // Selecting the name column is enough to show that attribute's help.
        grid->setCurrentCell(row, 0);
        QCOMPARE(form_->Memo1->toPlainText(),
                 QString::fromStdString(video_->AttributesInfoGet("b", eMIT_Help)));
        QVERIFY(!form_->Memo1->toPlainText().isEmpty());
    }

    void emptySetOpens()
    {
        auto config = query<IMConfig>(engine_->create("MWriter"));
        TFRmAttributes form;
        form.setWindowTitle("empty");
        // This set is replaced by Empty below before UpdateList runs, so only Empty is listed.
        form.WriterProps = std::make_shared<OneAttribute>("int", "", "", "");
        // An attribute set without attributes.
        class Empty final : public IMAttributes {
        public:
            bool AttributesStringSet(const std::string&, const std::string&) override { return false; }
            MAttributeValue AttributesHave(const std::string&) const override { return {}; }
            bool AttributesBoolGet(const std::string&) const override { return false; }
            int AttributesInfoGetCount() const override { return 0; }
            std::string AttributesInfoGetByIndex(int) const override { return {}; }
            std::string AttributesInfoGet(const std::string&, eMInfoType) const override { return {}; }
        };
        form.WriterProps = std::make_shared<Empty>();
        form.UpdateList();
        // An attribute set without attributes gives zero rows, and the form must still open and be
        // exposed.
        QCOMPARE(form.propsEditorList->rowCount(), 0);
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
    }

private:
    // engine_ owns the writer, and video_ is the encoder's attribute set that recording_ wraps for
    // form_.
    std::shared_ptr<Engine> engine_;
    std::shared_ptr<IMAttributes> video_;
    std::shared_ptr<RecordingAttributes> recording_;
    std::unique_ptr<TFRmAttributes> form_;
};

// Runs every private slot as a test, with init before it and cleanup after it; each _data slot
// supplies the rows for its test.
QTEST_MAIN(TestFrmAttributes)
#include "tst_frmattributes.moc"
