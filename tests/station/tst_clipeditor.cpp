// Registration of existing files as clips, and the clip editor's buttons.

#include "station/frmprincipal.h"

#include "inventoryfixture.h"
#include "ui/datacontrols.h"
#include "ui/datagrid.h"
#include "ui/datanavigator.h"

#include <QHeaderView>
#include <QLineEdit>
#include <QPushButton>
#include <QSqlQuery>
#include <QStatusBar>
#include <QTimer>
#include <QToolButton>
#include <QtTest>

using namespace zj8;

using Kind = ScriptedPrompts::Kind;

namespace {

// Expected text of the Inform prompt for a file that can't be probed; refused() only checks that
// the prompt starts with it, and the "\r\n" inside must match exactly.
const QString kRefused =
    QStringLiteral("Arquivo corrompido ou sem codec instalado!\r\nNão será cadastrado");

// One clips row as rowOf() reads it back; the cues start at -1 so a row that was never found can't
// pass the 0.0 cue comparisons in registration().
struct Row {
    QString codigo, tipo, titulo, arquivo, info, formato;
    double cueIn = -1, cueOut = -1;
};

} // namespace

// Each test function gets a fresh InventoryFixture from init() and loses it in cleanup(), so
// catalogue rows, scripted prompts and copied files don't carry over between data rows; media_
// lives for the whole run.
class TestClipEditor : public QObject {
    Q_OBJECT

  private slots:
    void initTestCase() {
        QVERIFY(media_.isValid());
        // clip.avi is made once here and is only ever the source of copies, except in the dialog
        // row of registration(), which registers this very file.
        InventoryFixture::makeMedia(media_.filePath("clip.avi"));
    }
    void init() { fx_ = std::make_unique<InventoryFixture>(); }
    void cleanup() { fx_.reset(); }

    // Checks the editor before any edit: saving is disabled, the three edits force the case shown,
    // and the navigator shows exactly the four listed buttons with their hints while Post stays
    // hidden.
    void editorControls() {
        fx_->show();
        TFrmPrincipal& w = *fx_->w;
        QVERIFY(!ctl<QPushButton>(w, "btsalvar")->isEnabled());
        QCOMPARE(ctl<zj8::DataEdit>(w, "DBEdit1")->charCase(), CharCase::Upper);
        QCOMPARE(ctl<zj8::DataEdit>(w, "DBEdit6")->charCase(), CharCase::Upper);
        QCOMPARE(ctl<zj8::DataEdit>(w, "DBEditArquivo")->charCase(), CharCase::Lower);
        QCOMPARE(ctl<zj8::DataNavigator>(w, "DBNavigator4")->toolTip(),
                 QStringLiteral("Navega pelos clipes cadastrados"));
        const QList<QPair<NavButton, QString>> hints{{NavButton::Prior, "Clip anterior"},
                                                     {NavButton::Next, "Próximo Clip"},
                                                     {NavButton::Delete, "Deletar clip"},
                                                     {NavButton::Cancel, "Cancelar edição"}};
        for (const auto& [button, hint] : hints) {
            // isVisibleTo(&w) asks whether the button would be shown with the window, so the check
            // doesn't depend on the window being exposed on screen.
            QVERIFY(ctl<zj8::DataNavigator>(w, "DBNavigator4")->button(button)->isVisibleTo(&w));
            QCOMPARE(ctl<zj8::DataNavigator>(w, "DBNavigator4")->button(button)->toolTip(), hint);
        }
        QVERIFY(
            !ctl<zj8::DataNavigator>(w, "DBNavigator4")->button(NavButton::Post)->isVisibleTo(&w));
    }

