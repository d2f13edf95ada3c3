/*
 * Drives the client-catalogue dialog TFrmClientes through its widgets and checks five areas: the
 * "default client" check box, typing in and posting new names, deleting with a confirmation,
 * writing the chosen client into the current clip in choice mode, and closing without a choice.
 * Each test row builds a fresh DialogFixture whose catalogue holds one clip, ID 1, with client
 * ANTIGO. It inserts clients by SQL, opens the data module's datasets, then opens the dialog and
 * clicks or types into it. The dialog is held by a QPointer, so cleanup deletes it only if it
 * still exists, and tests can wait for it to delete itself after closing.
 */
#include "catalogue/forms/frmclientes.h"

#include "ui/datanavigator.h"

#include "tst_frmfixture.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>

using namespace zj8;

namespace {

// Name of the stored setting that holds the default client, read and written through the fixture's
// setting and store helpers.
const QString kSetting = QStringLiteral("cliente_padrao");

} // namespace

class TestFrmClientes : public QObject {
    Q_OBJECT

  private:
    // Kept in an optional so init can build a new fixture for every test row and cleanup can
    // destroy it before the next row.
    std::optional<DialogFixture> f_;
    // The QPointer turns null when the dialog deletes itself on close, which several tests wait
    // for; deleting a null pointer in cleanup does nothing.
    QPointer<TFrmClientes> dialog_;

    // Rows must be inserted before openCatalogue reads the table; each name is spliced into the
    // SQL text, so it must not contain a single quote.
    void addClients(const QStringList& names)
    {
        for (const QString& name : names)
            f_->catalogue.exec(
                QStringLiteral("insert into clientes (CLIENTE) values ('%1')").arg(name));
    }
    // The tag chooses how the OK button behaves, as the selecionar rows show. Waiting until the
    // window is exposed makes later clicks land on a shown dialog.
    void openDialog(int tag = TFrmClientes::kMaintenance)
    {
        dialog_ = new TFrmClientes(f_->dm, f_->prompts);
        dialog_->setTag(tag);
        dialog_->show();
        QVERIFY(QTest::qWaitForWindowExposed(dialog_));
    }
    QCheckBox* box() { return component<QCheckBox>(dialog_, "Chk_Cliente"); }
    QLineEdit* edit() { return component<QLineEdit>(dialog_, "DBEdit1"); }
    // Looks up one of the navigator's tool buttons by object name, such as "insert", "post" or
    // "delete", and gives null when the navigator is absent.
    QToolButton* navButton(const char* name)
    {
        auto* navigator = component<DataNavigator>(dialog_, "DBNavigator1");
        return navigator ? navigator->findChild<QToolButton*>(QLatin1String(name)) : nullptr;
    }
    // A QVERIFY inside a helper returns only from the helper, so a failed locate is recorded but
    // the calling test goes on to its next line.
    void goToClient(const QString& name)
    {
        QVERIFY(f_->dm.sql_clientes.locate(QStringLiteral("CLIENTE"), name));
    }
    // Reads the clip straight from the database, so it sees only posted values; the selecionar
    // test expects an empty string for a clip row that was never posted.
    QString storedClipClient(int id)
    {
        return f_->catalogue
            .scalar(QStringLiteral("select CLIENTE from clips where ID = %1").arg(id))
            .toString();
    }

  private slots:
    void init()
    {
        f_.emplace();
        f_->catalogue.addClips(
            {{QStringLiteral("00000001"), QStringLiteral("CH"), QStringLiteral("UM"), 0, 0.0,
              QStringLiteral("/nao/existe/1.avi"), QStringLiteral("ANTIGO")}});
        // Fails the row at once if anything in building the fixture or adding the clip already
        // failed.
        QVERIFY(!QTest::currentTestFailed());
    }
    void cleanup()
    {
        // The dialog goes first because it was built over the fixture's data module and prompts.
        delete dialog_.data();
        f_.reset();
    }

    // Cases where nothing is stored expect only the exact upper-case built-in name to tick the
    // box, so the lower-case spelling does not. Once ACME is stored, only ACME ticks.
    void tickFollowsTheDefaultClient_data()
    {
        QTest::addColumn<QString>("stored"); // empty: nothing stored
        QTest::addColumn<QString>("shown");
        QTest::addColumn<bool>("ticked");

        QTest::newRow("nothing stored, BRENLOW") << QString() << "BRENLOW" << true;
        QTest::newRow("nothing stored, other") << QString() << "ACME" << false;
        QTest::newRow("nothing stored, brenlow in lower case") << QString() << "brenlow" << false;
        QTest::newRow("stored ACME, ACME") << "ACME"
                                           << "ACME" << true;
        QTest::newRow("stored ACME, BRENLOW") << "ACME"
                                              << "BRENLOW" << false;
    }
    void tickFollowsTheDefaultClient()
    {
        QFETCH(QString, stored);
        QFETCH(QString, shown);
        QFETCH(bool, ticked);
        if (!stored.isEmpty())
            f_->store(kSetting, stored);
        addClients({"ACME", "BRENLOW", "brenlow", "ZETA"});
        f_->openCatalogue();
        openDialog();
        // Going to ZETA first makes the move to the shown client a real change of record, so the
        // box is set by navigation rather than left as it was on opening.
        goToClient(QStringLiteral("ZETA"));
        goToClient(shown);

        QCOMPARE(edit()->text(), shown);
        QCOMPARE(box()->isChecked(), ticked);
        // Ticking by the rule stores the name again; nothing else writes the setting.
        QCOMPARE(f_->setting(kSetting), ticked ? shown : stored.isEmpty() ? "<none>" : stored);
    }

