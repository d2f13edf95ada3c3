// Launch to a usable window: the station's own start-up (engine, splash with its pause,
// settings, catalogue, main window) run in a fresh process, timed until the main window
// has painted and its event loop is free for the operator's input. Run over an empty
// catalogue and over one of N clips (default 1,000,000); what the clips add is compared
// with the sqlite3 command line running the reads the start-up runs, on the same file.
//
// bench_launch [clips [catalogue file]]: the catalogue file is made when missing and kept,
// so later runs skip the fill.
#include "catalogue/catalogueschema.h"
#include "catalogue/datamodule.h"
#include "catalogue/settingsstore.h"
#include "station/cataloguehostrelay.h"
#include "station/startup.h"
#include "ui/scriptedprompts.h"
#include "bench/sqlitereference.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QSettings>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTimer>
#include <QWidget>

#include <cstdio>
#include <functional>

using namespace zj8;

namespace {

// The catalogue tool's empty catalogue, filled in one statement (its triggers keep the
// text index in step).
bool makeCatalogue(const QString& path, int clips)
{
    createCatalogue(path);
    bool ok = false;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("fill"));
        db.setDatabaseName(path);
        ok = db.open();
        QSqlQuery query(db);
        ok = ok && query.exec(QStringLiteral("pragma synchronous=off"));
        ok = ok && query.exec(QStringLiteral(
                       "with recursive n(i) as (select 1 union all select i + 1 from n where i < %1) "
                       "insert into clips (CODIGO, TIPO, TITULO, CUE_IN, CUE_OUT, ARQUIVO, CLIENTE, "
                       "INFO, DETALHE, FORMATO) select printf('%08d', i + 5), "
                       "case i % 6 when 0 then 'CH' when 1 then 'CP' when 2 then 'PT' "
                       "when 3 then 'VH' when 4 then 'CC' else 'ST' end, "
                       "'CLIPE GRAVADO NUMERO ' || i, i % 60, i % 60 + 30.5, "
                       "'/srv/storage/' || printf('%08d', i + 5) || '.avi', 'CLIENTE ' || (i % 97), "
                       "'1920x1080 29.97fps mpeg2video 50000 kb/s, mp2 48000 Hz stereo', "
                       "'detalhe do clipe ' || i, 'HD' from n")
                                  .arg(clips));
        if (!ok)
            std::fprintf(stderr, "fill failed: %s\n", qPrintable(query.lastError().text()));
    }
    QSqlDatabase::removeDatabase(QStringLiteral("fill"));
    return ok;
}

// The reads the start-up runs before the window is usable, as the dataset runs them: each
// list's keys of its first page (the rest are read on a thread of their own), and the first
// page of the search list the grid shows.
QStringList startupReads()
{
    ScriptedPrompts prompts;
    CatalogueHostRelay host;
    TDM dm(prompts, host);
    QStringList reads;
    for (const Dataset* d : {&dm.Sql_Clips, &dm.sql_tipos, &dm.sql_clips_pesquisa, &dm.sql_clientes,
                             &dm.sql_usuarios})
        reads << QStringLiteral("select ID from (") + d->sql().join(QLatin1Char('\n')) +
                     QStringLiteral(") limit 129");
    reads << QStringLiteral("select * from clips where ID in (select ID from (") +
                 dm.sql_clips_pesquisa.sql().join(QLatin1Char('\n')) + QStringLiteral(") limit 128)");
    return reads;
}