    // Each row traces a code choice. Row 1: nothing typed and 00000001 taken gives 00000002; the
    // blank becomes "_", the extension is dropped and the title is upper case. Row 2: the numeric
    // name starts the code at 00020150, and 00020150 and 00020151 are taken, so 00020152 is used,
    // while the box holds 00000003. Row 3: "7" is padded to 00000007, which is taken, so 00000008
    // is stored while the box keeps 00000007.
    void registration_data() {
        QTest::addColumn<QString>("fileName");
        QTest::addColumn<QString>("typed");        // in EdCodigo
        QTest::addColumn<QStringList>("existing"); // codes already catalogued, by ID
        QTest::addColumn<bool>("viaDialog");       // else clicked in the ingest list
        QTest::addColumn<bool>("ingestHasType");   // a type has the ingest folder
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("box");
        QTest::addColumn<QString>("tipo");

        QTest::newRow("blank in the name, next free code")
            << "AB CD.avi"
            << "" << QStringList{"00000001"} << false << true << "00000002"
            << "AB_CD"
            << "00000002"
            << "CP";
        QTest::newRow("numeric name raised past taken codes, folder without type")
            << "20150.avi"
            << "" << QStringList{"00020150", "00020151", "00000001"} << false << false << "00020152"
            << "20150"
            << "00000003"
            << "";
        QTest::newRow("typed code taken, file from the dialog")
            << "clip.avi"
            << "7" << QStringList{"00000007"} << true << true << "00000008"
            << "CLIP"
            << "00000007"
            << "CP";
    }
    void registration() {
        QFETCH(QString, fileName);
        QFETCH(QString, typed);
        QFETCH(QStringList, existing);
        QFETCH(bool, viaDialog);
        QFETCH(bool, ingestHasType);
        QFETCH(QString, code);
        QFETCH(QString, title);
        QFETCH(QString, box);
        QFETCH(QString, tipo);

        // The existing clips live under /outro/, so none shares the new file's ARQUIVO and rowOf()
        // can only find the row just registered.
        for (const QString& c : existing)
            fx_->catalogue.addClips({{c, "CH", "CLIPE " + c, 0, 0.0, "/outro/" + c + ".avi"}});
        // Folders compare without regard to case.
        addType("CP", ingestHasType ? fx_->ingest.toUpper() : fx_->storage);
        fx_->show();
        TFrmPrincipal& w = *fx_->w;
        // In the dialog row the file is media_/clip.avi itself, which already exists, so the copy
        // is skipped; ingest rows copy the media under the row's own name.
        const QString folder = viaDialog ? media_.path() : fx_->ingest;
        const QString file = folder + '/' + fileName;
        if (!QFile::exists(file))
            QVERIFY(QFile::copy(media_.filePath("clip.avi"), file));
        // The path must be queued before the click, because the open-file dialog is asked during
        // the click; the ingest rows select the file in the list instead.
        if (viaDialog)
            fx_->prompts.choosePath(file);
        else
            InventoryFixture::clickFile(ctl<zj8::FileListBox>(w, "FileListBoxIngest"), fileName);
        // Set even when empty, so the code comes only from the catalogue and the file name.
        ctl<QLineEdit>(w, "EdCodigo")->setText(typed);

        QTest::mouseClick(ctl<QPushButton>(w, "btCadastraVideo"), Qt::LeftButton);

        // The dialog is asked once, starts in the ingest folder and has no filter.
        if (viaDialog) {
            const auto chosen = fx_->prompts.asked(Kind::OpenFile);
            QCOMPARE(chosen.size(), 1);
            QCOMPARE(chosen.front().text, QStringLiteral("Selecione o arquivo de video"));
            QCOMPARE(chosen.front().startDir, fx_->ingest);
            QVERIFY(chosen.front().filter.isEmpty());
        }
        // Every scripted answer was used and registration raised neither an Inform nor a Warning.
        QCOMPARE(fx_->prompts.unanswered(), 0);
        QVERIFY(fx_->prompts.asked(Kind::Inform).isEmpty());
        QVERIFY(fx_->prompts.asked(Kind::Warning).isEmpty());
        QCOMPARE(ctl<QLineEdit>(w, "EdCodigo")->text(), box);
        // Exactly one row was added, whatever the number of existing clips.
        QCOMPARE(count(), existing.size() + 1);
        const Row row = rowOf(file);
        QCOMPARE(row.codigo, code);
        QCOMPARE(row.titulo, title);
        QCOMPARE(row.tipo, tipo);
        QCOMPARE(row.cueIn, 0.0);
        QCOMPARE(row.cueOut, 0.0);
        QVERIFY(row.info.startsWith("Formato: "));
        // The row's INFO is the probe text kept in the window state and shown in the status bar,
        // so all three must agree.
        QCOMPARE(row.info, w.state().g_FileInfoText);
        QCOMPARE(ctl<QStatusBar>(w, "StatusBar")->currentMessage(), row.info);
        QCOMPARE(row.formato, QStringLiteral("LR")); // 320×240
        // The editor stands on the new clip, which is saved.
        QCOMPARE(fx_->dm->Sql_ClipsCODIGO.asString(), code);
        // Not editing and save disabled show that the new row was posted, not left in insert.
        QVERIFY(!fx_->dm->Sql_Clips.isEditing());
        QVERIFY(!ctl<QPushButton>(w, "btsalvar")->isEnabled());
    }

