#pragma once

#include "../catalogue/cataloguefixture.h"
#include "stationfixture.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QtTest>

#include <chrono>
#include <thread>

// Clips recorded by the engine from its test signal (colour bars, a running clock and a
// tone), made once per test program.
class RecordedClips {
  public:
    // A clip of about `seconds` in `folder`, recorded in real time.
    static QString record(const QString& folder, const QString& name, double seconds) {
        auto engine = zj8::Engine::create();
        auto live = engine->create("MLive");
        auto writer = engine->create("MWriter");
        const QString file = folder + QLatin1Char('/') + name;
        zj8::query<zj8::IMWriter>(writer)->WriterNameSet(
            file.toStdString(), "format='avi' video::codec='mpeg2video' audio::codec='mp2'");
        writer->ObjectStart(live);
        // That much picture, however long a busy machine takes to start capturing.
        auto props = zj8::query<zj8::IMProps>(writer);
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (std::stod(props->PropsGet("stat::video_time")) < seconds &&
               writer->ObjectStateGet() == zj8::eMS_Running &&
               std::chrono::steady_clock::now() < giveUp)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        writer->ObjectClose();
        live->ObjectClose();
        return file;
    }
};

// What ffprobe, an independent reader, finds in a file.
struct Probed {
    int exitCode = -1;
    double duration_s = -1;
    double videoStart_s = -1;
    double audioStart_s = -1;
};

inline Probed ffprobe(const QString& path) {
    QProcess p;
    p.start(QStringLiteral(ZJ8_FFPROBE),
            {"-v", "error", "-show_entries", "format=duration:stream=codec_type,start_time", "-of",
             "json", path});
    Probed result;
    if (!p.waitForFinished(60000))
        return result;
    result.exitCode = p.exitCode();
    const QJsonDocument doc = QJsonDocument::fromJson(p.readAllStandardOutput());
    result.duration_s = doc["format"].toObject()["duration"].toString().toDouble();
    for (const QJsonValue stream : doc["streams"].toArray()) {
        const QJsonObject s = stream.toObject();
        const double start = s["start_time"].toString().toDouble();
        if (s["codec_type"].toString() == QLatin1String("video"))
            result.videoStart_s = start;
        else if (s["codec_type"].toString() == QLatin1String("audio"))
            result.audioStart_s = start;
    }
    return result;
}

// A shown main window over a fresh catalogue, with ingest and storage folders of its own
// and the recording writer's codec line set. Rows go in before the window shows.
template <class Window = zj8::TFrmPrincipal> struct PlayerFixture {
    StationFixture station;
    CatalogueFixture catalogue;
    QString ingest = station.root.path() + QStringLiteral("/ingest");
    QString storage = station.root.path() + QStringLiteral("/storage");
    std::unique_ptr<Window> w;

    PlayerFixture() {
        QDir().mkpath(ingest);
        QDir().mkpath(storage);
        StationFixture::store("ingest", ingest);
        StationFixture::store("storage", storage);
        StationFixture::store("database", catalogue.path());
        StationFixture::store("Parametros_Codec",
                              "format='avi' video::codec='mpeg2video' audio::codec='mp2'");
    }

    void show() {
        w = station.template window<Window>();
        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w.get()));
        QVERIFY(station.dm->sql_clips_pesquisa.isActive());
    }

    zj8::TDM& dm() { return *station.dm; }

    // Puts the search list (the grid's row) on the clip of that code.
    void choose(const QString& code) {
        QVERIFY(dm().sql_clips_pesquisa.locate(QStringLiteral("codigo"), code));
    }

    QVariant column(const QString& code, const QString& name) {
        return catalogue.scalar("select " + name + " from clips where CODIGO = '" + code + "'");
    }

    double playerTime() { return w->engine().m_objPlaylist->PlaylistPosGet().time_s; }
};
