// The player of the main window, over a clip recorded by the engine from its test signal:
//  - A/V sync of exported segments: the start of the audio and of the video stream of each
//    exported file as ffprobe reads them, against an ffmpeg -ss/-to export of the same span;
//  - seek latency: from a change of the seek bar (paused player) to the new picture in the
//    player's preview panel, against ffmpeg seeking and decoding one frame;
//  - the longest GUI stall while PLAY opens a catalogued address that nobody serves, against
//    the time ffprobe takes to give the same address up.
//   bench_player [seconds of clip]   (default 8)

#include "../copyreference.h"
#include "benchstation.h"
#include "catalogue/catalogueschema.h"
#include "catalogue/funcoes.h"
#include "catalogue/settingsstore.h"
#include "station/frmprincipal.h"
#include "station/playergroup.h"
#include "ui/previewpanel.h"
#include "ui/scriptedprompts.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QSettings>
#include <QSlider>
#include <QTcpServer>
#include <QUdpSocket>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <thread>
#include <vector>

using namespace zj8;

namespace {

// One frame at 29.97 fps: 1001/30000 s, about 33.4 ms. Offsets are also reported in these units.
constexpr double kFrame_s = 1001.0 / 30000.0;

// A value of -1 means ffprobe gave nothing for that field.
struct Starts {
    double video_s = -1;
    double audio_s = -1;
    double duration_s = -1;
};

Starts probeStarts(const QString& file) {
    QProcess p;
    p.start(QStringLiteral(ZJ8_FFPROBE),
            {"-v", "error", "-show_entries", "format=duration:stream=codec_type,start_time", "-of",
             "json", file});
    Starts s;
    // A timeout after 60 s or a failing ffprobe leaves all three fields at -1.
    if (!p.waitForFinished(60000) || p.exitCode() != 0)
        return s;
    const QJsonDocument doc = QJsonDocument::fromJson(p.readAllStandardOutput());
    // ffprobe's JSON gives times as strings, so they are read as text and then converted.
    s.duration_s = doc["format"].toObject()["duration"].toString().toDouble();
    for (const QJsonValue v : doc["streams"].toArray()) {
        const QJsonObject o = v.toObject();
        const double start = o["start_time"].toString().toDouble();
        (o["codec_type"].toString() == QLatin1String("video") ? s.video_s : s.audio_s) = start;
    }
    return s;
}

// Runs events in slices of up to 5 ms until done() holds. It returns false only when more than
// timeout_ms has passed and done() still fails.
bool waitUntil(const std::function<bool()>& done, int timeout_ms) {
    QElapsedTimer t;
    t.start();
    while (!done()) {
        if (t.elapsed() > timeout_ms)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

// Takes a copy, so sorting leaves the caller's vector as it was. An even count gives the upper of
// the two middle values, and an empty vector gives 0.
double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

} // namespace

int main(int argc, char* argv[]) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // At least 6 s, so the last segment, from clipSeconds - 3.3 to clipSeconds - 0.8, starts at
    // 2.7 s or later. At the default 8 s it spans 4.7 to 7.2 s.
    const double clipSeconds = argc > 1 ? std::max(6.0, std::atof(argv[1])) : 8.0;
    QTemporaryDir dir(QDir::tempPath() + "/zj8-player-XXXXXX");
    // User settings go under the temporary directory, so the station reads only what is written
    // below.
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, dir.filePath("config"));
    const QString ingest = dir.filePath("ingest");
    QDir().mkpath(ingest);
    const QString catalogue = dir.filePath("orvane.mdb");
    createCatalogue(catalogue);
    const QString codecs = "format='avi' video::codec='mpeg2video' audio::codec='mp2'";
    leGravaRegistro("gravar", "database", catalogue);
    leGravaRegistro("gravar", "ingest", ingest);
    leGravaRegistro("gravar", "storage", ingest);
    // Exports go to MPEG-TS, whose streams carry their own start times for ffprobe to read.
    leGravaRegistro("gravar", "Parametros_Codec",
                    "format='mpegts' video::codec='mpeg2video' audio::codec='mp2'");

    // The clip: the engine's test signal, recorded in real time.
    const QString clip = dir.filePath("clip.avi");
    {
        auto engine = Engine::create();
        auto live = engine->create("MLive");
        // The writer records the live test signal for clipSeconds of wall time. It is closed
        // before the live source, then the engine goes out of scope.
        auto writer = engine->create("MWriter");
        query<IMWriter>(writer)->WriterNameSet(clip.toStdString(), codecs.toStdString());
        writer->ObjectStart(live);
        std::this_thread::sleep_for(std::chrono::duration<double>(clipSeconds));
        writer->ObjectClose();
        live->ObjectClose();
    }
    std::printf("clip: %.1f s recorded from the test signal, %s\n", probeStarts(clip).duration_s,
                qPrintable(clip));

