// Times the catalogue's heavy paths on made-up catalogues of 10,000, 100,000 and
// 1,000,000 clips: `bench_catalogue` runs each size in its own process so that the
// peak memory is the size's own; `bench_catalogue N` runs one size.
#include "catalogue/catalogueschema.h"
#include "catalogue/datamodule.h"
#include "ui/datagrid.h"
#include "ui/scriptedprompts.h"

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

class NoHost final : public CatalogueHost {
public:
    void setSaveButtonEnabled(bool) override {}
    void refreshIngestList() override {}
};

QString code(qint64 n)
{
    return QStringLiteral("%1").arg(n, 8, 10, QLatin1Char('0'));
}

// Codes run five ahead of the IDs, so the next free code has a few taken codes to skip.
void fill(const QString& path, int clips)
{
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("fill"));
        db.setDatabaseName(path);
        db.open();
        QSqlQuery query(db);
        query.exec(QStringLiteral("pragma synchronous=off"));
        db.transaction();
        query.prepare(QStringLiteral("insert into clips (CODIGO, TIPO, TITULO, CUE_IN, CUE_OUT, ARQUIVO, "
                                     "CLIENTE, INFO, DETALHE, FORMATO) values (?,?,?,?,?,?,?,?,?,?)"));
        static const char* const types[] = {"CH", "CP", "PT", "VH", "CC", "ST"};
        for (int id = 1; id <= clips; ++id) {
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

long peakMemoryKb()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

template <typename F> double timed(F&& work)
{
    QElapsedTimer timer;
    timer.start();
    work();
    return timer.nsecsElapsed() / 1e6;
}

int runOne(int clips)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("orvane.mdb"));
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
    grid.resize(600, 700);
    grid.show();
    QCoreApplication::processEvents();

    Dataset& search = dm.sql_clips_pesquisa;
    const auto reopenWith = [&](const QString& statement) {
        search.close();
        search.sql().clear();
        search.sql().append(statement);
        search.open();
        grid.viewport()->grab(); // paints, and so fetches, the first page
    };
    const double openMs = timed([&] { reopenWith(QStringLiteral("select * from clips order by codigo")); });

    const QString p = QStringLiteral("'%CLIPE GRAVADO NUMERO 4242%'");
    QString text = QStringLiteral("select * from clips where ");
    for (const char* column : {"codigo", "titulo", "arquivo", "tipo", "cliente", "detalhe"})
        text += QLatin1String(column) + QLatin1String(" like") + p + QLatin1String(" or ");
    text.chop(4);
    text += QStringLiteral(" order by codigo");
    int hits = 0;
    const double searchMs = timed([&] {
        reopenWith(text);
        hits = search.recordCount();
    });
    reopenWith(QStringLiteral("select * from clips order by codigo"));

    bool found = false;
    const double locateMs = timed([&] {
        found = search.locate(QStringLiteral("codigo"), code(clips * 9 / 10),
                              LocateOption::CaseInsensitive | LocateOption::PartialKey);
        grid.viewport()->grab();
    });

    qint64 next = 0;
    const double nextCodeMs = timed([&] {
        search.last();
        next = dm.sql_clips_pesquisaID.asLargeInt() + 1;
        while (search.locate(QStringLiteral("codigo"), code(next)))
            ++next;
    });

    const qint64 id = clips / 2;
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

    std::printf("%9d clips | fill %8.0f ms | connect+open %7.1f ms | search list + first page %7.1f ms | "
                "text search %7.1f ms (%d hits) | code locate %6.1f ms (%s) | next free code %6.1f ms (%lld) | "
                "post + reopen %7.1f ms | refresh + relocate %7.1f ms | rows held %d | peak memory %6.1f MB\n",
                clips, fillMs, connectMs, openMs, searchMs, hits, locateMs, found ? "found" : "MISSED",
                nextCodeMs, static_cast<long long>(next), postMs, markMs, search.fetchedRowCount(),
                peakMemoryKb() / 1024.0);
    std::fflush(stdout);
    return found && next == clips + 6 ? 0 : 1;
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", qEnvironmentVariable("QT_QPA_PLATFORM", QStringLiteral("offscreen")).toUtf8());
    QApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    if (args.size() > 1)
        return runOne(args.at(1).toInt());
    int failures = 0;
    for (int clips : {10000, 100000, 1000000}) {
        QProcess child;
        child.setProcessChannelMode(QProcess::ForwardedChannels);
        child.start(QCoreApplication::applicationFilePath(), {QString::number(clips)});
        child.waitForFinished(-1);
        failures += child.exitCode() != 0 ? 1 : 0;
    }
    return failures;
}
