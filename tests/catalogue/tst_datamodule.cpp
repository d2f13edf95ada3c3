/*
 * Qt Test cases for the catalogue data module TDM, each run against a fresh fixture catalogue that
 * the tests also query through SQLite. Before each test, init builds a settings home, the fixture,
 * scripted prompts and a fake host, then a TDM made with those prompts and that host; cleanup
 * tears them down in reverse. A test seeds rows through the fixture and opens the catalogue as the
 * main window would. It then drives Sql_Clips through edits, posts and removes. Finally it checks
 * the search list sql_clips_pesquisa, the files on disk, the prompts asked and the calls made on
 * the host.
 */
#include "catalogue/clipsearch.h"
#include "catalogue/datamodule.h"
#include "catalogue/funcoes.h"
#include "catalogue/recordinglock.h"
#include "catalogue/settingsstore.h"
#include "ui/scriptedprompts.h"

#include "cataloguefixture.h"
#include "testenv.h"

#include <QDir>
#include <QFile>
#include <QtTest>

#include <latch>
#include <memory>
#include <optional>
#include <thread>

using namespace zj8;

namespace {

// Records what the module asks of its host. saveButton stays empty until the first
// setSaveButtonEnabled call, so a test can tell "never called" apart from "disabled". The delete
// tests expect ingestRefreshes to be 0 or 1.
class FakeHost final : public CatalogueHost {
public:
    void setSaveButtonEnabled(bool enabled) override { saveButton = enabled; ++saveButtonCalls; }
    void refreshIngestList() override { ++ingestRefreshes; }
    std::optional<bool> saveButton;
    int saveButtonCalls = 0;
    int ingestRefreshes = 0;
};

// Creates any missing parent folders, then writes one byte so that QFile::exists sees the file. A
// failed QVERIFY here fails the test but returns only from this helper.
void touch(const QString& path)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("x");
}

} // namespace

// The fixtures are held in optional and unique_ptr members so that init can build a fresh set for
// every test function. dm_ is reset first in cleanup, before the prompts and host it was built
// with.
class TestDataModule : public QObject {
    Q_OBJECT

private:
    std::optional<TestSettingsHome> settings_;
    std::optional<CatalogueFixture> fixture_;
    std::unique_ptr<ScriptedPrompts> prompts_;
    std::unique_ptr<FakeHost> host_;
    std::unique_ptr<TDM> dm_;

    // As the main window opens the catalogue at its first showing.
    void openCatalogue()
    {
        // Closing first lets this run again on an open module, and it also switches the connection
        // to a fixture that has just been replaced, as in twoStationsUpgradeAtOnce. The text index
        // upgrade happens during FDConnection1.open(), before any dataset opens.
        dm_->FDConnection1.close();
        dm_->FDConnection1.setParams(fixture_->params());
        dm_->FDConnection1.open();
        dm_->Sql_Clips.open();
        dm_->sql_tipos.open();
        dm_->sql_clips_pesquisa.open();
        dm_->sql_clientes.open();
        dm_->sql_usuarios.open();
    }
    // Clip files in the fixture's folder; each clip's ARQUIVO is its file there.
    QString clipFile(const QString& name) const { return fixture_->folder() + QStringLiteral("/st/") + name; }
    // Clip IDs follow the order of codes. For example, {"00000003", "00000001", "00000002"} gives
    // ID 2 the code 00000001. Each clip gets type CH, title "T"+code, cue in 0, cue out 0.0 and
    // the file st/<code>.avi.
    void addClipsWithFiles(const QStringList& codes)
    {
        QList<CatalogueFixture::Clip> clips;
        for (const QString& code : codes)
            clips.append({code, QStringLiteral("CH"), QStringLiteral("T") + code, 0, 0.0, clipFile(code + ".avi")});
        fixture_->addClips(clips);
    }
    // Counts rows straight from the fixture, without going through the module's datasets, so it
    // shows what was really deleted or kept.
    int clipCount() { return fixture_->scalar(QStringLiteral("select count(*) from clips")).toInt(); }

private slots:
    // Qt Test calls this before every test function. Each test therefore starts with its own
    // settings home, an empty fixture and no queued answers.
    void init()
    {
        settings_.emplace();
        fixture_.emplace();
        prompts_ = std::make_unique<ScriptedPrompts>();
        host_ = std::make_unique<FakeHost>();
        dm_ = std::make_unique<TDM>(*prompts_, *host_);
    }
    // Called after every test function. The module goes first, while the prompts, host and fixture
    // it uses still exist.
    void cleanup()
    {
        dm_.reset();
        host_.reset();
        prompts_.reset();
        fixture_.reset();
        settings_.reset();
    }