    // Ticking stores the current name and unticking leaves the setting alone. After that, the box
    // follows the stored name as the cursor moves between records.
    void operatorTicksAndUnticks()
    {
        addClients({"ACME", "BRENLOW"});
        f_->openCatalogue();
        openDialog();
        goToClient(QStringLiteral("ACME"));
        QVERIFY(!box()->isChecked());

        QTest::mouseClick(box(), Qt::LeftButton);
        QVERIFY(box()->isChecked());
        QCOMPARE(f_->setting(kSetting), QStringLiteral("ACME"));

        QTest::mouseClick(box(), Qt::LeftButton);
        QVERIFY(!box()->isChecked());
        QCOMPARE(f_->setting(kSetting), QStringLiteral("ACME"));

        goToClient(QStringLiteral("BRENLOW"));
        QVERIFY(!box()->isChecked());
        goToClient(QStringLiteral("ACME"));
        QVERIFY(box()->isChecked());
    }

    // With only the built-in default client present, the box is ticked on opening, and that tick
    // also stores the name again.
    void newClientIsTypedInUpperCaseAndKeepsTheBox()
    {
        addClients({"BRENLOW"});
        f_->openCatalogue();
        openDialog();
        QVERIFY(box()->isChecked());

        QTest::mouseClick(navButton("insert"), Qt::LeftButton);
        QCOMPARE(f_->dm.sql_clientes.state(), DatasetState::Insert);
        QCOMPARE(dialog_->focusWidget(), edit());
        QVERIFY(box()->isChecked()); // the empty new row does not touch it

        // "rede norte " is 11 characters plus 40 x's, 51 in all; the posted row is expected to be
        // upper-cased and cut to its first 45 characters.
        const QString typed = QStringLiteral("rede norte ") + QString(40, QLatin1Char('x'));
        QTest::keyClicks(edit(), typed);
        QVERIFY(box()->isChecked());
        QTest::mouseClick(navButton("post"), Qt::LeftButton);
        QCOMPARE(f_->dm.sql_clientes.state(), DatasetState::Browse);

        const QString expected = typed.toUpper().left(45);
        QCOMPARE(f_->catalogue.scalar(QStringLiteral("select CLIENTE from clientes where ID = 2"))
                     .toString(),
                 expected);
        // Leaving the new row and coming back makes the box be worked out for the posted name,
        // which is not the default.
        goToClient(QStringLiteral("BRENLOW"));
        goToClient(expected);
        QVERIFY(!box()->isChecked());
        QCOMPARE(f_->setting(kSetting), QStringLiteral("BRENLOW"));
    }

    void deleteAsksFirst_data()
    {
        QTest::addColumn<bool>("yes");
        QTest::newRow("yes") << true;
        QTest::newRow("no") << false;
    }
    void deleteAsksFirst()
    {
        QFETCH(bool, yes);
        addClients({"ANTIGO"});
        f_->openCatalogue();
        openDialog();
        // The scripted answer must be queued before the click, because the confirmation is asked
        // during it.
        f_->prompts.answer(yes ? Answer::Yes : Answer::No);
        QTest::mouseClick(navButton("delete"), Qt::LeftButton);

        QCOMPARE(f_->prompts.asked(ScriptedPrompts::Kind::Confirm).size(), 1);
        QCOMPARE(f_->catalogue.scalar(QStringLiteral("select count(*) from clientes")).toInt(),
                 yes ? 0 : 1);
        QCOMPARE(storedClipClient(1), QStringLiteral("ANTIGO")); // clips keep the name
    }

