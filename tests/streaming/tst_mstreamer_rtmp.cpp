#include "streaming/mstreaming.h"

#include "engine/engine.h"
#include "peers.h"
#include "testenv.h"
#include "ui/scriptedprompts.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPushButton>
#include <QtTest>

#include <memory>

using namespace zj8;

namespace {

void pickText(QComboBox* list, const QString& text) {
    const int position = list->findText(text);
    QVERIFY2(position >= 0, qPrintable(text));
    list->setCurrentIndex(position);
    emit list->activated(position);
}

} // namespace

// The frame streaming the live test signal to nginx's RTMP module, judged by ffprobe and by
// the server's own statistics.
class TstMStreamerRtmp : public QObject {
    Q_OBJECT

  private:
    std::unique_ptr<TestSettingsHome> home;
    std::shared_ptr<Engine> engine;
    std::shared_ptr<IMObject> live;
    std::shared_ptr<IMPlaylist> playlist;
    ScriptedPrompts prompts;
    std::unique_ptr<TMStreamer> frame;
    std::unique_ptr<test::RtmpServer> server;
    const QString stream = QStringLiteral("zoravelj8");

    template <class T> T* child(const char* name) {
        T* found = frame->findChild<T*>(QString::fromLatin1(name));
        if (!found)
            qFatal("no control named %s", name);
        return found;
    }
    QComboBox* list(const char* name) { return child<QComboBox>(name); }
    QLineEdit* edit(const char* name) { return child<QLineEdit>(name); }
    void click(const char* name) { QTest::mouseClick(child<QPushButton>(name), Qt::LeftButton); }

    // flv with the chosen codecs, 2 Mb/s, 640 wide at 16:9, to the server.
    void chooseRtmp(const QString& videoCodec) {
        frame->SetControlledObject(playlist, QStringLiteral("Streaming"));
        pickText(list("formats"), QStringLiteral("flv"));
        pickText(list("videocodec"), videoCodec);
        pickText(list("audiocodec"), QStringLiteral("aac"));
        pickText(list("CBVideoBitRate"), QStringLiteral("2000"));
        pickText(list("CBAudioBitRate"), QStringLiteral("128"));
        child<QButtonGroup>("RgAspecto")->button(0)->click();
        edit("EdX")->setText(QStringLiteral("640"));
        edit("EdStreamUrl")->setText(server->url(stream));
    }

  private slots:
    void init() {
        home = std::make_unique<TestSettingsHome>();
        engine = Engine::create();
        live = engine->create("MLive");
        live->ObjectNameSet("Ingest Live");
        auto format = query<IMFormat>(live);
        for (int i = 0; i < format->FormatVideoGetCount(eMFT_Input); ++i) {
            M_VID_PROPS props;
            if (format->FormatVideoGetByIndex(eMFT_Input, i, props) == "NTSC")
                format->FormatVideoSet(eMFT_Input, props);
        }
        auto player = engine->create("MPlaylist");
        player->ObjectNameSet("PlayConfig");
        playlist = query<IMPlaylist>(player);
        query<IMFile>(player)->FileNameSet("mp://Ingest Live", "");
        query<IMFile>(player)->FilePlayStart();
        prompts.clear();
        frame = std::make_unique<TMStreamer>(engine, &prompts);
        server = std::make_unique<test::RtmpServer>();
        QVERIFY2(server->start(), qPrintable(server->log()));
    }

    void cleanup() {
        QCOMPARE(prompts.asked().size(), 0);
        frame.reset();
        server.reset();
        playlist.reset();
        live.reset();
        engine.reset();
        home.reset();
    }

    void startAndStop() {
        chooseRtmp(QStringLiteral("libx264"));
        click("BtStreaming");
        QCOMPARE(edit("EdStatus")->text(), QStringLiteral("TX OK"));
        QTRY_VERIFY_WITH_TIMEOUT(server->publishing(stream), 5000);
        // The muxer lets sound run up to ten seconds ahead of pictures that a busy machine's
        // encoder holds back; the reader waits as long for the picture.
        const QJsonObject probe = test::ffprobe(
            server->url(stream), {QStringLiteral("-analyzeduration"), QStringLiteral("12000000")});
        const QJsonObject video = test::probeStream(probe, QStringLiteral("video"));
        QCOMPARE(video.value(QStringLiteral("codec_name")).toString(), QStringLiteral("h264"));
        QCOMPARE(video.value(QStringLiteral("width")).toInt(), 640);
        QCOMPARE(video.value(QStringLiteral("height")).toInt(), 360);
        const double bitrate = video.value(QStringLiteral("bit_rate")).toString().toDouble();
        QVERIFY2(bitrate > 1.6e6 && bitrate < 2.4e6, qPrintable(QString::number(bitrate)));
        QCOMPARE(test::probeStream(probe, QStringLiteral("audio"))
                     .value(QStringLiteral("codec_name"))
                     .toString(),
                 QStringLiteral("aac"));

        click("BtStreaming");
        QCOMPARE(child<QPushButton>("BtStreaming")->text(), QStringLiteral("Start streaming"));
        QTRY_VERIFY_WITH_TIMEOUT(!server->publishing(stream), 5000);
    }

    // The server goes and comes back: "Auto connect" brings the stream back by itself, within
    // two ticks and the writer's own time to notice the failure.
    void autoConnectRecoversAfterAServerRestart() {
        chooseRtmp(QStringLiteral("libx264"));
        child<QCheckBox>("ChkAuto")->setChecked(true);
        click("BtStreaming");
        QTRY_VERIFY_WITH_TIMEOUT(server->publishing(stream), 5000);

        server->kill();
        QElapsedTimer gone;
        gone.start();
        QVERIFY2(server->start(), qPrintable(server->log()));
        QVERIFY(QTest::qWaitFor([&] { return server->publishing(stream); }, 26000));
        QVERIFY2(gone.elapsed() <= 25000, qPrintable(QString::number(gone.elapsed())));
        QCOMPARE(child<QPushButton>("BtStreaming")->text(), QStringLiteral("Stop Streaming"));
    }
};

QTEST_MAIN(TstMStreamerRtmp)
#include "tst_mstreamer_rtmp.moc"