    // Answer given to the duplicate prompt: Yes registers the file again under another code (2
    // rows), No leaves the single row.
    void registerTwice_data() {
        QTest::addColumn<int>("answer");
        QTest::addColumn<int>("rows");
        QTest::newRow("yes adds it again") << int(Answer::Yes) << 2;
        QTest::newRow("no stops") << int(Answer::No) << 1;
    }
    void registerTwice() {
        QFETCH(int, answer);
        QFETCH(int, rows);
        fx_->show();
        TFrmPrincipal& w = *fx_->w;
        const QString file = fx_->ingest + "/clip.avi";
        QVERIFY(QFile::copy(media_.filePath("clip.avi"), file));
        InventoryFixture::clickFile(ctl<zj8::FileListBox>(w, "FileListBoxIngest"), "clip.avi");
        QTest::mouseClick(ctl<QPushButton>(w, "btCadastraVideo"), Qt::LeftButton);
        QCOMPARE(count(), 1);

        // The same file is selected again; the answer is queued before the click since the confirm
        // is asked during it.
        InventoryFixture::clickFile(ctl<zj8::FileListBox>(w, "FileListBoxIngest"), "clip.avi");
        fx_->prompts.answer(Answer(answer));
        QTest::mouseClick(ctl<QPushButton>(w, "btCadastraVideo"), Qt::LeftButton);
        const auto asked = fx_->prompts.asked(Kind::Confirm);
        QCOMPARE(asked.size(), 1);
        // The text is compared in full, including the "\n\r" after the first sentence and the
        // "\r\n" before the question.
        QCOMPARE(asked.front().text, "Clipe já cadastrado!\n\r" + file +
                                         "\r\n Gostaria de cadastrar o clip com outro código ?");
        QCOMPARE(asked.front().buttons, Buttons::YesNo);
        QCOMPARE(count(), rows);
        // Distinct codes equal to the row count prove the second registration got a code of its
        // own.
        QCOMPARE(fx_->catalogue.scalar("select count(distinct CODIGO) from clips").toInt(), rows);
    }

    // Over more clips than a page, the registered clip is in the grid, which shows the whole
    // list with the cursor's row in view.
    void registrationShowsEveryClip() {
        // 400 rows plus the new one, more than a grid page, so the test shows the new row is
        // loaded and scrolled into view and not just appended past the end.
        fx_->catalogue.addNumberedClips(400);
        fx_->catalogue.exec(QStringLiteral("update clips set INFO = 'Formato: avi'"));
        fx_->show();
        TFrmPrincipal& w = *fx_->w;
        QVERIFY(QFile::copy(media_.filePath("clip.avi"), fx_->ingest + "/clip.avi"));
        InventoryFixture::clickFile(ctl<zj8::FileListBox>(w, "FileListBoxIngest"), "clip.avi");
        QTest::mouseClick(ctl<QPushButton>(w, "btCadastraVideo"), Qt::LeftButton);
        QCOMPARE(count(), 401);
        Dataset& list = fx_->dm->sql_clips_pesquisa;
        auto* grid = ctl<DataGrid>(w, "DBGrid1");
        // Polled, since the grid may finish filling its 401 rows after the click has returned.
        QTRY_COMPARE(grid->verticalHeader()->count(), 401);
        QCOMPARE(list.loadedRecordCount(), 401);
        // recNo() counts from 1 and grid rows from 0, so the current grid row is recNo() - 1.
        QCOMPARE(grid->currentIndex().row(), list.recNo() - 1);
        // The current cell's rectangle overlapping the viewport means the new clip's row is on
        // screen.
        QVERIFY(grid->viewport()->rect().intersects(grid->visualRect(grid->currentIndex())));
        // The file is catalogued once, not once per refresh.
        QCOMPARE(fx_->catalogue.scalar("select count(*) from clips where ARQUIVO like '%clip.avi'")
                     .toInt(),
                 1);
    }

