// The streaming frame sending the live test signal (NTSC, 1 kHz tone), against the ffmpeg
// command line encoding the same signal to the same place, and its reconnection after
// server restarts.
//   bench_streaming [seconds per CPU run, default 30] [restarts, default 20]
// Prints the CPU time of each run, the ratio (goal <= 1.1), the recovery times and the
// threads and file handles before and after the restarts.

#include "streaming/mstreaming.h"

#include "peers.h"
#include "ui/scriptedprompts.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

using namespace zj8;

namespace {

// Adds user and system time, seconds and microseconds apart. For example, 1 s 500000 µs of user
// time and 0 s 250000 µs of system time give 1.75. RUSAGE_CHILDREN counts only children that have
// ended and been waited for.
double cpuSeconds(int who)
{
    rusage u{};
    getrusage(who, &u);
    return u.ru_utime.tv_sec + u.ru_stime.tv_sec + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// Counts the entries of /proc/self/fd, one per open descriptor. Only the difference between two
// counts taken the same way is read.
int openFiles()
{
    return QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::System | QDir::NoDotAndDotDot).size();
}

// One encode measured two ways. `line` and `codec` must ask for the same codecs, rates and
// container, or the ratio compares different work.
struct Case {
    const char* name;
    QString line;      // the frame's parameter line
    QString url;       // where both send
    QStringList codec; // the same encode on the ffmpeg command line
};

// Drives the streaming frame only through its child widgets, found by object name, as an operator
// would. The live source, the playlist playing it and the frame stay alive for the whole run, so
// every case streams the same running signal.
class Bench {
public:
    // The order matters: the live input is set to NTSC, a playlist is pointed at it by the name
    // given above and started, and only then is the frame made and given the playlist to control.
    Bench()
    {
        engine_ = Engine::create();
        live_ = engine_->create("MLive");
        live_->ObjectNameSet("Ingest Live");
        auto format = query<IMFormat>(live_);
        for (int i = 0; i < format->FormatVideoGetCount(eMFT_Input); ++i) {
            M_VID_PROPS props;
            // Every input format whose name is NTSC is set, so if several match, the last one is
            // the one kept.
            if (format->FormatVideoGetByIndex(eMFT_Input, i, props) == "NTSC")
                format->FormatVideoSet(eMFT_Input, props);
        }
        auto player = engine_->create("MPlaylist");
        player->ObjectNameSet("PlayConfig");
        playlist_ = query<IMPlaylist>(player);
        query<IMFile>(player)->FileNameSet("mp://Ingest Live", "");
        query<IMFile>(player)->FilePlayStart();
        frame_ = std::make_unique<TMStreamer>(engine_, &prompts_);
        frame_->SetControlledObject(playlist_, QStringLiteral("Bench"));
    }

