// Recording through the main window, from its 1080 test signal to 20 Mb/s MPEG-2 AVI:
//  - start latency: from the click on "REC" to the first frame in the file (the writer's
//    "stat::frames"), against the ffmpeg command line from its start to its first frame
//    (-progress), recording the same picture size and codec;
//  - timer ticks while recording: the intervals between TimerRec's ticks (33 ms asked),
//    against the same timer's ticks with the station idle.
//   bench_rec [runs] [seconds per run]   (default 5 runs of 6 s)

#include "benchstation.h"
#include "catalogue/catalogueschema.h"
#include "catalogue/settingsstore.h"
#include "station/frmprincipal.h"
#include "ui/scriptedprompts.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

using namespace zj8;

namespace {

// Events are processed in 1 ms slices, so the first frame is noticed within about a millisecond.
bool waitUntil(const std::function<bool()>& done, int timeout_ms) {
    QElapsedTimer t;
    t.start();
    while (!done()) {
        if (t.elapsed() > timeout_ms)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
    }
    return true;
}

// Runs the event loop for ms milliseconds, so timers and the recording keep going.
void pump(int ms) {
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

// Nearest rank with rounding. For 20 values and p = 0.95, the index is 0.95*19 + 0.5 = 18.55,
// which truncates to 18. The index is capped at the last element, and an empty vector gives 0.
double percentile(std::vector<double> v, double p) {
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, static_cast<size_t>(p * (v.size() - 1) + 0.5))];
}

// With an even count this gives the upper middle value. For 4 values, 1.5 + 0.5 gives index 2.
double median(const std::vector<double>& v) {
    return percentile(v, 0.5);
}

// The position of the 1080 format in the live source's input list.
int format1080() {
    // A short-lived engine, used only to read the live source's list of input formats.
    auto engine = Engine::create();
    auto format = query<IMFormat>(engine->create("MLive"));
    int fallback = -1;
    for (int i = 0; i < format->FormatVideoGetCount(eMFT_Input); ++i) {
        M_VID_PROPS p;
        const std::string name = format->FormatVideoGetByIndex(eMFT_Input, i, p);
        // An exact "1080p29.97" wins. Otherwise the first name starting with "1080" is used (rfind
        // at 0 is a prefix test), and with neither, index 0.
        if (name == "1080p29.97")
            return i;
        if (fallback < 0 && name.rfind("1080", 0) == 0)
            fallback = i;
    }
    return std::max(fallback, 0);
}

// ffmpeg from its start to its first encoded frame, same size, rate and codec.
double ffmpegFirstFrame_ms(const QString& file) {
    QProcess p;
    QElapsedTimer t;
    t.start();
    // -re feeds the generated picture and tone in real time, as a live source would arrive.
    // Progress goes to stdout every 5 ms, and -t 2 ends the run after two seconds.
    p.start(QStringLiteral(ZJ8_FFMPEG), {"-v",
                                         "error",
                                         "-y",
                                         "-re",
                                         "-f",
                                         "lavfi",
                                         "-i",
                                         "testsrc2=size=1920x1080:rate=30000/1001",
                                         "-f",
                                         "lavfi",
                                         "-i",
                                         "sine=frequency=1000:sample_rate=48000",
                                         "-c:v",
                                         "mpeg2video",
                                         "-b:v",
                                         "20000k",
                                         "-c:a",
                                         "mp2",
                                         "-b:a",
                                         "192k",
                                         "-t",
                                         "2",
                                         "-stats_period",
                                         "0.005",
                                         "-progress",
                                         "pipe:1",
                                         file});
    double first_ms = -1;
    QByteArray pending;
    // Stops at the first frame, or when ffmpeg writes nothing for 10 s.
    while (first_ms < 0 && p.waitForReadyRead(10000)) {
        pending += p.readAllStandardOutput();
        qsizetype at;
        // Only complete lines are parsed. A partial line stays in pending until the rest arrives.
        while ((at = pending.indexOf('\n')) >= 0) {
            const QByteArray line = pending.left(at).trimmed();
            pending.remove(0, at + 1);
            // The progress key "frame=N" with N of 1 or more marks the first encoded frame. Its
            // time is measured from before the process start.
            if (line.startsWith("frame=") && line.mid(6).toInt() >= 1 && first_ms < 0)
                first_ms = t.nsecsElapsed() / 1e6;
        }
    }
    // The rest of the 2 s run is awaited, up to 30 s, before the next step. The result stays -1 if
    // no frame was seen.
    p.waitForFinished(30000);
    return first_ms;
}

std::vector<double> tickIntervals(QTimer* timer, int duration_ms) {
    std::vector<double> intervals;
    QElapsedTimer clock;
    clock.start();
    qint64 last = -1;
    // The first tick only records its time. Each later tick adds the gap since the previous one,
    // in ms.
    auto c = QObject::connect(timer, &QTimer::timeout, [&] {
        const qint64 now = clock.nsecsElapsed();
        if (last >= 0)
            intervals.push_back((now - last) / 1e6);
        last = now;
    });
    pump(duration_ms);
    // Disconnected before returning, because the lambda refers to locals of this function.
    QObject::disconnect(c);
    return intervals;
}