    // Sql_Clips runs in ID order and the search list in code order. Posting ID 2 (code 00000001)
    // moves the search list from row 3 to row 1, where that clip now sits. It also reopens the
    // list, so the new title shows there.
    void editPostKeepsPositionAndReopensTheSearchList()
    {
        addClipsWithFiles({"00000003", "00000001", "00000002"});
        openCatalogue();
        dm_->Sql_Clips.setRecNo(2); // ID 2, code 00000001
        dm_->sql_clips_pesquisa.setRecNo(3);
        dm_->Sql_Clips.edit();
        QCOMPARE(dm_->Sql_Clips.tag(), 1);
        dm_->Sql_ClipsTITULO.setAsString(QStringLiteral("EDITADO"));
        dm_->Sql_Clips.post();
        QCOMPARE(dm_->Sql_Clips.recNo(), 2);
        QCOMPARE(dm_->Sql_Clips.tag(), 1);
        QCOMPARE(dm_->sql_clips_pesquisa.recNo(), 1);
        QCOMPARE(dm_->sql_clips_pesquisaTITULO.asString(), QStringLiteral("EDITADO"));
    }

    // With the tag cleared before the post, Sql_Clips stays on row 3 rather than being relocated.
    // The new CUE_OUT value is kept.
    void clearedTagReturnsToThePostedClip()
    {
        addClipsWithFiles({"00000003", "00000001", "00000002"});
        openCatalogue();
        dm_->Sql_Clips.setRecNo(3);
        dm_->Sql_Clips.edit();
        dm_->Sql_ClipsCUE_OUT.setAsFloat(4.5);
        dm_->Sql_Clips.setTag(0); // as the cue marking does just before its post
        dm_->Sql_Clips.post();
        QCOMPARE(dm_->Sql_Clips.tag(), 0);
        QCOMPARE(dm_->Sql_Clips.recNo(), 3);
        QCOMPARE(dm_->Sql_ClipsCUE_OUT.asFloat(), 4.5);

        // A new row after a cleared tag: the module stays on it.
        dm_->Sql_Clips.append();
        dm_->Sql_ClipsCODIGO.setAsString(QStringLiteral("00000009"));
        dm_->Sql_Clips.post();
        QCOMPARE(dm_->Sql_Clips.tag(), 0);
        QCOMPARE(dm_->Sql_ClipsCODIGO.asString(), QStringLiteral("00000009"));
        QCOMPARE(dm_->sql_clips_pesquisa.recordCount(), 4);

        // An edit sets the tag again; the next new row's post leaves it at 1.
        dm_->Sql_Clips.edit();
        dm_->Sql_Clips.cancel();
        dm_->Sql_Clips.append();
        dm_->Sql_ClipsCODIGO.setAsString(QStringLiteral("00000010"));
        dm_->Sql_Clips.post();
        QCOMPARE(dm_->Sql_Clips.tag(), 1);
    }

    // Only ID 2 has type CP, so the filter leaves one row. After ID 1 becomes CP, the post reopens
    // the list with the filter still applied, giving 2 rows. A refresh keeps the same filter text.
    void postKeepsTheSearchFilter()
    {
        fixture_->addClips({{"00000001", "CH"}, {"00000002", "CP"}, {"00000003", "CH"}});
        openCatalogue();
        dm_->sql_clips_pesquisa.setFilter(QStringLiteral("tipo='CP'"));
        dm_->sql_clips_pesquisa.setFiltered(true);
        QCOMPARE(dm_->sql_clips_pesquisa.recordCount(), 1);
        dm_->Sql_Clips.edit(); // ID 1
        dm_->Sql_ClipsTIPO.setAsString(QStringLiteral("CP"));
        dm_->Sql_Clips.post();
        QCOMPARE(dm_->sql_clips_pesquisa.recordCount(), 2);
        dm_->Sql_Clips.refresh();
        QCOMPARE(dm_->sql_clips_pesquisa.recordCount(), 2);
        QCOMPARE(dm_->sql_clips_pesquisa.filter(), QStringLiteral("tipo='CP'"));
    }