    // In maintenance mode OK leaves the clip as it was. In choice mode it writes the current
    // client, or an empty name when there are no clients, and posts a new clip that was still
    // unsaved.
    void selecionar_data()
    {
        QTest::addColumn<int>("tag");
        QTest::addColumn<bool>("newClip");
        QTest::addColumn<QStringList>("clients");
        QTest::addColumn<QString>("expected"); // CLIENTE of the clip afterwards

        const QStringList clients{"ACME", "BRENLOW"};
        QTest::newRow("maintenance")
            << int(TFrmClientes::kMaintenance) << false << clients << "ANTIGO";
        QTest::newRow("choice, saved clip")
            << int(TFrmClientes::kChoice) << false << clients << "BRENLOW";
        QTest::newRow("choice, unsaved new clip")
            << int(TFrmClientes::kChoice) << true << clients << "BRENLOW";
        QTest::newRow("choice, no clients")
            << int(TFrmClientes::kChoice) << false << QStringList() << "";
    }
    void selecionar()
    {
        QFETCH(int, tag);
        QFETCH(bool, newClip);
        QFETCH(QStringList, clients);
        QFETCH(QString, expected);
        addClients(clients);
        f_->openCatalogue();
        Dataset& clips = f_->dm.Sql_Clips;
        // Leaves Sql_Clips in Insert with a new, unsaved clip coded 00000002, which only choice
        // mode is expected to post.
        if (newClip) {
            clips.append();
            f_->dm.Sql_ClipsCODIGO.setAsString(QStringLiteral("00000002"));
            f_->dm.Sql_ClipsCLIENTE.setAsString(QStringLiteral("ANTIGO"));
        }
        openDialog(tag);
        if (!clients.isEmpty())
            goToClient(QStringLiteral("BRENLOW"));
        // The spy must exist before the click, since finished is emitted during it.
        QSignalSpy finished(dialog_.data(), &QDialog::finished);

        QTest::mouseClick(component<QPushButton>(dialog_, "BitBtn1"), Qt::LeftButton);

        QCOMPARE(finished.size(), 1);
        QCOMPARE(finished.at(0).at(0).toInt(), int(QDialog::Accepted));
        // After closing, the dialog is expected to have set its tag back to maintenance.
        QCOMPARE(dialog_->tag(), int(TFrmClientes::kMaintenance));
        QCOMPARE(f_->prompts.asked().size(), 0);
        const bool posted = tag == TFrmClientes::kChoice;
        // In maintenance mode an unsaved new clip stays in Insert and never reaches the database.
        // That is why clip 2 then reads back empty and both the clip count and the search dataset
        // stay at 1.
        QCOMPARE(clips.state(), posted || !newClip ? DatasetState::Browse : DatasetState::Insert);
        QCOMPARE(f_->catalogue.scalar(QStringLiteral("select count(*) from clips")).toInt(),
                 newClip && posted ? 2 : 1);
        QCOMPARE(storedClipClient(newClip ? 2 : 1), newClip && !posted ? QString() : expected);
        QCOMPARE(f_->dm.sql_clips_pesquisa.recordCount(), newClip && posted ? 2 : 1);
        QTRY_VERIFY(dialog_.isNull()); // forgotten once closed
    }

    void closingWithoutChoosing_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("Cancelar") << "button";
        QTest::newRow("Escape") << "escape";
        QTest::newRow("close box") << "close";
    }
    // All three ways of closing are expected to reject the dialog without touching the clip.
    void closingWithoutChoosing()
    {
        QFETCH(QString, how);
        addClients({"BRENLOW"});
        f_->openCatalogue();
        openDialog(TFrmClientes::kChoice);
        QSignalSpy finished(dialog_.data(), &QDialog::finished);

        if (how == QLatin1String("button"))
            QTest::mouseClick(component<QPushButton>(dialog_, "BitBtn2"), Qt::LeftButton);
        else if (how == QLatin1String("escape"))
            QTest::keyClick(dialog_, Qt::Key_Escape);
        else
            dialog_->close();

        QCOMPARE(finished.size(), 1);
        QCOMPARE(finished.at(0).at(0).toInt(), int(QDialog::Rejected));
        QCOMPARE(f_->dm.Sql_Clips.state(), DatasetState::Browse);
        QCOMPARE(storedClipClient(1), QStringLiteral("ANTIGO"));
        QTRY_VERIFY(dialog_.isNull());
    }

    // Closing Sql_Clips before OK makes writing the choice fail. The test expects one Inform
    // prompt, the clip unchanged, and the dialog still closing.
    void failedPostIsReportedAndCloses()
    {
        addClients({"BRENLOW"});
        f_->openCatalogue();
        openDialog(TFrmClientes::kChoice);
        f_->dm.Sql_Clips.close();

        QTest::mouseClick(component<QPushButton>(dialog_, "BitBtn1"), Qt::LeftButton);

        QCOMPARE(f_->prompts.asked(ScriptedPrompts::Kind::Inform).size(), 1);
        QCOMPARE(storedClipClient(1), QStringLiteral("ANTIGO"));
        QTRY_VERIFY(dialog_.isNull());
    }
};

// QTEST_MAIN builds the application and runs each private slot. The moc include is needed because
// the Q_OBJECT class is declared in this .cpp file.
QTEST_MAIN(TestFrmClientes)
#include "tst_frmclientes.moc"