    // Refusals: nothing is appended, no row is left in insert.
    void refused_data() {
        // Row traces: "unreadable file" writes text, not media, and gets the Inform refusal; "clip
        // in edit" is stopped by a Warning; a 51-character name gives a 51-character title; "path
        // over 255" nests four folders of 60 characters, 4 × 61 = 244 characters plus "/clip.avi"
        // (9) and the ingest path, which together pass 255.
        QTest::addColumn<QString>("content"); // "media" or a text for a file that is none
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("depth");    // folders of 60 characters above the file
        QTest::addColumn<bool>("editing"); // a clip is in edit already
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("message"); // start of the message
        QTest::newRow("unreadable file")
            << "não é video"
            << "lixo.avi" << 0 << false << int(Kind::Inform) << kRefused;
        QTest::newRow("clip in edit") << "media"
                                      << "clip.avi" << 0 << true << int(Kind::Warning)
                                      << "Primeiramente Salve ou cancele o clipe em edição!";
        QTest::newRow("title over 50")
            << "media" << QString(51, 'T') + ".avi" << 0 << false << int(Kind::Warning)
            << "O título \"" + QString(51, 'T') + "\" tem 51 caracteres";
        QTest::newRow("path over 255")
            << "media"
            << "clip.avi" << 4 << false << int(Kind::Warning) << "O caminho \"";
    }
    void refused() {
        QFETCH(QString, content);
        QFETCH(QString, name);
        QFETCH(int, depth);
        QFETCH(bool, editing);
        QFETCH(int, kind);
        QFETCH(QString, message);
        fx_->catalogue.addClips({{"00000001", "CH", "EXISTENTE", 0, 0.0, "/outro/1.avi"}});
        fx_->show();
        TFrmPrincipal& w = *fx_->w;
        QString folder = fx_->ingest;
        // Folder i is named by 60 copies of 'a' + i, so the names are 'aaa…', 'bbb…', 'ccc…',
        // 'ddd…'.
        for (int i = 0; i < depth; ++i)
            folder += '/' + QString(60, QChar('a' + i));
        QVERIFY(QDir().mkpath(folder));
        const QString file = folder + '/' + name;
        if (content == "media")
            QVERIFY(QFile::copy(media_.filePath("clip.avi"), file));
        else
            InventoryFixture::writeFile(file, content.toUtf8());
        // Files in nested folders are not in the ingest list, so they come through the open-file
        // dialog.
        if (depth == 0)
            InventoryFixture::clickFile(ctl<zj8::FileListBox>(w, "FileListBoxIngest"), name);
        else
            fx_->prompts.choosePath(file);
        // Puts the existing clip in edit before the click, so registration meets an edit in
        // progress.
        if (editing)
            fx_->dm->Sql_Clips.edit();

        QTest::mouseClick(ctl<QPushButton>(w, "btCadastraVideo"), Qt::LeftButton);

        // Exactly one prompt of the row's kind, and its text starts with the expected message; the
        // full text is printed if it doesn't.
        const auto asked = fx_->prompts.asked(Kind(kind));
        QCOMPARE(asked.size(), 1);
        QVERIFY2(asked.front().text.startsWith(message), qPrintable(asked.front().text));
        // Only the pre-existing clip remains: nothing was appended.
        QCOMPARE(count(), 1);
        // The edit state is what it was before the click: an edit in progress survives, and no
        // insert is left open.
        QCOMPARE(fx_->dm->Sql_Clips.isEditing(), editing);
        // A file that isn't media leaves no probe text; media refused for another reason still has
        // its probe text shown in the status bar.
        if (content != "media")
            QVERIFY(w.state().g_FileInfoText.isEmpty());
        else
            QCOMPARE(ctl<QStatusBar>(w, "StatusBar")->currentMessage(), w.state().g_FileInfoText);
    }