    // Quotes in the typed text must be taken as literal characters. A quote and an "or" clause
    // match no title. A lone quote matches the D'AVILA clip. Empty text gives '%%', which matches
    // every clip.
    void searchTextWithSingleQuotes_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QStringList>("codes");
        QTest::newRow("quote in a name") << "D'AVILA" << QStringList{"00000002"};
        QTest::newRow("injection attempt") << "x' or '1'='1" << QStringList{};
        QTest::newRow("lone quote") << "'" << QStringList{"00000002"};
        QTest::newRow("everything") << "" << QStringList{"00000001", "00000002", "00000003"};
    }
    void searchTextWithSingleQuotes()
    {
        QFETCH(QString, typed);
        QFETCH(QStringList, codes);
        fixture_->addClips({{"00000001", "CH", "ABERTURA"},
                            {"00000002", "CH", "ENTREVISTA D'AVILA"},
                            {"00000003", "CP", "OUTRO"}});
        openCatalogue();
        // The text search statement, with the searched text as an SQL literal.
        QString literal = QStringLiteral("%") + typed + QStringLiteral("%");
        literal = QLatin1Char('\'') + literal.replace(QLatin1Char('\''), QLatin1String("''")) + QLatin1Char('\'');
        QString statement = QStringLiteral("select * from clips where ");
        // The literal follows "like" with no space, which SQL accepts because the quote starts a
        // new token.
        for (const char* column : {"codigo", "titulo", "arquivo", "tipo", "cliente", "detalhe"})
            statement += QLatin1String(column) + QLatin1String(" like") + literal + QLatin1String(" or ");
        // Removes the trailing " or " left after the last column.
        statement.chop(4);
        statement += QStringLiteral(" order by codigo");
        Dataset& search = dm_->sql_clips_pesquisa;
        search.close();
        search.sql().clear();
        search.sql().append(statement);
        search.open();
        QStringList shown;
        for (search.first(); !search.eof(); search.next())
            shown << dm_->sql_clips_pesquisaCODIGO.asString();
        QCOMPARE(shown, codes);
        // The row count stays at 3, showing that none of the typed texts changed the table.
        QCOMPARE(clipCount(), 3);
    }

    // Replaces the search list's statement, reopens it and returns the codes in the order that
    // statement gives. The search list keeps that statement afterwards.
    QStringList searched(const QString& statement)
    {
        Dataset& search = dm_->sql_clips_pesquisa;
        search.close();
        search.sql() = QStringList{statement};
        search.open();
        QStringList shown;
        for (search.first(); !search.eof(); search.next())
            shown << dm_->sql_clips_pesquisaCODIGO.asString();
        return shown;
    }
    // As a catalogue made elsewhere comes: without the clips' text index.
    void dropTextIndex() {
        // Drops the three triggers and the clips_busca table, which leaves clips and its plain
        // indexes.
        for (const char* drop : {"drop trigger clips_busca_ai", "drop trigger clips_busca_ad",
                                 "drop trigger clips_busca_au", "drop table clips_busca"})
            fixture_->exec(QLatin1String(drop));
    }
    // Lists names beginning with "clips" in name order. An empty result gives group_concat NULL,
    // which becomes an empty string and splits into one empty name.
    QStringList schemaNames()
    {
        QStringList names;
        const QString sql = QStringLiteral("select group_concat(name, ' ') from (select name from "
                                           "sqlite_master where type in ('index', 'trigger', "
                                           "'table') and name like 'clips%' order by name)");
        names = fixture_->scalar(sql).toString().split(QLatin1Char(' '));
        return names;
    }

    // A catalogue made elsewhere gains the station's indexes and its text index when it
    // opens; its rows stay as they were, and the index follows changes made by any program.
    void existingCatalogueIsUpgradedOnOpen()
    {
        // With the plain indexes dropped as well, only the clips table itself is left, which the
        // next check confirms.
        dropTextIndex();
        for (const char* drop :
             {"drop index clips_codigo", "drop index clips_tipo", "drop index clips_arquivo"})
            fixture_->exec(QLatin1String(drop));
        QCOMPARE(schemaNames(), QStringList{"clips"});
        fixture_->addClips({{"00000001", "CH", "Reunião de pauta"},
                            {"00000002", "CP", "ENTREVISTA"},
                            {"00000003", "CH", "Outra reunião"}});
        // Snapshots ID, code and title of every row so the test can show that the upgrade leaves
        // the data unchanged.
        const QString rows = QStringLiteral("select group_concat(ID || '|' || CODIGO || '|' || "
                                            "TITULO, ';') from clips");
        const QString before = fixture_->scalar(rows).toString();

        openCatalogue();
        QVERIFY(dm_->hasTextIndex());
        QCOMPARE(fixture_->scalar(rows).toString(), before);
        const QStringList names = schemaNames();
        for (const char* wanted : {"clips_arquivo", "clips_busca", "clips_busca_ad", "clips_busca_ai",
                                   "clips_busca_au", "clips_codigo", "clips_tipo"})
            QVERIFY2(names.contains(QLatin1String(wanted)), wanted);
        // The indexed search matches "Reunião de pauta" and "Outra reunião" from capitals, so case
        // folding covers accented letters.
        QCOMPARE(searched(clipSearchStatement("REUNIÃO", true)),
                 (QStringList{"00000001", "00000003"}));

        // Another program adds, changes and removes clips with plain SQL.
        fixture_->exec("insert into clips (CODIGO, TITULO) values ('00000004', 'REUNIÃO EXTRA')");
        fixture_->exec("update clips set TITULO = 'sem nada' where CODIGO = '00000001'");
        fixture_->exec("delete from clips where CODIGO = '00000003'");
        QCOMPARE(searched(clipSearchStatement("reunião", true)), QStringList{"00000004"});
        QCOMPARE(searched(clipSearchStatement("SEM NADA", true)), QStringList{"00000001"});

        // Opening again adds nothing twice.
        openCatalogue();
        QCOMPARE(schemaNames(), names);
    }

    // Two stations opening a catalogue that lacks the text index at the same moment: one
    // makes the upgrade, the other finds it made; neither fails nor runs without the index.
    void twoStationsUpgradeAtOnce() {
        // Each of the six rounds starts from a fresh catalogue with 3000 clips and no text index.
        // Repeating the race makes an overlap of the two upgrades likely.
        for (int round = 0; round < 6; ++round) {
            fixture_.emplace();
            dropTextIndex();
            fixture_->addNumberedClips(3000);

            struct Station {
                bool textIndex = false;
                QStringList told;
                QString failure;
            };
            Station stations[2];
            // Both threads wait here after setting their parameters, so their connection opens,
            // and with them the upgrades, start together.
            std::latch start(2);
            const auto run = [&](Station& station) {
                // Each station has its own prompts, host and module. Only the fixture's parameters
                // and its own Station record are shared, and the checks run on the main thread
                // after join.
                ScriptedPrompts prompts;
                FakeHost host;
                try {
                    TDM dm(prompts, host);
                    dm.FDConnection1.setParams(fixture_->params());
                    start.arrive_and_wait();
                    dm.FDConnection1.open();
                    station.textIndex = dm.hasTextIndex();
                } catch (const std::exception& e) {
                    station.failure = QString::fromUtf8(e.what());
                }
                // Any prompt at all, such as the warning for a failed upgrade, ends up in told and
                // fails the round.
                for (const auto& asked : prompts.asked())
                    station.told << asked.text;
            };
            std::thread other(run, std::ref(stations[1]));
            run(stations[0]);
            other.join();

            for (const Station& station : stations) {
                QVERIFY2(station.failure.isEmpty(), qPrintable(station.failure));
                QVERIFY2(station.told.isEmpty(), qPrintable(station.told.join('\n')));
                QVERIFY(station.textIndex);
            }
            // The module under test then switches to this round's catalogue, and its indexed
            // search must find the last numbered clip.
            openCatalogue();
            QCOMPARE(searched(clipSearchStatement("CLIPE 2999", true)), QStringList{"00002999"});
        }
    }

    // A catalogue that could be written and was not upgraded is named: its searches are slow.
    // A read-only one is named by the station as read-only; it is searched by scans.
    void upgradeThatFailsIsNamed() {
        // "begin immediate" takes the write lock on the catalogue. The module's upgrade then
        // cannot write, and the test expects exactly one warning and no text index.
        dropTextIndex();
        // Another program holds the catalogue for writing longer than a station waits.
        const QString holder = QStringLiteral("holder");
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), holder);
            db.setDatabaseName(fixture_->path());
            QVERIFY(db.open());
            QSqlQuery hold(db);
            QVERIFY(hold.exec(QStringLiteral("begin immediate")));
            openCatalogue();
            QVERIFY(!dm_->hasTextIndex());
            const auto told = prompts_->asked(ScriptedPrompts::Kind::Warning);
            QCOMPARE(told.size(), 1);
            QVERIFY2(told[0].text.startsWith(
                         QStringLiteral("A pesquisa por texto do catálogo não pôde ser preparada")),
                     qPrintable(told[0].text));
            // Releases the write lock. The inner block then ends so that db and hold are destroyed
            // before removeDatabase, since Qt requires no live handles on a connection that is
            // removed.
            QVERIFY(hold.exec(QStringLiteral("rollback")));
        }
        QSqlDatabase::removeDatabase(holder);
        // Made meanwhile by another station: found without reopening.
        QSqlDatabase db = dm_->FDConnection1.database();
        // Upgrading through the module's own connection stands for another station's work. The
        // test expects hasTextIndex to see the index without the catalogue being reopened.
        upgradeCatalogue(db);
        QVERIFY(dm_->hasTextIndex());
    }

    // Every row must match at least one clip. The rows cover case folding beyond Latin, LIKE
    // wildcard characters, both quote kinds, and the code, client and file columns.
    void searchSameWithAndWithoutIndex_data()
    {
        QTest::addColumn<QString>("text");
        QTest::newRow("accented capitals") << "REUNIÃO";
        QTest::newRow("accented small") << "ção";
        QTest::newRow("accents count") << "reuniao";
        QTest::newRow("greek") << "ΩΜΈΓΑ";
        QTest::newRow("cyrillic") << "мир";
        QTest::newRow("wildcards") << "5_%";
        QTest::newRow("quotes") << "D'\"A";
        QTest::newRow("code digits") << "0000";
        QTest::newRow("client") << "cliente x";
        QTest::newRow("file") << "/ST/";
    }
    // The index finds exactly the clips that a scan of the six columns finds.
    void searchSameWithAndWithoutIndex()
    {
        QFETCH(QString, text);
        fixture_->addClips({{"00000001", "CH", "REUNIÃO", 0, 0.0, "/st/a.avi", "Cliente X"},
                            {"00000002", "CH", "reunião", 0, 0.0, "/ST/b.avi"},
                            {"00000003", "CH", "AÇÃO", 0, 0.0, "", "cliente x"},
                            {"00000004", "CH", "ωμέγα"},
                            {"00000005", "CH", "МИР"},
                            {"00000006", "CH", "5_% D'\"A"},
                            {"00000007", "CH", "reuniao"}});
        // DETALHE is set with plain SQL so that the sixth searched column also holds text to
        // match.
        fixture_->exec("update clips set DETALHE = 'sobre a reunião' where CODIGO = '00000007'");
        openCatalogue();
        const QStringList scanned = searched(clipSearchStatement(text, false));
        // Without this check, an index search and a scan that both found nothing would pass.
        QVERIFY(!scanned.isEmpty());
        QCOMPARE(searched(clipSearchStatement(text, true)), scanned);
    }

    // Names sort as an operator reads them: accented and small letters beside their
    // capitals, not after "Z".
    void namesInAnOperatorsOrder()
    {
        // The same six names go into both clientes and tipos, and both lists must come back in the
        // same order. The names contain no quotes, so they can be pasted into the statement.
        for (const char* name : {"Zé", "álvaro", "Ana", "ÉDSON", "bruno", "Érica"}) {
            fixture_->exec(QStringLiteral("insert into clientes (CLIENTE) values ('%1')").arg(QString::fromUtf8(name)));
            fixture_->exec(QStringLiteral("insert into tipos (TIPO) values ('%1')").arg(QString::fromUtf8(name)));
        }
        openCatalogue();
        const QStringList expected{"álvaro", "Ana", "bruno", "ÉDSON", "Érica", "Zé"};
        for (auto [dataset, field] : {std::pair{&dm_->sql_clientes, &dm_->sql_clientesCLIENTE},
                                      std::pair{&dm_->sql_tipos, &dm_->sql_tiposTIPO}}) {
            QStringList names;
            for (dataset->first(); !dataset->eof(); dataset->next())
                names << field->asString();
            QCOMPARE(names, expected);
        }
    }

    // Duration is cue out minus cue in, shown as hours:minutes:seconds:frames. 12.5 − 0 gives
    // 00:00:12:15, so half a second is 15 frames. 65.5 − 5 = 60.5 gives 00:01:00:15. 0 − 10 gives
    // 00:00:-10:00, and a null cue in counts as 0.
    void duration_data()
    {
        QTest::addColumn<QVariant>("cueIn");
        QTest::addColumn<QVariant>("cueOut");
        QTest::addColumn<QString>("text");
        QTest::newRow("cue-out before cue-in") << QVariant(10) << QVariant(0.0) << "00:00:-10:00";
        QTest::newRow("nothing set") << QVariant(0) << QVariant(0.0) << "00:00:00:00";
        QTest::newRow("missing values count as 0") << QVariant() << QVariant(12.5) << "00:00:12:15";
        QTest::newRow("a minute") << QVariant(5) << QVariant(65.5) << "00:01:00:15";
    }
    void duration()
    {
        QFETCH(QVariant, cueIn);
        QFETCH(QVariant, cueOut);
        QFETCH(QString, text);
        fixture_->addClips({{"00000001", "CH", "A", cueIn, cueOut}});
        openCatalogue();
        QCOMPARE(dm_->sql_clips_pesquisaDURACAO.asString(), text);
        // Recalculated when the list is reopened after a post.
        dm_->Sql_Clips.edit();
        dm_->Sql_ClipsCUE_OUT.setAsFloat(cueOut.toDouble() + 60);
        dm_->Sql_Clips.post();
        QCOMPARE(dm_->sql_clips_pesquisaDURACAO.asString(),
                 segParaTimecode(cueOut.toDouble() + 60 - cueIn.toDouble()));
    }

    // Only the clip's own file depends on the answer. With interrogar on, the question is asked
    // even when the file is missing. When interrogar is unset or "0", the file is deleted without
    // asking.
    void deleteClip_data()
    {
        QTest::addColumn<QString>("interrogar"); // "" = never stored
        QTest::addColumn<int>("answer");         // -1: no question expected
        QTest::addColumn<bool>("fileExists");
        QTest::addColumn<bool>("fileStays");
        QTest::newRow("default: delete without asking") << "" << -1 << true << false;
        QTest::newRow("off") << "0" << -1 << true << false;
        QTest::newRow("on, yes") << "1" << int(Answer::Yes) << true << false;
        QTest::newRow("on, no") << "1" << int(Answer::No) << true << true;
        QTest::newRow("missing file, off") << "0" << -1 << false << false;
        QTest::newRow("missing file, on, yes") << "1" << int(Answer::Yes) << false << false;
    }
    void deleteClip()
    {
        QFETCH(QString, interrogar);
        QFETCH(int, answer);
        QFETCH(bool, fileExists);
        QFETCH(bool, fileStays);
        // An empty interrogar means the setting is never written, so the default applies.
        if (!interrogar.isEmpty())
            leGravaRegistro(QStringLiteral("gravar"), QStringLiteral("interrogar"), interrogar);
        addClipsWithFiles({"00000001", "00000012"});
        const QString file = clipFile(QStringLiteral("00000012.avi"));
        const QString thumbnail = clipFile(QStringLiteral("JPG/00000012.JPG"));
        const QString neighbour = clipFile(QStringLiteral("00000001.avi"));
        // The thumbnail, the other clip's file and its thumbnail always exist. Removing clip 12
        // must leave clip 1's files alone.
        if (fileExists)
            touch(file);
        touch(thumbnail);
        touch(neighbour);
        touch(clipFile(QStringLiteral("JPG/00000001.JPG")));
        // The answer is queued before anything can ask. Rows with −1 queue nothing, and the test
        // expects no question to be asked.
        if (answer >= 0)
            prompts_->answer(Answer(answer));
        openCatalogue();
        // The last row is ID 2, code 00000012.
        dm_->Sql_Clips.last();
        dm_->Sql_Clips.remove();

        QCOMPARE(clipCount(), 1);
        QCOMPARE(QFile::exists(file), fileExists && fileStays);
        QVERIFY(!QFile::exists(thumbnail)); // whatever the answer
        QVERIFY(QFile::exists(neighbour));
        QVERIFY(QFile::exists(clipFile(QStringLiteral("JPG/00000001.JPG"))));
        const auto asked = prompts_->asked(ScriptedPrompts::Kind::Confirm);
        QCOMPARE(asked.size(), answer >= 0 ? 1 : 0);
        if (answer >= 0) {
            QCOMPARE(asked.first().text,
                     QStringLiteral("Gostaria de deletar o arquivo associado \r\n") + file + QStringLiteral("? "));
            QCOMPARE(asked.first().buttons, Buttons::YesNo);
        }
        // Compares all prompts with the confirmations, so the test fails on any warning or other
        // kind of message.
        QCOMPARE(prompts_->asked().size(), asked.size()); // no other message
    }

    // The thumbnail sits in a JPG folder beside the file and is named after the file minus its
    // last four characters, plus ".JPG". For example, "clip.mpeg" loses "mpeg" and becomes
    // "clip..JPG", while "a.mp" and "abc" leave nothing and become ".JPG".
    void thumbnailNames_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("thumbnail");
        QTest::newRow("clip") << "/st/00000012.avi" << "/st/JPG/00000012.JPG";
        QTest::newRow("longer extension") << "/st/clip.mpeg" << "/st/JPG/clip..JPG";
        QTest::newRow("four characters") << "/st/a.mp" << "/st/JPG/.JPG";
        QTest::newRow("three characters") << "/st/abc" << "/st/JPG/.JPG";
        QTest::newRow("blank in name") << "/st/AB CD.avi" << "/st/JPG/AB CD.JPG";
    }
    void thumbnailNames()
    {
        QFETCH(QString, file);
        QFETCH(QString, thumbnail);
        QCOMPARE(thumbnailFor(file), thumbnail);
    }

    // The module deletes exactly the derived name. For "clip.mpeg", "clip..JPG" goes while
    // "clip.JPG" beside it stays. With interrogar unset, nothing is asked.
    void shortAndLongNamesLoseTheirThumbnail_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("thumbnail");
        QTest::newRow("four characters") << "a.mp" << ".JPG";
        QTest::newRow("mpeg") << "clip.mpeg" << "clip..JPG";
    }
    void shortAndLongNamesLoseTheirThumbnail()
    {
        QFETCH(QString, name);
        QFETCH(QString, thumbnail);
        fixture_->addClips({{"00000001", "CH", "A", 0, 0.0, clipFile(name)}});
        touch(clipFile(name));
        touch(clipFile(QStringLiteral("JPG/") + thumbnail));
        touch(clipFile(QStringLiteral("JPG/clip.JPG")));
        openCatalogue();
        dm_->Sql_Clips.remove();
        QVERIFY(!QFile::exists(clipFile(name)));
        QVERIFY(!QFile::exists(clipFile(QStringLiteral("JPG/") + thumbnail)));
        QVERIFY(QFile::exists(clipFile(QStringLiteral("JPG/clip.JPG"))));
    }

    // A network URL and an empty file name are both deleted with no question. After the first
    // remove, Sql_Clips sits on the remaining row, so the second remove deletes it.
    void networkClipIsDeletedWithoutTouchingFiles()
    {
        leGravaRegistro(QStringLiteral("gravar"), QStringLiteral("interrogar"), QStringLiteral("0"));
        fixture_->addClips({{"00000001", "ST", "LIVE", 0, 0.0, QStringLiteral("rtmp://127.0.0.1/live/x.flv")},
                            {"00000002", "CH", "SEM ARQUIVO", 0, 0.0, QString()}});
        openCatalogue();
        dm_->Sql_Clips.remove();
        dm_->Sql_Clips.remove();
        QCOMPARE(clipCount(), 0);
        QCOMPARE(prompts_->asked().size(), 0);
    }

    // "talvez" is neither "0" nor "1". Converting it throws before anything changes, so the row,
    // both files and the ingest list are untouched.
    void interrogarThatIsNoSwitchStopsTheDelete()
    {
        leGravaRegistro(QStringLiteral("gravar"), QStringLiteral("interrogar"), QStringLiteral("talvez"));
        addClipsWithFiles({"00000001"});
        touch(clipFile(QStringLiteral("00000001.avi")));
        touch(clipFile(QStringLiteral("JPG/00000001.JPG")));
        openCatalogue();
        QVERIFY_THROWS_EXCEPTION(ConversionError, dm_->Sql_Clips.remove());
        QCOMPARE(clipCount(), 1);
        QCOMPARE(dm_->Sql_Clips.recordCount(), 1);
        QVERIFY(QFile::exists(clipFile(QStringLiteral("00000001.avi"))));
        QVERIFY(QFile::exists(clipFile(QStringLiteral("JPG/00000001.JPG"))));
        QCOMPARE(host_->ingestRefreshes, 0);
    }

    // A clip whose file a recording writes, of this station or another, keeps its row and its
    // file; nothing is asked. Once the recording ends it can be deleted.
    void recordingClipIsNotDeleted() {
        leGravaRegistro(QStringLiteral("gravar"), QStringLiteral("interrogar"),
                        QStringLiteral("1"));
        addClipsWithFiles({"00000001", "00000002"});
        const QString file = clipFile(QStringLiteral("00000002.avi"));
        QDir().mkpath(QFileInfo(file).absolutePath());
        RecordingLock recording = RecordingLock::create(file);
        QVERIFY(recording.held());
        QVERIFY(isBeingRecorded(file));
        openCatalogue();
        dm_->Sql_Clips.last();
        try {
            dm_->Sql_Clips.remove();
            QFAIL("deleted");
        } catch (const DatabaseError& refused) {
            QCOMPARE(
                QString::fromUtf8(refused.what()),
                QStringLiteral("O clipe 00000002 está sendo gravado e não será excluído: \r\n") +
                    file);
        }
        QCOMPARE(clipCount(), 2);
        QVERIFY(QFile::exists(file));
        QCOMPARE(prompts_->asked().size(), 0);

        // Once the lock is released, the same row, which is still the current one, can be removed.
        // The queued Yes deletes the file as well.
        recording.release();
        QVERIFY(!isBeingRecorded(file));
        prompts_->answer(Answer::Yes);
        dm_->Sql_Clips.remove();
        QCOMPARE(clipCount(), 1);
        QVERIFY(!QFile::exists(file));
    }

    // Sql_Clips follows ID order while the search list follows code order. After ID 2 (code 10)
    // goes, Sql_Clips moves to ID 3 (code 30). The list, now 20, 30, 40, follows it to row 2, and
    // the host is asked once to refresh ingest.
    void deleteRelocatesTheSearchList()
    {
        // IDs 1..4 carry codes in another order than their IDs.
        addClipsWithFiles({"00000040", "00000010", "00000030", "00000020"});
        openCatalogue();
        dm_->Sql_Clips.setRecNo(2); // ID 2 is deleted; ID 3 (code 30) follows it
        dm_->Sql_Clips.remove();
        QCOMPARE(dm_->Sql_ClipsID.asInteger(), 3);
        QCOMPARE(dm_->sql_clips_pesquisaID.asInteger(), 3);
        QCOMPARE(dm_->sql_clips_pesquisa.recNo(), 2); // codes 20, 30, 40
        QCOMPARE(host_->ingestRefreshes, 1);

        // The clip that follows is not in the narrowed list: the list stays on its first row.
        dm_->sql_clips_pesquisa.setFilter(QStringLiteral("codigo='00000020'"));
        dm_->sql_clips_pesquisa.setFiltered(true);
        dm_->Sql_Clips.first();
        // IDs 1, 3 and 4 remain. The filtered list holds only ID 4 (code 20), so ID 3 cannot be
        // found in it.
        dm_->Sql_Clips.remove(); // ID 1 goes, ID 3 follows
        QCOMPARE(dm_->Sql_ClipsID.asInteger(), 3);
        QCOMPARE(dm_->sql_clips_pesquisa.recNo(), 1);
        QCOMPARE(dm_->sql_clips_pesquisaCODIGO.asString(), QStringLiteral("00000020"));
    }

    // With no rows left, the search list must stay open but empty at position 0, and ingest is
    // still refreshed once.
    void deletingTheOnlyClip()
    {
        addClipsWithFiles({"00000001"});
        openCatalogue();
        dm_->Sql_Clips.remove();
        QVERIFY(dm_->Sql_Clips.isEmpty());
        QVERIFY(dm_->sql_clips_pesquisa.isEmpty());
        QVERIFY(dm_->sql_clips_pesquisa.isActive());
        QCOMPARE(dm_->sql_clips_pesquisa.recNo(), 0);
        QCOMPARE(host_->ingestRefreshes, 1);
    }

    // The button tracks edit and append modes: it is enabled on entering either mode and disabled
    // after a post, a cancel or the connection closing. Closing also closes Sql_Clips, so its
    // fields read as null or 0.
    void saveButtonFollowsTheEditorState()
    {
        addClipsWithFiles({"00000001"});
        QCOMPARE(host_->saveButton, std::nullopt); // nothing at creation
        openCatalogue();
        QCOMPARE(host_->saveButton, false);
        dm_->Sql_Clips.edit();
        QCOMPARE(host_->saveButton, true);
        dm_->Sql_Clips.post();
        QCOMPARE(host_->saveButton, false);
        dm_->Sql_Clips.append();
        QCOMPARE(host_->saveButton, true);
        dm_->Sql_Clips.cancel();
        QCOMPARE(host_->saveButton, false);
        dm_->Sql_Clips.edit();
        QCOMPARE(host_->saveButton, true);
        dm_->FDConnection1.close();
        QCOMPARE(host_->saveButton, false);
        QVERIFY(!dm_->Sql_Clips.isActive());
        QVERIFY(dm_->Sql_ClipsCODIGO.isNull());
        QCOMPARE(dm_->Sql_ClipsID.asInteger(), 0);
    }

    // Setting new parameters on an open connection closes the datasets. The caller reopens each
    // one, sql_log included, and later posts must still reopen the search list.
    void reconnectingOpensTheQueriesAgain()
    {
        addClipsWithFiles({"00000001"});
        openCatalogue();
        dm_->FDConnection1.setParams({QStringLiteral("Database=") + fixture_->path(),
                                      QStringLiteral("DriverID=MSAcc")});
        QVERIFY(!dm_->sql_clips_pesquisa.isActive());
        dm_->FDConnection1.open();
        for (Dataset* d : {&dm_->Sql_Clips, &dm_->sql_tipos, &dm_->sql_clips_pesquisa,
                           &dm_->sql_clientes, &dm_->sql_log, &dm_->sql_usuarios})
            d->open();
        QCOMPARE(dm_->sql_clips_pesquisa.recordCount(), 1);
        dm_->Sql_Clips.edit();
        dm_->Sql_ClipsTITULO.setAsString(QStringLiteral("DEPOIS"));
        dm_->Sql_Clips.post();
        QCOMPARE(dm_->sql_clips_pesquisaTITULO.asString(), QStringLiteral("DEPOIS"));
    }
};

// QTEST_MAIN supplies main for this test class. The moc include is needed because the Q_OBJECT
// class is declared in this .cpp file.
QTEST_MAIN(TestDataModule)
#include "tst_datamodule.moc"