    void configure(const QString& line, const QString& url)
    {
        frame_->findChild<QPlainTextEdit*>(QStringLiteral("MemoConfig"))->setPlainText(line);
        frame_->findChild<QLineEdit*>(QStringLiteral("EdStreamUrl"))->setText(url);
    }
    // Each click starts or stops the streaming; ourCpu clicks once to start and once to stop.
    void press() { frame_->findChild<QPushButton*>(QStringLiteral("BtStreaming"))->click(); }
    void autoConnect(bool on) { frame_->findChild<QCheckBox*>(QStringLiteral("ChkAuto"))->setChecked(on); }
    bool running() const
    {
        // The writer is checked for null first, since there is none before the first start.
        return frame_->writerObject() && frame_->writerObject()->ObjectStateGet() == eMS_Running;
    }
    QString error() const { return QString::fromStdString(query<IMProps>(frame_->writerObject())->PropsGet("stat::error")); }

private:
    // Declared before frame_, so it is built before the frame gets its address and destroyed after
    // the frame.
    ScriptedPrompts prompts_;
    std::shared_ptr<Engine> engine_;
    std::shared_ptr<IMObject> live_;
    std::shared_ptr<IMPlaylist> playlist_;
    std::unique_ptr<TMStreamer> frame_;
};

// ffmpeg generating the same bars, clock and tone in real time and sending them.
double referenceCpu(const Case& c, int seconds)
{
    // -re on both inputs makes ffmpeg produce the 720x480, 30000/1001 bars and the 48 kHz tone in
    // real time, as the frame does. -t ends the run after `seconds`. The interlace flags with -top
    // 0 make the encode interlaced, bottom field first.
    QStringList args = {
        QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-re"), QStringLiteral("-f"),
        QStringLiteral("lavfi"), QStringLiteral("-i"),
        QStringLiteral("smptehdbars=size=720x480:rate=30000/1001:sar=8/9,"
                       "drawtext=fontfile=/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf:"
                       "text='%{localtime\\:%H\\\\\\:%M\\\\\\:%S}':fontsize=40:fontcolor=white:"
                       "box=1:boxcolor=black@0.6:boxborderw=8:x=(w-tw)/2:y=h*0.06,format=yuv420p"),
        QStringLiteral("-re"), QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
        QStringLiteral("sine=frequency=1000:sample_rate=48000"), QStringLiteral("-ac"),
        QStringLiteral("2"), QStringLiteral("-t"), QString::number(seconds),
        QStringLiteral("-flags"), QStringLiteral("+ildct+ilme"), QStringLiteral("-top"),
        QStringLiteral("0")};
    // The codec options and then the URL go last, so they apply to the output and not to the
    // inputs.
    args << c.codec << c.url;
    // The child's time is counted only once waitForFinished has reaped it, so it lands between the
    // two readings.
    const double before = cpuSeconds(RUSAGE_CHILDREN);
    QProcess ffmpeg;
    ffmpeg.start(QStringLiteral(ZJ8_FFMPEG), args);
    // The wait allows 30 s beyond the run. A failure is only printed; whatever CPU the child used
    // is still returned.
    if (!ffmpeg.waitForFinished(seconds * 1000 + 30000) || ffmpeg.exitCode() != 0)
        std::fprintf(stderr, "ffmpeg failed: %s\n", ffmpeg.readAllStandardError().constData());
    return cpuSeconds(RUSAGE_CHILDREN) - before;
}

double ourCpu(Bench& bench, const Case& c, int seconds)
{
    bench.configure(c.line, c.url);
    // RUSAGE_SELF covers the whole process, test signal included. The wait for the writer to start
    // and the stop click fall inside the measured time.
    const double before = cpuSeconds(RUSAGE_SELF);
    bench.press();
    // Running once its peer answered.
    if (!QTest::qWaitFor([&] { return bench.running(); }, 5000))
        std::fprintf(stderr, "the frame's writer failed: %s\n", qPrintable(bench.error()));
    QTest::qWait(seconds * 1000);
    bench.press();
    return cpuSeconds(RUSAGE_SELF) - before;
}

} // namespace

