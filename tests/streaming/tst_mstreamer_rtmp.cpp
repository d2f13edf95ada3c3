/*
 * Drives the streaming frame's controls as an operator would, against a local RTMP server. Each
 * test gets a fresh settings folder, an engine whose live source is set to NTSC input and played
 * by a playlist, scripted prompts and a started server; cleanup checks that no prompt was asked,
 * then releases everything. chooseRtmp fills the form through pickText, which also emits activated
 * so the frame reacts as it would to a user's choice. A test presses BtStreaming to start and
 * again to stop, then judges the result by the status field, the server's publishing state, a
 * probe of the stream, captured stderr, the settings file and elapsed time.
 */
#include "streaming/mstreaming.h"

#include "engine/engine.h"
#include "netpeers.h"
#include "peers.h"
#include "stderrcapture.h"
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

// Selects an item by its visible text. QComboBox emits activated only for a user's choice, never
// for setCurrentIndex, so it is emitted by hand here to run the handlers connected to it. A
// missing item fails the test with the text as the message.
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
    // Created first and reset last, so any settings the frame writes during a test land in its
    // temporary folder.
    std::unique_ptr<TestSettingsHome> home;
    std::shared_ptr<Engine> engine;
    std::shared_ptr<IMObject> live;
    std::shared_ptr<IMPlaylist> playlist;
    ScriptedPrompts prompts;
    // Rebuilt in each init with the engine and the scripted prompts, so every dialog it raises is
    // recorded rather than shown.
    std::unique_ptr<TMStreamer> frame;
    std::unique_ptr<test::RtmpServer> server;
    // One stream key is used both in the address given to the frame and in every query to the
    // server.
    const QString stream = QStringLiteral("zoravelj8");

    // Finds a control by object name anywhere under the frame; qFatal stops the whole process
    // instead of failing only the current test.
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
        // The controlled object is set before any pick, so the choices below are made for this
        // playlist's Streaming setup.
        frame->SetControlledObject(playlist, QStringLiteral("Streaming"));
        pickText(list("formats"), QStringLiteral("flv"));
        pickText(list("videocodec"), videoCodec);
        pickText(list("audiocodec"), QStringLiteral("aac"));
        pickText(list("CBVideoBitRate"), QStringLiteral("2000"));
        pickText(list("CBAudioBitRate"), QStringLiteral("128"));
        // Button 0 is taken as 16:9; with a width of 640 the expected height is 640 * 9 / 16 =
        // 360, which startAndStop checks.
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
        // Picks the input format named NTSC; if several match, the last one wins, and if none
        // match, the default input format stays.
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
        // Fails init with the server's log if the server cannot start, so no test body runs
        // without a server.
        QVERIFY2(server->start(), qPrintable(server->log()));
    }

    void cleanup() {
        // Any prompt raised during a test was an unexpected dialog and fails it.
        QCOMPARE(prompts.asked().size(), 0);
        // The frame goes first, ahead of the objects it was given; home goes last, so its folder
        // outlives everything that might write settings.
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
        QTRY_COMPARE_WITH_TIMEOUT(edit("EdStatus")->text(), QStringLiteral("TX OK"), 5000);
        QTRY_VERIFY_WITH_TIMEOUT(server->publishing(stream), 5000);
        // The muxer lets sound run up to ten seconds ahead of pictures that a busy machine's
        // encoder holds back; the reader waits as long for the picture.
        const QJsonObject probe = test::ffprobe(
            server->url(stream), {QStringLiteral("-analyzeduration"), QStringLiteral("12000000")});
        const QJsonObject video = test::probeStream(probe, QStringLiteral("video"));
        QCOMPARE(video.value(QStringLiteral("codec_name")).toString(), QStringLiteral("h264"));
        QCOMPARE(video.value(QStringLiteral("width")).toInt(), 640);
        QCOMPARE(video.value(QStringLiteral("height")).toInt(), 360);
        // ffprobe reports bit_rate as a string. The accepted band is 2000 kb/s ± 20%: strictly
        // between 1.6e6 and 2.4e6.
        const double bitrate = video.value(QStringLiteral("bit_rate")).toString().toDouble();
        QVERIFY2(bitrate > 1.6e6 && bitrate < 2.4e6, qPrintable(QString::number(bitrate)));
        QCOMPARE(test::probeStream(probe, QStringLiteral("audio"))
                     .value(QStringLiteral("codec_name"))
                     .toString(),
                 QStringLiteral("aac"));

        // The second press stops the stream. The button text must change at once, while the server
        // is given up to 5 s to see the stream end.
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

        // The server restarts straight after the kill, and the timer measures how long the stream
        // takes to come back.
        server->kill();
        QElapsedTimer gone;
        gone.start();
        QVERIFY2(server->start(), qPrintable(server->log()));
        // Waits up to 26 s but demands at most 25 s, so a late reconnect fails with its measured
        // time instead of a bare timeout.
        QVERIFY(QTest::qWaitFor([&] { return server->publishing(stream); }, 26000));
        QVERIFY2(gone.elapsed() <= 25000, qPrintable(QString::number(gone.elapsed())));
        // The button still offers to stop, so the frame stayed in its streaming state through the
        // outage.
        QCOMPARE(child<QPushButton>("BtStreaming")->text(), QStringLiteral("Stop Streaming"));
    }

    // A login whose password holds every character that could end it early: the prefill
    // encodes it, the server still gets it, and neither FFmpeg's log nor the settings file
    // ever shows it.
    void passwordStaysSecret() {
        // Holds '/', '?', '#' and '@', and each of these ends the user-info part of a URL when
        // left unencoded.
        const QString password = QStringLiteral("p/a?s#s@");
        server->setLogin(QStringLiteral("user"), password);
        frame->SetControlledObject(playlist, QStringLiteral("Streaming"));
        pickText(list("formats"), QStringLiteral("hls"));
        child<QCheckBox>("ChkAutentica")->setChecked(true);
        edit("EdUsuario")->setText(QStringLiteral("user"));
        edit("EdSenha")->setText(password);
        // The double-click prefills the address with the login, and the server's upload address is
        // appended to it. The raw password must not appear in the field.
        QTest::mouseDClick(edit("EdStreamUrl"), Qt::LeftButton);
        edit("EdStreamUrl")
            ->setText(edit("EdStreamUrl")->text() +
                      server->httpUrl(QStringLiteral("live/index.m3u8")));
        QVERIFY(!edit("EdStreamUrl")->text().contains(password));

        QString logged;
        {
            // Stderr is captured only while this object lives, so its text is read inside the
            // block.
            StderrCapture capture;
            click("BtStreaming");
            // The playlist is uploaded after its first segments.
            const bool uploaded = QTest::qWaitFor(
                [&] { return server->uploaded(QStringLiteral("live")).size() >= 3; }, 20000);
            // Saving while the stream runs writes the settings file that is searched below.
            click("BtSaveConfig");
            click("BtStreaming");
            logged = QString::fromStdString(capture.text());
            // Checked only after the stop and the read of stderr, so a timeout still leaves the
            // stream stopped and the log captured.
            QVERIFY2(uploaded, qPrintable(server->log()));
        }
        // The playlist reaching the server shows that the encoded login was accepted.
        QVERIFY(server->uploaded(QStringLiteral("live")).contains(QStringLiteral("index.m3u8")));
        // The log must name the server's address, which proves FFmpeg's output was captured, so
        // the zero counts below mean something.
        QVERIFY2(logged.contains(QStringLiteral("Opening 'http://") + server->httpUrl({})),
                 qPrintable(logged.right(2000)));
        QFile settings(home->settingsFile());
        QVERIFY(settings.open(QIODevice::ReadOnly));
        const QString stored = QString::fromUtf8(settings.readAll());
        QVERIFY(stored.contains(QStringLiteral("user@127.0.0.1")));
        const QString encoded =
            QString::fromLatin1(QUrl::toPercentEncoding(password)); // as the address holds it
        // Counts are printed before any check fails, so a failing run shows where the password
        // leaked and in which form.
        qInfo("log lines naming the server: %lld; hits of the password (as typed, encoded) in "
              "the log: %lld, %lld; in the settings file: %lld, %lld",
              logged.count(server->httpUrl({})), logged.count(password), logged.count(encoded),
              stored.count(password), stored.count(encoded));
        for (const QString& secret : {password, encoded}) {
            QCOMPARE(logged.count(secret), 0);
            QCOMPARE(stored.count(secret), 0);
        }
    }

    // No press waits for the network: stopping a stream whose peer drops every packet, or
    // stops reading, and letting the frame go while it streams, each return at once.
    void stoppingNeverWaitsForThePeer() {
        test::BlackHole hole;
        // The reader gets 256 * 1024 = 262144.
        test::StoppingReader reader(256 * 1024);
        struct Case {
            const char* name;
            QString format, url;
        };
        for (const Case& c : {
                 Case{"black hole", QStringLiteral("flv"),
                      QStringLiteral("rtmp://127.0.0.1:%1/live/x").arg(hole.port())},
                 Case{"stopped reading", QStringLiteral("mpegts"),
                      QStringLiteral("tcp://127.0.0.1:%1").arg(reader.port())},
             }) {
            frame->SetControlledObject(playlist, QStringLiteral("Streaming"));
            pickText(list("formats"), c.format);
            // 10000 kb/s fills the socket buffers quickly once the peer stops reading.
            pickText(list("CBVideoBitRate"), QStringLiteral("10000"));
            edit("EdStreamUrl")->setText(c.url);
            click("BtStreaming");
            if (c.format == QStringLiteral("mpegts")) {
                // Stopped while a write is stalled: the reader stopped and the buffers are
                // full, so no frame has been written for a while.
                auto props = query<IMProps>(frame->writerObject());
                QString last;
                QElapsedTimer still;
                still.start();
                QVERIFY(QTest::qWaitFor(
                    [&] {
                        // The timer restarts whenever the frame count changes. The wait ends once
                        // the reader has data and no frame has been counted for more than 300 ms,
                        // meaning the writer is stuck in a write.
                        const QString now = QString::fromStdString(props->PropsGet("stat::frames"));
                        if (now != last) {
                            last = now;
                            still.restart();
                        }
                        return reader.bytesRead() > 0 && still.elapsed() > 300;
                    },
                    15000));
                // The writer must still be running, so the stop below meets a stalled writer, not
                // one that has already ended.
                QCOMPARE(frame->writerObject()->ObjectStateGet(), eMS_Running);
            } else {
                QTest::qWait(1000);
                // After 1 s the status still shows it is connecting, so the stop falls in the
                // middle of the connection attempt.
                QCOMPARE(edit("EdStatus")->text(), QStringLiteral("CONECTANDO"));
            }
            QElapsedTimer stall;
            stall.start();
            click("BtStreaming");
            const qint64 stopMs = stall.elapsed();
            qInfo("%s: the stop held the window %lld ms", c.name, stopMs);
            // The stop press must return within 100 ms, whatever the peer is doing.
            QVERIFY2(stopMs < 100, qPrintable(QString::number(stopMs)));
        }
        // The frame goes while it streams to the black hole.
        frame->SetControlledObject(playlist, QStringLiteral("Streaming"));
        pickText(list("formats"), QStringLiteral("flv"));
        edit("EdStreamUrl")->setText(QStringLiteral("rtmp://127.0.0.1:%1/live/x").arg(hole.port()));
        click("BtStreaming");
        QTest::qWait(500);
        QElapsedTimer stall;
        stall.start();
        // The destructor must also return within 100 ms; cleanup's later reset then finds the
        // pointer already empty.
        frame.reset();
        const qint64 goneMs = stall.elapsed();
        qInfo("frame destroyed while connecting: the window held %lld ms", goneMs);
        QVERIFY2(goneMs < 100, qPrintable(QString::number(goneMs)));
    }
};

QTEST_MAIN(TstMStreamerRtmp)
#include "tst_mstreamer_rtmp.moc"