    BenchStation station(dir.path() + '/');
    ScriptedPrompts& prompts = station.prompts;
    TDM& dm = station.dm;
    TFrmPrincipal& w = station.w;
    if (!waitUntil([&] { return dm.sql_clips_pesquisa.isActive(); }, 10000)) {
        std::printf("the catalogue did not open\n");
        return 1;
    }
    // The recorded clip is catalogued as code 00000001, then located in the search list so the
    // player opens it.
    dm.Sql_Clips.append();
    dm.Sql_ClipsCODIGO.setAsString("00000001");
    dm.Sql_ClipsTIPO.setAsString("CH");
    dm.Sql_ClipsARQUIVO.setAsString(clip);
    dm.Sql_Clips.post();
    dm.sql_clips_pesquisa.locate("codigo", "00000001");

    // Moves the file position and waits up to 5 s for the player state to report exactly that
    // position. Exact equality of the doubles is required.
    const auto seekPaused = [&](double at) {
        w.engine().m_pFile->FilePosSet(at, 0);
        return waitUntil([&] { return w.state().g_PlayPos == at; }, 5000);
    };

    // ---- A/V sync of exported segments ----
    std::printf("\nA/V sync of exported segments (frame = %.1f ms)\n", kFrame_s * 1000);
    std::printf("%-12s %-8s %10s %10s %10s %8s\n", "segment", "by", "video s", "audio s", "A-V ms",
                "frames");
    const std::vector<std::pair<double, double>> segments = {
        {1.0, 3.0}, {0.5, 2.5}, {2.2, 4.7}, {clipSeconds - 3.3, clipSeconds - 0.8}};
    double worstOurs = 0, worstRef = 0;
    int n = 0;
    for (const auto& [in, out] : segments) {
        ++n;
        // Play, then pause, so the clip is open and paused before the in and out marks are set.
        w.player().BtPlayClick(nullptr);
        w.player().BtPausaClick();
        if (!seekPaused(in))
            return 1;
        w.player().MarcaCue(0);
        if (!seekPaused(out))
            return 1;
        // Cue 0 is marked at the in point and cue 1 at the out point. The export then covers that
        // span.
        w.player().MarcaCue(1);
        const QString ours = dir.filePath(QString("export%1.ts").arg(n));
        // The scripted prompts answer the export's path question with this file.
        prompts.choosePath(ours);
        w.player().BtExportarClick();
        // The play status label returning to "STOP" is taken as the end of the export. The wait
        // gives up after 30 s.
        if (!waitUntil([&] { return w.findChild<QLabel*>("LblStatusPlay")->text() == "STOP"; },
                       30000)) {
            std::printf("the export did not end\n");
            return 1;
        }
        const QString ref = dir.filePath(QString("ffmpeg%1.ts").arg(n));
        // The reference re-encodes the same span from the same clip, with the same codecs and
        // container, so both files are probed alike.
        QProcess::execute(ZJ8_FFMPEG, {"-v", "error", "-y", "-ss", QString::number(in), "-to",
                                       QString::number(out), "-i", clip, "-c:v", "mpeg2video",
                                       "-c:a", "mp2", "-f", "mpegts", ref});
        const QString span = QString("%1-%2").arg(in, 0, 'f', 1).arg(out, 0, 'f', 1);
        for (const auto& [by, file] : {std::pair{"station", ours}, std::pair{"ffmpeg", ref}}) {
            const Starts s = probeStarts(file);
            // A positive offset means audio starts after video. For example, 0.0167 s prints as
            // 16.7 ms and 0.50 frames. The worst absolute offset is kept for each side.
            const double offset = s.audio_s - s.video_s;
            std::printf("%-12s %-8s %10.4f %10.4f %10.1f %8.2f   (%.3f s long)\n", qPrintable(span),
                        by, s.video_s, s.audio_s, offset * 1000, offset / kFrame_s, s.duration_s);
            (std::string(by) == "station" ? worstOurs : worstRef) =
                std::max(std::string(by) == "station" ? worstOurs : worstRef, std::abs(offset));
        }
    }
    std::printf("worst |A-V|: station %.1f ms (%.2f frames), ffmpeg %.1f ms (%.2f frames); "
                "goal: station within one frame\n",
                worstOurs * 1000, worstOurs / kFrame_s, worstRef * 1000, worstRef / kFrame_s);