int main(int argc, char** argv)
{
    // No display is needed; the widgets exist but are never shown.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // atoi gives 0 for text that is not a number, so a mistyped argument means zero-second runs or
    // no restarts.
    const int seconds = argc > 1 ? std::atoi(argv[1]) : 30;
    const int restarts = argc > 2 ? std::atoi(argv[2]) : 20;
    // Settings go to a fresh folder that is deleted at exit, so the user's own configuration is
    // neither read nor changed.
    QTemporaryDir home;
    qputenv("XDG_CONFIG_HOME", home.path().toLocal8Bit());
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, home.path());

    test::RtmpServer server;
    if (!server.start()) {
        std::fprintf(stderr, "nginx did not start: %s\n", qPrintable(server.log()));
        return 1;
    }
    const quint16 udpPort = test::freePort(true);
    // The MPEG-2 case goes over UDP to a free local port with nothing listening; only the sending
    // cost is measured.
    const std::vector<Case> cases = {
        {"mpeg2video 2 Mb/s + mp2 128 kb/s, MPEG-TS over UDP (FLV cannot carry MPEG-2)",
         QStringLiteral("format='mpegts' video::codec='mpeg2video' video::b='2M' "
                        "audio::codec='mp2' audio::b='128K'"),
         QStringLiteral("udp://127.0.0.1:%1?pkt_size=1316").arg(udpPort),
         {QStringLiteral("-c:v"), QStringLiteral("mpeg2video"), QStringLiteral("-b:v"),
          QStringLiteral("2M"), QStringLiteral("-c:a"), QStringLiteral("mp2"),
          QStringLiteral("-b:a"), QStringLiteral("128k"), QStringLiteral("-f"),
          QStringLiteral("mpegts")}},
        {"libx264 4 Mb/s + aac 128 kb/s, FLV to nginx-rtmp",
         QStringLiteral("format='flv' video::codec='libx264' video::b='4M' audio::codec='aac' "
                        "audio::b='128K'"),
         server.url(QStringLiteral("bench")),
         {QStringLiteral("-c:v"), QStringLiteral("libx264"), QStringLiteral("-b:v"),
          QStringLiteral("4M"), QStringLiteral("-c:a"), QStringLiteral("aac"),
          QStringLiteral("-b:a"), QStringLiteral("128k"), QStringLiteral("-f"),
          QStringLiteral("flv")}},
    };

    // The idle cost is printed only for reading; it is not subtracted from the frame's CPU.
    Bench bench;
    QTest::qWait(2000); // the test signal is running before anything is counted
    // The station's process also generates the test signal; its cost alone, for reading.
    const double idle0 = cpuSeconds(RUSAGE_SELF);
    QTest::qWait(seconds * 1000);
    const double idle = cpuSeconds(RUSAGE_SELF) - idle0;
    std::printf("test signal alone (no streaming) for %d s: CPU %.2f s\n", seconds, idle);
    for (const Case& c : cases) {
        const double ours = ourCpu(bench, c, seconds);
        const double theirs = referenceCpu(c, seconds);
        std::printf("%s, %d s\n  frame  : CPU %.2f s\n  ffmpeg : CPU %.2f s\n  ratio  : %.3f "
                    "(goal <= 1.1)\n",
                    c.name, seconds, ours, theirs, ours / theirs);
        std::fflush(stdout);
    }

    // Reconnection: "Auto connect" on, the server killed and started again each round.
    const Case& rtmp = cases.back();
    bench.configure(rtmp.line, rtmp.url);
    bench.autoConnect(true);
    bench.press();
    const QString stream = QStringLiteral("bench");
    // Publishing is what the server reports, so this proves the frame's stream arrived and not
    // just that its writer is running.
    if (!QTest::qWaitFor([&] { return server.publishing(stream); }, 10000)) {
        std::fprintf(stderr, "no stream: %s\n", qPrintable(bench.error()));
        return 1;
    }
    // The baselines are taken one second after publishing starts, so threads and files opened
    // while starting are already counted.
    QTest::qWait(1000);
    const int threads0 = test::threadCount();
    const int files0 = openFiles();
    std::vector<double> recovery;
    for (int i = 0; i < restarts; ++i) {
        server.kill();
        QElapsedTimer gone;
        // The clock starts after the kill, so each time includes the server's own start as well as
        // the frame's reconnection.
        gone.start();
        server.start();
        if (QTest::qWaitFor([&] { return server.publishing(stream); }, 60000))
            recovery.push_back(gone.elapsed() / 1000.0);
        // A time is pushed only on success, so the vector having i + 1 entries means this round
        // recovered.
        std::printf("  restart %2d: %s\n", i + 1,
                    recovery.size() == std::size_t(i + 1)
                        ? qPrintable(QStringLiteral("back after %1 s").arg(recovery.back(), 0, 'f', 1))
                        : "not back within 60 s");
        std::fflush(stdout);
    }
    QTest::qWait(1000);
    const int threads1 = test::threadCount();
    const int files1 = openFiles();
    // Sorted so the middle entry is the median. With an even count it is the upper middle: 4 times
    // give index 2, the third smallest.
    std::sort(recovery.begin(), recovery.end());
    std::printf("restarts: %d, recovered: %zu\n", restarts, recovery.size());
    if (!recovery.empty())
        std::printf("time to recover: median %.1f s, worst %.1f s (goal <= 25 s)\n",
                    recovery[recovery.size() / 2], recovery.back());
    std::printf("threads before %d, after %d; open files before %d, after %d\n", threads0,
                threads1, files0, files1);
    // Auto connect is turned off before the stop click, so stopping is not taken for a dropped
    // connection.
    bench.autoConnect(false);
    bench.press();
    return 0;
}