    void arquivo_data() {
        // Row traces: type CP has the storage folder, so the dialog starts there; type XX is not
        // in tipos, so it starts in the ingest folder; with the dialog cancelled and the clip's
        // own file gone, INFO is empty and FORMATO falls back to "SD".
        QTest::addColumn<QString>("tipo"); // of the clip; type "CP" has the storage folder
        QTest::addColumn<bool>("clipFileExists");
        QTest::addColumn<bool>("pick"); // else the dialog is cancelled
        QTest::addColumn<bool>("startsInStorage");
        QTest::newRow("picked, type folder") << "CP" << true << true << true;
        QTest::newRow("cancelled, no such type") << "XX" << true << false << false;
        QTest::newRow("cancelled, file gone") << "CP" << false << false << true;
    }
    // "arquivo" points the clip at another file and probes it; cancelled, it still puts
    // the clip in edit and probes its own file.
    void arquivo() {
        QFETCH(QString, tipo);
        QFETCH(bool, clipFileExists);
        QFETCH(bool, pick);
        QFETCH(bool, startsInStorage);
        const QString own = fx_->ingest + "/proprio.avi";
        if (clipFileExists)
            QVERIFY(QFile::copy(media_.filePath("clip.avi"), own));
        addType("CP", fx_->storage);
        fx_->catalogue.addClips({{"00000001", tipo, "CLIPE", 0, 0.0, own}});
        // INFO and FORMATO get old values, so both the probe's changes in the editor and the
        // unchanged stored row can be seen.
        fx_->catalogue.exec("update clips set INFO = 'velho', FORMATO = 'HD'");
        fx_->show();
        TFrmPrincipal& w = *fx_->w;
        // The value FORMATO takes when there is no file to probe.
        w.state().g_ResolutionClass = "SD";
        const QString picked = fx_->storage + "/novo.avi";
        QVERIFY(QFile::copy(media_.filePath("clip.avi"), picked));
        // std::nullopt makes the scripted dialog return as cancelled.
        fx_->prompts.choosePath(pick ? std::optional<QString>(picked) : std::nullopt);

        QTest::mouseClick(ctl<QPushButton>(w, "btarquivo"), Qt::LeftButton);

        const auto chosen = fx_->prompts.asked(Kind::OpenFile);
        QCOMPARE(chosen.size(), 1);
        QCOMPARE(chosen.front().startDir, startsInStorage ? fx_->storage : fx_->ingest);
        QVERIFY(fx_->dm->Sql_Clips.isEditing());
        QVERIFY(ctl<QPushButton>(w, "btsalvar")->isEnabled());
        TDM& dm = *fx_->dm;
        // A picked file replaces ARQUIVO; a cancelled dialog keeps the clip's own path.
        QCOMPARE(dm.Sql_ClipsARQUIVO.asString(), pick ? picked : own);
        // Whenever some file exists to probe, the editor gets a fresh "Formato: " text and "LR".
        if (pick || clipFileExists) {
            QVERIFY(dm.Sql_ClipsINFO.asString().startsWith("Formato: "));
            QCOMPARE(dm.Sql_ClipsFORMATO.asString(), QStringLiteral("LR"));
        } else {
            QVERIFY(dm.Sql_ClipsINFO.asString().isEmpty());
            QCOMPARE(dm.Sql_ClipsFORMATO.asString(), QStringLiteral("SD"));
        }
        // Nothing is stored until "Salvar".
        QCOMPARE(fx_->catalogue.scalar("select INFO from clips").toString(),
                 QStringLiteral("velho"));
    }