    // ---- seek latency ----
    w.player().LblDuracaoClick();
    w.player().BtPlayClick(nullptr);
    w.player().BtPausaClick();
    seekPaused(0.5);
    std::vector<double> ours_ms;
    int lost = 0;
    auto* preview = w.findChild<zj8::PreviewPanel*>("panelPreviewPlay");
    auto* seekBar = w.findChild<QSlider*>("TBPlay");
    for (int i = 0; i < 40; ++i) {
        // Bar positions stay within 20..969 of 1000 and jump around. i = 0, 1, 2, 3 give 170, 549,
        // 928 and 357.
        const int bar = (i * 379 + 150) % 950 + 20; // spread over the clip, back and forth
        // The count of pictures shown before the seek. A higher count afterwards marks the new
        // picture.
        const qint64 shown = preview->framesShown();
        QElapsedTimer t;
        t.start();
        setTagOf(seekBar, 1);
        // Setting the value the bar already holds would emit no change, so one is added in that
        // case.
        seekBar->setValue(bar == seekBar->value() ? bar + 1 : bar);
        // A seek with no new picture within 2 s is counted as lost and left out of the timings.
        if (!waitUntil([&] { return preview->framesShown() > shown; }, 2000)) {
            std::printf("no new picture within 2 s of a seek to %d/1000\n", bar);
            ++lost;
            continue;
        }
        ours_ms.push_back(t.nsecsElapsed() / 1e6);
    }
    std::vector<double> ref_ms;
    for (int i = 0; i < 10; ++i) {
        // The first ten of the same bar positions, turned into seconds. For example, 170 on an 8 s
        // clip gives 1.36 s.
        const double at = ((i * 379 + 150) % 950 + 20) * clipSeconds / 1000;
        QElapsedTimer t;
        t.start();
        // ffmpeg seeks and decodes one video frame into the null muxer. The process start is
        // inside the timing.
        QProcess::execute(ZJ8_FFMPEG, {"-v", "error", "-ss", QString::number(at), "-i", clip,
                                       "-frames:v", "1", "-f", "null", "-"});
        ref_ms.push_back(t.nsecsElapsed() / 1e6);
    }
    std::printf("\nseek latency, bar change to the new picture in the preview (paused player)\n");
    // Leaving here also keeps max_element below from running on an empty vector.
    if (ours_ms.empty())
        return 1;
    std::printf("station: median %.1f ms, worst %.1f ms over %zu seeks; %d without a picture\n",
                median(ours_ms), *std::max_element(ours_ms.begin(), ours_ms.end()), ours_ms.size(),
                lost);
    std::printf("ffmpeg -ss T -frames:v 1 (process included): median %.1f ms\n", median(ref_ms));
    std::printf("ratio station/ffmpeg (median): %.2f\n", median(ours_ms) / median(ref_ms));

    // ---- PLAY of an address nobody serves ----
    w.player().BtStopClick(nullptr);
    // Binding picks free loopback ports. The sockets close at the end of the block, so nothing
    // listens on those ports afterwards.
    quint16 tcpPort = 0, udpPort = 0;
    {
        QTcpServer tcp;
        QUdpSocket udp;
        if (tcp.listen(QHostAddress::LocalHost))
            tcpPort = tcp.serverPort();
        if (udp.bind(QHostAddress::LocalHost, 0))
            udpPort = udp.localPort();
    }
    std::printf("\nPLAY of a catalogued address nobody serves: longest GUI stall (goal <= 50 ms)\n");
    auto* play = w.findChild<QPushButton*>("BtPlay");
    int code = 2;
    for (const QString& dead : {QString("http://127.0.0.1:%1/nada.ts").arg(tcpPort),
                                QString("udp://127.0.0.1:%1").arg(udpPort)}) {
        // Codes continue after the clip's 00000001, zero-padded to eight digits: 00000002, then
        // 00000003.
        const QString codigo = QString("%1").arg(code++, 8, 10, QLatin1Char('0'));
        dm.Sql_Clips.append();
        dm.Sql_ClipsCODIGO.setAsString(codigo);
        dm.Sql_ClipsTIPO.setAsString("ST");
        dm.Sql_ClipsARQUIVO.setAsString(dead);
        dm.Sql_Clips.post();
        // The refresh makes the new row visible in the search list before it is located for PLAY.
        dm.sql_clips_pesquisa.refresh();
        dm.sql_clips_pesquisa.locate("codigo", codigo);
        qint64 worstLate_ms = 0;
        QElapsedTimer opening;
        qint64 click_ms = 0;
        {
            // The probe is scoped to the click and the wait that follows, so only that span feeds
            // worstLate_ms.
            LatenessProbe probe(worstLate_ms);
            opening.start();
            play->click();
            // The time the click itself blocks the GUI thread. It is folded into the longest stall
            // when printed.
            click_ms = opening.elapsed();
            // BtPlay being enabled again is taken as the player having given the address up. The
            // wait ends after 20 s.
            waitUntil([&] { return play->isEnabled(); }, 20000);
        }
        const qint64 shownAfter_ms = opening.elapsed();
        QElapsedTimer t;
        t.start();
        // rw_timeout is in microseconds, so 5000000 gives ffprobe 5 s to give up on the address.
        QProcess::execute(ZJ8_FFPROBE, {"-v", "quiet", "-rw_timeout", "5000000", dead});
        std::printf("%-36s click %lld ms, longest stall %lld ms; \"%s\" after %.1f s "
                    "(ffprobe gives up after %.1f s)\n",
                    qPrintable(dead), click_ms, std::max(worstLate_ms, click_ms),
                    qPrintable(w.findChild<QLabel*>("LblStatusPlay")->text()),
                    shownAfter_ms / 1000.0, t.elapsed() / 1000.0);
    }
    return 0;
}
