// Copy throughput of the main window's "copy from ingest" button against `cp`, with the
// window's own timers running; prints the ratios and how late a 33 ms timer got.
#include "catalogue/settingsstore.h"
#include "station/cataloguehostrelay.h"
#include "station/frmprincipal.h"
#include "ui/filelistbox.h"
#include "ui/scriptedprompts.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileSystemModel>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>

int main(int argc, char* argv[])
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const qint64 size = (argc > 1 ? QByteArray(argv[1]).toLongLong() : 1024) * 1024 * 1024; // MiB
    QTemporaryDir dir(argc > 2 ? QString::fromLocal8Bit(argv[2]) + "/zj8-copyw-XXXXXX"
                               : QDir::tempPath() + "/zj8-copyw-XXXXXX");
    // Settings of this run only.
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, dir.filePath("config"));
    const QString ingest = dir.filePath("ingest"), storage = dir.filePath("storage");
    QDir().mkpath(ingest);
    QDir().mkpath(storage);
    zj8::leGravaRegistro("gravar", "ingest", ingest);
    zj8::leGravaRegistro("gravar", "storage", storage);

    const QString src = ingest + "/source.bin";
    {
        QFile f(src);
        if (!f.open(QIODevice::WriteOnly))
            return 1;
        QByteArray block(1 << 20, 'z');
        for (qint64 i = 0; i < size / block.size(); ++i) {
            block[int(i % block.size())] = char(i);
            f.write(block);
        }
    }
    std::printf("file: %lld MiB in %s\n", size >> 20, qPrintable(dir.path()));

    zj8::ScriptedPrompts prompts;
    zj8::CatalogueHostRelay host;
    zj8::TDM dm(prompts, host);
    zj8::FrmPrincipalDeps deps;
    deps.engine = zj8::Engine::create();
    deps.dm = &dm;
    deps.prompts = &prompts;
    deps.programDir = dir.path() + '/';
    deps.screenSize = QSize(1600, 900);
    zj8::TFrmPrincipal w(deps);
    host.setTarget(&w);
    w.leconfig();

    zj8::FileListBox* list = w.FileListBoxIngest;
    const auto select = [&] {
        QElapsedTimer waited;
        waited.start();
        QModelIndex index;
        while (!(index = list->fileModel()->index(src)).isValid() && waited.elapsed() < 10000)
            app.processEvents();
        list->selectionModel()->select(index, QItemSelectionModel::ClearAndSelect);
        return list->fileName() == src;
    };

    const QString cpTarget = dir.filePath("cp.bin");
    const QString ours = storage + "/source.bin";
    double bestCp = 1e9, bestCpSync = 1e9, bestOurs = 1e9;
    qint64 worstLateMs = 0;
    for (int round = 0; round < 3; ++round) {
        QFile::remove(cpTarget);
        QElapsedTimer t;
        t.start();
        QProcess::execute("cp", {src, cpTarget});
        bestCp = std::min(bestCp, t.elapsed() / 1000.0);
        QFile::remove(cpTarget);
        QProcess::execute("sync", {});
        t.restart();
        QProcess::execute("sh", {"-c", QString("cp '%1' '%2' && sync '%2'").arg(src, cpTarget)});
        bestCpSync = std::min(bestCpSync, t.elapsed() / 1000.0);
        QFile::remove(cpTarget);
        QProcess::execute("sync", {});

        QFile::remove(ours);
        if (!select()) {
            std::printf("the source never showed in the ingest list\n");
            return 1;
        }
        QTimer timer;
        timer.setInterval(33);
        QElapsedTimer sinceTick;
        sinceTick.start();
        QObject::connect(&timer, &QTimer::timeout, [&] {
            worstLateMs = std::max(worstLateMs, sinceTick.elapsed() - 33);
            sinceTick.restart();
        });
        timer.start();
        t.restart();
        w.BtCopyFromIngestClick();
        bestOurs = std::min(bestOurs, t.elapsed() / 1000.0);
        if (!prompts.asked().isEmpty() || QFileInfo(ours).size() != size) {
            std::printf("copy failed: %s\n", qPrintable(prompts.asked().value(0).text));
            return 1;
        }
    }
    const double mib = double(size) / (1 << 20);
    std::printf("cp:           %.2f s  %.0f MiB/s\n", bestCp, mib / bestCp);
    std::printf("cp + sync:    %.2f s  %.0f MiB/s\n", bestCpSync, mib / bestCpSync);
    std::printf("window copy:  %.2f s  %.0f MiB/s\n", bestOurs, mib / bestOurs);
    std::printf("throughput ratio window/cp: %.2f (goal >= 0.8)\n", bestCp / bestOurs);
    std::printf("throughput ratio window/(cp + sync): %.2f\n", bestCpSync / bestOurs);
    std::printf("worst timer lateness during copies: %lld ms\n", worstLateMs);
    return 0;
}