    // Typing into DBEdit6 starts an edit and enables save; after saving the title is stored upper
    // case and the search list shows the new title too.
    void salvar() {
        fx_->catalogue.addClips({{"00000001", "CH", "ANTES", 0, 0.0, "/outro/1.avi"}});
        fx_->show();
        TFrmPrincipal& w = *fx_->w;
        // Focus and select-all make the typed text replace "ANTES" instead of being added to it.
        ctl<zj8::DataEdit>(w, "DBEdit6")->setFocus();
        ctl<zj8::DataEdit>(w, "DBEdit6")->selectAll();
        QTest::keyClicks(ctl<zj8::DataEdit>(w, "DBEdit6"), "depois");
        QVERIFY(ctl<QPushButton>(w, "btsalvar")->isEnabled());
        QTest::mouseClick(ctl<QPushButton>(w, "btsalvar"), Qt::LeftButton);
        QVERIFY(!ctl<QPushButton>(w, "btsalvar")->isEnabled());
        QVERIFY(!fx_->dm->Sql_Clips.isEditing());
        QCOMPARE(fx_->catalogue.scalar("select TITULO from clips").toString(),
                 QStringLiteral("DEPOIS"));
        QCOMPARE(fx_->dm->sql_clips_pesquisaTITULO.asString(), QStringLiteral("DEPOIS"));
    }

    // "Cliente" opens the clients dialog to choose: "Selecionar" writes and posts.
    void clienteChosen() {
        fx_->catalogue.addClips({{"00000001", "CH", "CLIPE", 0, 0.0, "/outro/1.avi"}});
        fx_->catalogue.exec("insert into clientes (CLIENTE) values ('ACME')");
        fx_->show();
        TFrmPrincipal& w = *fx_->w;
        // modalCloser is stopped here; the zero-delay timer below handles the dialog instead.
        fx_->modalCloser.stop();
        QString title;
        // The click on btcliente blocks in the dialog's modal loop, where this timer fires; a
        // failing QVERIFY inside the lambda only returns from the lambda, so the test fails
        // through the title check after the click.
        QTimer::singleShot(0, [&] {
            QWidget* dialog = QApplication::activeModalWidget();
            QVERIFY(dialog);
            title = dialog->windowTitle();
            QTest::mouseClick(dialog->findChild<QPushButton*>("BitBtn1"), Qt::LeftButton);
        });
        QTest::mouseClick(ctl<QPushButton>(w, "btcliente"), Qt::LeftButton);
        QCOMPARE(title, QStringLiteral("Cadastro de clientes"));
        QCOMPARE(fx_->catalogue.scalar("select CLIENTE from clips").toString(),
                 QStringLiteral("ACME"));
        QVERIFY(!fx_->dm->Sql_Clips.isEditing());
    }

    // Row 2 adds a missing file, an empty path and a path that is a folder, all of which must be
    // deleted.
    void excluirSemVideo_data() {
        QTest::addColumn<bool>("withMissing");
        QTest::newRow("all files exist") << false;
        QTest::newRow("missing files, network and empty addresses") << true;
    }
    // Exactly the clips whose file is gone go; network clips stay.
    void excluirSemVideo() {
        QFETCH(bool, withMissing);
        const QString here = fx_->storage + "/aqui.avi";
        // The one local file that exists; its content doesn't matter.
        InventoryFixture::writeFile(here, "x");
        QList<CatalogueFixture::Clip> clips{
            {"00000001", "CH", "AQUI", 0, 0.0, here},
            {"00000002", "ST", "REDE", 0, 0.0, "rtmp://127.0.0.1/live/canal"}};
        if (withMissing) {
            clips.append({"00000003", "CH", "SUMIU", 0, 0.0, fx_->storage + "/sumiu.avi"});
            clips.append({"00000004", "CP", "VAZIO", 0, 0.0, ""});
            clips.append({"00000005", "CH", "PASTA", 0, 0.0, fx_->storage});
        }
        fx_->catalogue.addClips(clips);
        fx_->show();
        TFrmPrincipal& w = *fx_->w;

        QTest::mouseClick(ctl<QPushButton>(w, "BtDeletarAusentes"), Qt::LeftButton);

        // IDs follow the insertion order 1..n; a deleted row yields an invalid value and is left
        // out of the list.
        QStringList left;
        for (int id = 1; id <= clips.size(); ++id) {
            const QVariant t = fx_->catalogue.scalar(
                QStringLiteral("select TITULO from clips where ID = %1").arg(id));
            if (t.isValid())
                left << t.toString();
        }
        QCOMPARE(left, (QStringList{"AQUI", "REDE"}));
        // The deletion asks nothing, leaves the existing file on disk, and refreshes both the
        // editor's and the search list's records.
        QVERIFY(fx_->prompts.asked().isEmpty());
        QVERIFY(QFile::exists(here));
        QCOMPARE(fx_->dm->Sql_Clips.recordCount(), 2);
        QCOMPARE(fx_->dm->sql_clips_pesquisa.recordCount(), 2);
    }

