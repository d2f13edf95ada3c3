// Times the catalogue's heavy paths on made-up catalogues of 10,000, 100,000 and
// 1,000,000 clips: `bench_catalogue` runs each size in its own process so that the
// peak memory is the size's own; `bench_catalogue N` runs one size. Each step is compared
// with the sqlite3 command line running the statements the step runs, on the same file in
// the same run (its own timer, start-up left out).
#include "catalogue/catalogueschema.h"
#include "catalogue/clipsearch.h"
#include "catalogue/datamodule.h"
#include "ui/datagrid.h"
#include "ui/scriptedprompts.h"
#include "bench/sqlitereference.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <sys/resource.h>

#include <cstdio>

using namespace zj8;

namespace {

// Both overrides are empty, so anything the data module asks of its host during the run has no
// visible effect.
class NoHost final : public CatalogueHost {
public:
    void setSaveButtonEnabled(bool) override {}
    void refreshIngestList() override {}
};

QString code(qint64 n)
{
    // Zero-pads to at least eight decimal digits, so 42 becomes "00000042". The fixed width makes
    // text order match numeric order, which the code-ordered list and the prefix locate rely on.
    return QStringLiteral("%1").arg(n, 8, 10, QLatin1Char('0'));
}

// Codes run five ahead of the IDs, so the next free code has a few taken codes to skip.
void fill(const QString& path, int clips)
{
    {
        // The named connection keeps this fill apart from any other connection. The braces destroy
        // db and query before removeDatabase runs, because Qt warns when a connection that is
        // still in use is removed.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("fill"));
        db.setDatabaseName(path);
        db.open();
        QSqlQuery query(db);
        // The file is thrown away afterwards, so syncing is switched off and all inserts share one
        // transaction.
        query.exec(QStringLiteral("pragma synchronous=off"));
        db.transaction();
        query.prepare(QStringLiteral("insert into clips (CODIGO, TIPO, TITULO, CUE_IN, CUE_OUT, ARQUIVO, "
                                     "CLIENTE, INFO, DETALHE, FORMATO) values (?,?,?,?,?,?,?,?,?,?)"));
        static const char* const types[] = {"CH", "CP", "PT", "VH", "CC", "ST"};
        for (int id = 1; id <= clips; ++id) {
            // ID 1 gets code 00000006. With 10,000 clips the taken codes are 00000006 to 00010005,
            // and the first free code after the last ID is 10006.
            query.addBindValue(code(id + 5));
            query.addBindValue(QLatin1String(types[id % 6]));
            query.addBindValue(QStringLiteral("CLIPE GRAVADO NUMERO %1").arg(id));
            query.addBindValue(id % 60);
            query.addBindValue(id % 60 + 30.5);
            query.addBindValue(QStringLiteral("/srv/storage/%1.avi").arg(code(id + 5)));
            query.addBindValue(QStringLiteral("CLIENTE %1").arg(id % 97));
            query.addBindValue(QStringLiteral("1920x1080 29.97fps mpeg2video 50000 kb/s, mp2 48000 Hz stereo"));
            query.addBindValue(QStringLiteral("detalhe do clipe %1").arg(id));
            query.addBindValue(QStringLiteral("HD"));
            query.exec();
        }
        db.commit();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("fill"));
}

// The keys of a list as the dataset reads them, and its first page of rows.
QStringList openStatements(const QString& statement)
{
    // Wrapping the statement as a subquery lets any select, ordered or not, be used. The second
    // statement limits the inner ID list to 128 before reading rows.
    return {QStringLiteral("select ID from (") + statement + QLatin1Char(')'),
            QStringLiteral("select * from clips where ID in (select ID from (") + statement +
                QStringLiteral(") limit 128)")};
}

// ru_maxrss is the peak resident size of this process alone, in kilobytes on Linux.
long peakMemoryKb()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// Runs the callable once and returns wall time in milliseconds; for example, 2,500,000 ns gives
// 2.5.
template <typename F> double timed(F&& work)
{
    QElapsedTimer timer;
    timer.start();
    work();
    return timer.nsecsElapsed() / 1e6;
}

// Builds the catalogue, times each step through the data module and the grid, then times the
// matching statements with sqlite3. Returns 0 only when the locate hit and the next free code is
// clips + 6.
int runOne(int clips)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("orvane.mdb"));
    // fill only inserts into clips, so the table must exist before it runs.
    createCatalogue(path);
    const double fillMs = timed([&] { fill(path, clips); });

    ScriptedPrompts prompts;
    NoHost host;
    TDM dm(prompts, host);
    dm.FDConnection1.setParams({QStringLiteral("Database=") + path, QStringLiteral("DriverID=SQLite")});
    const double connectMs = timed([&] {
        dm.FDConnection1.open();
        dm.Sql_Clips.open();
        dm.sql_tipos.open();
        dm.sql_clips_pesquisa.open();
        dm.sql_clientes.open();
        dm.sql_usuarios.open();
    });

    DataGrid grid;
    grid.setColumns({{QStringLiteral("CODIGO"), QStringLiteral("Cód. midia"), 65},
                     {QStringLiteral("TIPO"), QStringLiteral("Tipo"), 32},
                     {QStringLiteral("FORMATO"), QStringLiteral("Padrão"), 44},
                     {QStringLiteral("TITULO"), QStringLiteral("Título"), 194},
                     {QStringLiteral("CLIENTE"), QStringLiteral("Cliente"), 168},
                     {QStringLiteral("DURACAO"), QStringLiteral("Duração"), 61}});
    grid.setDataSource(&dm.DsClipsPesquisa);
    // The size fixes how many rows one paint needs. Showing the grid and processing events here
    // keeps the first layout out of the timed steps.
    grid.resize(600, 700);
    grid.show();
    QCoreApplication::processEvents();

    Dataset& search = dm.sql_clips_pesquisa;
    // The SQL text is replaced only after close. The grab forces a paint, so the timing includes
    // the rows the grid fetches.
    const auto reopenWith = [&](const QString& statement) {
        search.close();
        search.sql().clear();
        search.sql().append(statement);
        search.open();
        grid.viewport()->grab(); // paints, and so fetches, the first page
    };
    const double openMs = timed([&] { reopenWith(QStringLiteral("select * from clips order by codigo")); });

    const QString text = clipSearchStatement(QStringLiteral("CLIPE GRAVADO NUMERO 4242"), dm.hasTextIndex());
    int hits = 0;
    const double searchMs = timed([&] {
        reopenWith(text);
        hits = search.recordCount();
    });
    reopenWith(QStringLiteral("select * from clips order by codigo"));

    bool found = false;
    const double locateMs = timed([&] {
        // The target lies 90% down the list. With 10,000 clips it is "00009000", which belongs to
        // ID 8995; every code has eight digits, so the partial key matches that code alone.
        found = search.locate(QStringLiteral("codigo"), code(clips * 9 / 10),
                              LocateOption::CaseInsensitive | LocateOption::PartialKey);
        grid.viewport()->grab();
    });

    qint64 next = 0;
    // The last row of the code-ordered list has the highest code and therefore the highest ID.
    // With 10,000 clips the loop starts at 10001, steps past 10001 to 10005 and stops at 10006.
    const double nextCodeMs = timed([&] {
        search.last();
        next = dm.sql_clips_pesquisaID.asLargeInt() + 1;
        while (search.locate(QStringLiteral("codigo"), code(next)))
            ++next;
    });

    const qint64 id = clips / 2;
    // The middle ID is positioned before the timer starts, so postMs covers only the edit, the
    // post, its reopen and a repaint.
    dm.Sql_Clips.locate(QStringLiteral("id"), id);
    const double postMs = timed([&] {
        dm.Sql_Clips.setTag(1);
        dm.Sql_Clips.edit();
        dm.Sql_ClipsCUE_OUT.setAsFloat(99.5);
        dm.Sql_Clips.setTag(0);
        dm.Sql_Clips.post(); // reopens the search list
        grid.viewport()->grab();
    });
    const double markMs = timed([&] {
        dm.Sql_Clips.refresh(); // reopens the search list again
        search.refresh();
        search.locate(QStringLiteral("id"), id);
        grid.viewport()->grab();
    });

    const QString all = QStringLiteral("select * from clips order by codigo");
    const QString locateCode = code(clips * 9 / 10);
    QStringList connectSql;
    // For each of the five datasets, the reference reads only the keys that its SQL selects, with
    // the SQL lines joined by newlines.
    for (const Dataset* d : {&dm.Sql_Clips, &dm.sql_tipos, &dm.sql_clips_pesquisa,
                             &dm.sql_clientes, &dm.sql_usuarios})
        connectSql << QStringLiteral("select ID from (") + d->sql().join(QLatin1Char('\n')) +
                          QLatin1Char(')');
    const QString nextCode = code(clips + 6);
    const QStringList reopen = openStatements(all);
    const QString update = QStringLiteral("update clips set CUE_OUT = 99.5 where ID = %1").arg(id);
    const double cliConnect = cliMs(path, connectSql);
    const double cliOpen = cliMs(path, reopen);
    const double cliSearch = cliMs(path, openStatements(text));
    const double cliLocate =
        cliMs(path, {QStringLiteral("select ID, CODIGO from clips where CODIGO >= '%1' and CODIGO < '%2'")
                         .arg(locateCode, locateCode.chopped(1) + QChar(locateCode.back().unicode() + 1))});
    const double cliNext =
        cliMs(path, {QStringLiteral("select ID, CODIGO from clips where CODIGO = '%1'").arg(nextCode)});
    const double cliPost = cliMs(path, QStringList{update} + reopen);
    // The two reopens mirror the reopen from the post and the one from the refresh.
    const double cliMark = cliMs(path, QStringList{connectSql.first()} + reopen + reopen);
    // A ratio above 1 means ours is slower. A reference time that is not positive yields 0 instead
    // of a division.
    const auto ratio = [](double ours, double cli) { return cli > 0 ? ours / cli : 0.0; };

    // Peak memory is read after every step has run. Rows held is how many rows the search list has
    // fetched by then.
    std::printf("%9d clips | fill %8.0f ms | peak memory %6.1f MB | rows held %d | text index %s\n",
                clips, fillMs, peakMemoryKb() / 1024.0, search.fetchedRowCount(),
                dm.hasTextIndex() ? "yes" : "no");
    const auto row = [&](const char* step, double ours, double cli, const QString& note) {
        std::printf("    %-26s %8.1f ms | sqlite3 %8.1f ms | x%5.2f %s\n", step, ours, cli,
                    ratio(ours, cli), qPrintable(note));
    };
    row("connect + open", connectMs, cliConnect, {});
    row("open + first page", openMs, cliOpen, {});
    row("text search", searchMs, cliSearch, QStringLiteral("(%1 hits)").arg(hits));
    row("code locate", locateMs, cliLocate, found ? QString() : QStringLiteral("MISSED"));
    row("next free code", nextCodeMs, cliNext, QStringLiteral("(%1)").arg(next));
    row("post + reopen", postMs, cliPost, {});
    row("refresh + relocate", markMs, cliMark, {});
    std::fflush(stdout);
    return found && next == clips + 6 ? 0 : 1;
}

} // namespace

int main(int argc, char** argv)
{
    // Keeps any platform the caller set and otherwise uses offscreen, so the grid paints without a
    // display. This must happen before QApplication is constructed.
    qputenv("QT_QPA_PLATFORM", qEnvironmentVariable("QT_QPA_PLATFORM", QStringLiteral("offscreen")).toUtf8());
    QApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    if (args.size() > 1)
        return runOne(args.at(1).toInt());
    int failures = 0;
    for (int clips : {10000, 100000, 1000000}) {
        QProcess child;
        child.setProcessChannelMode(QProcess::ForwardedChannels);
        // The child is this same executable given one size. Its output goes straight through, and
        // the wait has no timeout, so the sizes run one after another.
        child.start(QCoreApplication::applicationFilePath(), {QString::number(clips)});
        child.waitForFinished(-1);
        failures += child.exitCode() != 0 ? 1 : 0;
    }
    // The exit status counts the children that exited with a non-zero code, from 0 to 3.
    return failures;
}
