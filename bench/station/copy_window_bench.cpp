// Copy throughput of the main window's "copy from ingest" button against `cp`, with the
// window's own timers running; prints the ratios and how late a 33 ms timer got.
#include "catalogue/settingsstore.h"
#include "station/cataloguehostrelay.h"
#include "station/frmprincipal.h"
#include "station/inventariopage.h"
#include "ui/filelistbox.h"
#include "ui/scriptedprompts.h"

#include "bench/copyreference.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileSystemModel>
#include <QSettings>
#include <QTemporaryDir>
#include <QToolButton>

#include <algorithm>
#include <cstdio>

// Times the main window's copy-from-ingest button on a generated file of the given size, in three
// rounds, against a `CopyReference` measurement of the same file, with the window's own timers
// running. Settings go to a file inside the run's temporary folder, and the ingest and storage
// folders are recorded there before the window reads its configuration. Each round selects the
// source in the ingest list, clicks the button and waits for it to be enabled again. The report
// keeps our best time and the worst lateness that any `LatenessProbe` saw.
int main(int argc, char* argv[]) {
    // Offscreen lets the bench run with no display, but a platform the caller has already chosen
    // is left alone.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // The first argument is in MiB and defaults to 1024. For example, 512 gives 512 × 1024 × 1024
    // = 536870912 bytes.
    const qint64 size = (argc > 1 ? QByteArray(argv[1]).toLongLong() : 1024) * 1024 * 1024; // MiB
    QTemporaryDir dir(argc > 2 ? QString::fromLocal8Bit(argv[2]) + "/zj8-copyw-XXXXXX"
                               : QDir::tempPath() + "/zj8-copyw-XXXXXX");
    // Settings of this run only.
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, dir.filePath("config"));
    const QString ingest = dir.filePath("ingest"), storage = dir.filePath("storage");
    QDir().mkpath(ingest);
    QDir().mkpath(storage);
    // These settings must be written before the window is built and `leconfig` runs, so the button
    // copies between these two folders.
    zj8::leGravaRegistro("gravar", "ingest", ingest);
    zj8::leGravaRegistro("gravar", "storage", storage);

    const QString src = ingest + "/source.bin";
    if (!writeSourceFile(src, size))
        return 1;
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

    zj8::FileListBox* list = w.findChild<zj8::FileListBox*>("FileListBoxIngest");
    auto* copyButton = w.findChild<QToolButton*>("BtCopyFromIngest");
    const auto select = [&] {
        QElapsedTimer waited;
        waited.start();
        QModelIndex index;
        // The file model lists the folder through events, so the loop pumps them for up to 10 s.
        // If the index never becomes valid, the selection sets no file and the name check returns
        // false.
        while (!(index = list->fileModel()->index(src)).isValid() && waited.elapsed() < 10000)
            app.processEvents();
        list->selectionModel()->select(index, QItemSelectionModel::ClearAndSelect);
        return list->fileName() == src;
    };

    const QString ours = storage + "/source.bin";
    CopyReference reference;
    double bestOurs = 1e9;
    qint64 worstLateMs = 0;
    for (int round = 0; round < 3; ++round) {
        reference.measure(src, dir.filePath("cp.bin"));

        // Removing the last round's copy makes the size check below measure only this round.
        QFile::remove(ours);
        if (!select()) {
            std::printf("the source never showed in the ingest list\n");
            return 1;
        }
        // Only the window's own copy runs while this probe is alive, so the lateness it records
        // belongs to that copy.
        LatenessProbe lateness(worstLateMs);
        QElapsedTimer t;
        t.start();
        w.inventory().BtCopyFromIngestClick();
        while (!copyButton->isEnabled()) // the copy's end comes back as an event
            app.processEvents(QEventLoop::WaitForMoreEvents);
        bestOurs = std::min(bestOurs, t.elapsed() / 1000.0);
        // Any prompt the window raised counts as a failure, even when the size came out right.
        if (!prompts.asked().isEmpty() || QFileInfo(ours).size() != size) {
            std::printf("copy failed: %s\n", qPrintable(prompts.asked().value(0).text));
            return 1;
        }
    }
    printCopyReport("window copy", size, reference, bestOurs, worstLateMs);
    return 0;
}