    // With the storage folder out of reach no file can be judged gone: those clips stay,
    // and the status bar says how many.
    void excluirSemVideoWithStorageMissing() {
        // nao-montado is never created, so the folders of LONGE1 and LONGE2 can't be reached;
        // SUMIU's folder exists, so its missing file is judged gone.
        const QString here = fx_->storage + "/aqui.avi";
        InventoryFixture::writeFile(here, "x");
        const QString unmounted = fx_->storage + "/nao-montado";
        fx_->catalogue.addClips({{"00000001", "CH", "AQUI", 0, 0.0, here},
                                 {"00000002", "CH", "LONGE1", 0, 0.0, unmounted + "/1.avi"},
                                 {"00000003", "CH", "SUMIU", 0, 0.0, fx_->storage + "/sumiu.avi"},
                                 {"00000004", "CH", "LONGE2", 0, 0.0, unmounted + "/sub/2.avi"}});
        fx_->show();
        TFrmPrincipal& w = *fx_->w;

        QTest::mouseClick(ctl<QPushButton>(w, "BtDeletarAusentes"), Qt::LeftButton);

        QCOMPARE(fx_->catalogue.scalar("select group_concat(TITULO, ' ') from clips").toString(),
                 QStringLiteral("AQUI LONGE1 LONGE2"));
        // 2 is LONGE1 and LONGE2, the clips kept because their folder can't be reached.
        QCOMPARE(ctl<QStatusBar>(w, "StatusBar")->currentMessage(),
                 QStringLiteral("2 registro(s) mantido(s): a pasta do arquivo não está acessível"));
        QVERIFY(fx_->prompts.asked().isEmpty());
    }

  private:
    // Adds a row to tipos tying a type to a folder; registration and the file dialog look up these
    // folders.
    void addType(const QString& tipo, const QString& folder) {
        fx_->catalogue.exec(
            QStringLiteral("insert into tipos (TIPO, DIRETORIO) values ('%1', '%2')")
                .arg(tipo, folder));
    }
    // Rows in clips, read from the catalogue.
    int count() { return fx_->catalogue.scalar("select count(*) from clips").toInt(); }
    // Opens a separate connection named "check" on the catalogue file and reads the newest row
    // with this exact ARQUIVO; a missing row leaves the default Row.
    Row rowOf(const QString& file) {
        Row row;
        QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "check");
        {
            db.setDatabaseName(fx_->catalogue.path());
            if (db.open()) {
                QSqlQuery q(db);
                q.prepare("select CODIGO, TIPO, TITULO, ARQUIVO, INFO, FORMATO, CUE_IN, CUE_OUT "
                          "from clips where ARQUIVO = ? order by ID desc");
                q.addBindValue(file);
                if (q.exec() && q.next())
                    row = {q.value(0).toString(), q.value(1).toString(), q.value(2).toString(),
                           q.value(3).toString(), q.value(4).toString(), q.value(5).toString(),
                           q.value(6).toDouble(), q.value(7).toDouble()};
            }
            db.close();
        }
        db = QSqlDatabase();
        QSqlDatabase::removeDatabase("check");
        return row;
    }

    // Temporary folder holding the source media; it is removed when the test object is destroyed.
    QTemporaryDir media_;
    std::unique_ptr<InventoryFixture> fx_;
};

QTEST_MAIN(TestClipEditor)
#include "tst_clipeditor.moc"