void printTicks(const char* what, const std::vector<double>& v) {
    // Late means more than 66 ms, twice the 33 ms the timer is asked for, so at least one tick was
    // skipped.
    const auto late = std::count_if(v.begin(), v.end(), [](double d) { return d > 66; });
    std::printf("  %-22s ticks %4zu  median %6.2f ms  p95 %6.2f ms  max %7.2f ms  >66 ms: %ld\n",
                what, v.size(), median(v), percentile(v, 0.95),
                v.empty() ? 0.0 : *std::max_element(v.begin(), v.end()), long(late));
}

} // namespace

int main(int argc, char* argv[]) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // At least one run, so the max_element calls on the per-run vectors below always have an
    // element.
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    const int seconds = argc > 2 ? std::max(2, std::atoi(argv[2])) : 6;

    QTemporaryDir dir(QDir::tempPath() + "/zj8-rec-XXXXXX");
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, dir.filePath("config"));
    const QString storage = dir.filePath("storage");
    QDir().mkpath(storage);
    const QString catalogue = dir.filePath("orvane.mdb");
    createCatalogue(catalogue);
    leGravaRegistro("gravar", "database", catalogue);
    leGravaRegistro("gravar", "storage", storage);
    leGravaRegistro("gravar", "ingest", storage);
    // The format is stored as its index in the live source's input list.
    leGravaRegistro("gravar", "video_format", QString::number(format1080()));
    leGravaRegistro("gravar", "Parametros_Codec",
                    "format='avi' video::codec='mpeg2video' video::b='20000K' "
                    "audio::codec='mp2' audio::b='192K'");

    BenchStation station(dir.path() + '/');
    ScriptedPrompts& prompts = station.prompts;
    TDM& dm = station.dm;
    TFrmPrincipal& w = station.w;
    if (!waitUntil([&] { return dm.sql_clips_pesquisa.isActive(); }, 10000)) {
        std::printf("the catalogue did not open\n");
        return 1;
    }
    M_VID_PROPS video{};
    std::printf("live format: %s\n",
                w.state().g_LiveFormat->FormatVideoGet(eMFT_Input, video).c_str());
    pump(1000); // the live source settles

    std::vector<double> ours_ms, click_ms, theirs_ms, recordingTicks;
    for (int run = 0; run < runs; ++run) {
        QElapsedTimer t;
        t.start();
        w.findChild<QPushButton*>("BtRec")->click();
        click_ms.push_back(t.nsecsElapsed() / 1e6);
        // BtStopRec being enabled right after the click shows that recording began. Otherwise the
        // last prompt's text explains why.
        if (!w.findChild<QPushButton*>("BtStopRec")->isEnabled()) {
            std::printf("REC did not start: %s\n",
                        prompts.asked().isEmpty() ? "" : qPrintable(prompts.asked().last().text));
            return 1;
        }
        // The writer's frame counter leaving "0" marks the first frame in the file. The time is
        // counted from before the click.
        if (!waitUntil([&] { return w.engine().m_pProps->PropsGet("stat::frames") != "0"; },
                       10000)) {
            std::printf("no frame within 10 s\n");
            return 1;
        }
        ours_ms.push_back(t.nsecsElapsed() / 1e6);
        // The timer's gaps are sampled while recording goes on, for the chosen number of seconds
        // of each run.
        const auto ticks = tickIntervals(w.findChild<QTimer*>("TimerRec"), seconds * 1000);
        recordingTicks.insert(recordingTicks.end(), ticks.begin(), ticks.end());
        w.findChild<QPushButton*>("BtStopRec")->click();
        // The ffmpeg reference runs after each stop, overwriting the same file each time because
        // of -y.
        theirs_ms.push_back(ffmpegFirstFrame_ms(dir.filePath("ffmpeg.avi")));
    }

    // The same timer with the station idle: started by hand, ticking into nothing.
    w.findChild<QTimer*>("TimerRec")->start();
    const auto idleTicks = tickIntervals(w.findChild<QTimer*>("TimerRec"), seconds * 1000);
    w.findChild<QTimer*>("TimerRec")->stop();

    std::printf("REC to first frame in the file (%d runs):\n", runs);
    std::printf("  station  median %7.1f ms  max %7.1f ms  (the click itself: median %.1f ms)\n",
                median(ours_ms), *std::max_element(ours_ms.begin(), ours_ms.end()),
                median(click_ms));
    std::printf("  ffmpeg   median %7.1f ms  max %7.1f ms\n", median(theirs_ms),
                *std::max_element(theirs_ms.begin(), theirs_ms.end()));
    std::printf("  ratio station/ffmpeg: %.2f\n", median(ours_ms) / median(theirs_ms));
    std::printf("TimerRec (33 ms) while recording 1080 against idle:\n");
    printTicks("recording", recordingTicks);
    printTicks("idle", idleTicks);
    std::printf("  ratio of medians: %.2f   ratio of p95: %.2f\n",
                median(recordingTicks) / median(idleTicks),
                percentile(recordingTicks, 0.95) / percentile(idleTicks, 0.95));
    // Reports how many clips the runs catalogued, against the number of files in storage.
    std::printf("clips catalogued: %d, files: %lld\n", dm.sql_clips_pesquisa.recordCount(),
                static_cast<long long>(QDir(storage).entryList(QDir::Files).size()));
    return 0;
}