// In the child: the station's start-up over `catalogue`, timed until the main window has
// painted and the event loop has come back for input. Prints the milliseconds.
int launch(const QString& catalogue)
{
    QTemporaryDir home;
    qputenv("XDG_CONFIG_HOME", home.path().toLocal8Bit());
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, home.path());
    QDir(home.path()).mkpath(QStringLiteral("prog"));
    leGravaRegistro(QStringLiteral("escrever"), QStringLiteral("database"), catalogue);

    ScriptedPrompts prompts;
    StartupDeps deps = defaultStartupDeps(prompts);
    deps.programDir = home.path() + QStringLiteral("/prog/");
    deps.instanceName = home.path() + QStringLiteral("/instance");
    deps.screenSize = QSize(1600, 900);

    QElapsedTimer clock;
    double usable_ms = -1;
    struct FirstPaint : QObject {
        std::function<void()> painted;
        bool eventFilter(QObject* watched, QEvent* event) override
        {
            auto* widget = qobject_cast<QWidget*>(watched);
            if (painted && event->type() == QEvent::Paint && widget &&
                widget->window()->objectName() == QLatin1String("FrmPrincipal")) {
                auto done = std::move(painted);
                painted = nullptr;
                done();
            }
            return false;
        }
    } firstPaint;
    firstPaint.painted = [&] {
        // Posted behind whatever the start-up queued: runs once the loop is free.
        QTimer::singleShot(0, qApp, [&] {
            usable_ms = clock.nsecsElapsed() / 1e6;
            QCoreApplication::exit(0);
        });
    };
    qApp->installEventFilter(&firstPaint);
    clock.start();
    const int rc = runStation(deps);
    qApp->removeEventFilter(&firstPaint);
    // Read back by the parent: the same text in every locale.
    std::puts(QByteArray::number(usable_ms, 'f', 1).constData());
    return rc == 0 && usable_ms > 0 ? 0 : 1;
}

double launchedMs(const QString& catalogue)
{
    QProcess child;
    child.setProcessChannelMode(QProcess::SeparateChannels);
    child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--launch"), catalogue});
    child.waitForFinished(-1);
    const QList<QByteArray> lines = child.readAllStandardOutput().trimmed().split('\n');
    return child.exitCode() == 0 ? lines.last().toDouble() : -1;
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", qEnvironmentVariable("QT_QPA_PLATFORM", QStringLiteral("offscreen")).toUtf8());
    QApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    if (args.size() > 2 && args.at(1) == QLatin1String("--launch"))
        return launch(args.at(2));

    const int clips = args.size() > 1 ? args.at(1).toInt() : 1000000;
    const QString big = args.size() > 2 ? args.at(2)
                                        : QDir::temp().filePath(QStringLiteral("zj8-launch-%1.mdb").arg(clips));
    QTemporaryDir dir;
    const QString empty = dir.filePath(QStringLiteral("empty.mdb"));
    createCatalogue(empty);
    if (!QFile::exists(big)) {
        QElapsedTimer fill;
        fill.start();
        if (!makeCatalogue(big, clips))
            return 1;
        std::printf("catalogue of %d clips made in %.0f s: %s\n", clips, fill.elapsed() / 1000.0,
                    qPrintable(big));
    }
    // The first launch of each warms the file cache; the best of three after it counts.
    const auto best = [](const QString& catalogue) {
        launchedMs(catalogue);
        double result = -1;
        for (int i = 0; i < 3; ++i) {
            const double ms = launchedMs(catalogue);
            if (ms > 0 && (result < 0 || ms < result))
                result = ms;
        }
        return result;
    };
    const double emptyMs = best(empty);
    const double bigMs = best(big);
    const QStringList reads = startupReads();
    cliMs(big, reads);
    const double cli = cliMs(big, reads);
    const double added = bigMs - emptyMs;
    std::printf("launch to usable window (1 s splash pause included)\n");
    std::printf("    empty catalogue       %8.1f ms\n", emptyMs);
    std::printf("    %9d clips       %8.1f ms\n", clips, bigMs);
    std::printf("    added by the clips    %8.1f ms | sqlite3, the same reads %8.1f ms | x%5.2f\n",
                added, cli, cli > 0 ? added / cli : 0.0);
    return emptyMs > 0 && bigMs > 0 ? 0 : 1;
}
