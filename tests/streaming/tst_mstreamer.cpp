#include "streaming/mstreaming.h"
#include "streaming/streamurl.h"

#include "catalogue/secretstore.h"
#include "catalogue/settingsstore.h"
#include "engine/engine.h"
#include "netpeers.h"
#include "peers.h"
#include "setup/frmattributes.h"
#include "slowkeyring.h"
#include "testenv.h"
#include "ui/scriptedprompts.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QNetworkDatagram>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QTimer>
#include <QUdpSocket>
#include <QtTest>

#include <algorithm>
#include <memory>
#include <optional>

using namespace zj8;

namespace {

// What the operator's pick does to a list: its position moves, then its click comes.
void pick(QComboBox* list, int position) {
    list->setCurrentIndex(position);
    emit list->activated(position);
}

void pickText(QComboBox* list, const QString& text) {
    const int position = list->findText(text);
    QVERIFY2(position >= 0, qPrintable(text));
    pick(list, position);
}

// The engine of a station: the live test signal named as the station names it, played by
// the streaming playlist.
struct Station {
    std::shared_ptr<Engine> engine = Engine::create();
    std::shared_ptr<IMObject> live;
    std::shared_ptr<IMPlaylist> playlist;

    Station() {
        live = engine->create("MLive");
        live->ObjectNameSet("Ingest Live");
        auto format = query<IMFormat>(live);
        for (int i = 0; i < format->FormatVideoGetCount(eMFT_Input); ++i) {
            M_VID_PROPS props;
            if (format->FormatVideoGetByIndex(eMFT_Input, i, props) == "NTSC")
                format->FormatVideoSet(eMFT_Input, props);
        }
        auto list = engine->create("MPlaylist");
        list->ObjectNameSet("PlayConfig");
        playlist = query<IMPlaylist>(list);
        auto file = query<IMFile>(list);
        file->FileNameSet("mp://Ingest Live", "");
        file->FilePlayStart();
    }
};

} // namespace

class TstMStreamer : public QObject {
    Q_OBJECT

  private:
    std::unique_ptr<TestSettingsHome> home;
    std::unique_ptr<Station> station;
    ScriptedPrompts prompts;
    std::unique_ptr<TMStreamer> frame;

    template <class T> T* child(const char* name) {
        T* found = frame->findChild<T*>(QString::fromLatin1(name));
        if (!found)
            qFatal("no control named %s", name);
        return found;
    }
    QComboBox* list(const char* name) { return child<QComboBox>(name); }
    QLineEdit* edit(const char* name) { return child<QLineEdit>(name); }
    QString memo() { return child<QPlainTextEdit>("MemoConfig")->toPlainText(); }
    void click(const char* name) { QTest::mouseClick(child<QPushButton>(name), Qt::LeftButton); }
    void handOver() { frame->SetControlledObject(station->playlist, QStringLiteral("Streaming")); }
    std::shared_ptr<IMConfig> config() { return query<IMConfig>(frame->writerObject()); }
    QString settingsText() {
        QFile f(home->settingsFile());
        if (!f.open(QIODevice::ReadOnly))
            return {};
        return QString::fromUtf8(f.readAll());
    }
    void store(const QString& name, const QString& value) {
        leGravaRegistro(QStringLiteral("gravar"), name, value);
    }
    // Starts streaming to a UDP port; the writer must be running once its socket is open.
    void startUdp(quint16 port) {
        edit("EdStreamUrl")->setText(QStringLiteral("udp://127.0.0.1:%1?pkt_size=1316").arg(port));
        click("BtStreaming");
        QTRY_COMPARE_WITH_TIMEOUT(frame->writerObject()->ObjectStateGet(), eMS_Running, 5000);
    }

  private slots:
    void init() {
        home = std::make_unique<TestSettingsHome>();
        station = std::make_unique<Station>();
        prompts.clear();
        frame = std::make_unique<TMStreamer>(station->engine, &prompts);
        frame->show();
    }

    void cleanup() {
        QCOMPARE(prompts.asked().size(), 0);
        frame.reset();
        station.reset();
        home.reset();
    }

    void controlsAtCreation() {
        QCOMPARE(memo(), QStringLiteral("format='mpegts' protocol='udp://' \n"
                                        "video::codec='mpeg2video' video::b='2M' \n"
                                        "audio::codec='libmp3lame' audio::b='128K'"));
        QVERIFY(edit("EdStreamUrl")->text().startsWith(QStringLiteral("rtmp://127.0.0.1")));

        QStringList video;
        for (int i = 0; i < list("CBVideoBitRate")->count(); ++i)
            video << list("CBVideoBitRate")->itemText(i);
        QCOMPARE(video.size(), 21);
        QCOMPARE(video.count(QStringLiteral("10000")), 2);
        QCOMPARE(video.last(), QStringLiteral("10000"));
        QCOMPARE(list("CBVideoBitRate")->currentIndex(), -1);
        QCOMPARE(list("CBAudioBitRate")->count(), 6);
        QCOMPARE(list("CBAudioBitRate")->currentIndex(), -1);
        for (const char* name : {"formats", "videocodec", "audiocodec"})
            QCOMPARE(list(name)->count(), 0);

        QCOMPARE(child<QButtonGroup>("RgAspecto")->checkedId(), 0);
        QCOMPARE(edit("EdX")->text(), QStringLiteral("640"));
        QCOMPARE(edit("EdY")->text(), QStringLiteral("360"));
        QVERIFY(edit("EdY")->isReadOnly());
        QCOMPARE(edit("EdSenha")->echoMode(), QLineEdit::Password);
        QCOMPARE(child<QPushButton>("BtStreaming")->text(), QStringLiteral("Start Streaming"));
        QCOMPARE(edit("EdStatus")->text(), QStringLiteral("STATUS"));
        QVERIFY(!child<QCheckBox>("ChkAuto")->isChecked());
        QVERIFY(!child<QCheckBox>("ChkAutentica")->isChecked());
        QCOMPARE(child<QTimer>("TimerStreaming")->interval(), 10000);
        QVERIFY(!child<QTimer>("TimerStreaming")->isActive());
    }

    void videoBitrateValue_data() {
        QTest::addColumn<QString>("item");
        QTest::addColumn<QString>("value");
        QTest::newRow("750") << "750"
                             << "750K";
        QTest::newRow("1000") << "1000"
                              << "1000K";
        QTest::newRow("2000") << "2000"
                              << "2M";
        QTest::newRow("50000") << "50000"
                               << "50M";
        QTest::newRow("75000") << "75000"
                               << "75M";
        QTest::newRow("none") << ""
                              << "K";
    }
    void videoBitrateValue() {
        QFETCH(QString, item);
        QFETCH(QString, value);
        QCOMPARE(TMStreamer::videoBitrateValue(item), value);
    }

    // The last item 10000 gives the same value as the fifteenth, through the engine.
    void lastBitrateItemReachesTheWriter() {
        handOver();
        pick(list("CBVideoBitRate"), 20);
        QCOMPARE(QString::fromStdString(config()->AttributesHave("video::b").value),
                 QStringLiteral("10M"));
        QVERIFY(memo().contains(QStringLiteral("video::b='10M'")));
    }

    void pictureSize_data() {
        QTest::addColumn<QString>("width");
        QTest::addColumn<int>("aspect");
        QTest::addColumn<QString>("height");
        QTest::newRow("640 16:9") << "640" << 0 << "360";
        QTest::newRow("640 4:3") << "640" << 1 << "480";
        QTest::newRow("80 16:9") << "80" << 0 << "45";
        QTest::newRow("80 4:3") << "80" << 1 << "60";
        QTest::newRow("1920 16:9") << "1920" << 0 << "1080";
        QTest::newRow("1920 4:3") << "1920" << 1 << "1440";
        QTest::newRow("100 16:9") << "100" << 0 << "54";
        QTest::newRow("1000 16:9 divides first") << "1000" << 0 << "558";
        QTest::newRow("no width") << "" << 0 << "0";
    }
    void pictureSize() {
        QFETCH(QString, width);
        QFETCH(int, aspect);
        QFETCH(QString, height);
        child<QButtonGroup>("RgAspecto")->button(aspect)->click();
        edit("EdX")->clear();
        QTest::keyClicks(edit("EdX"), width);
        QCOMPARE(edit("EdY")->text(), height);
    }

    void upDownStepsByEightyWithinItsLimits() {
        auto* x = edit("EdX");
        x->setFocus();
        QTest::keyClick(x, Qt::Key_Up);
        QCOMPARE(x->text(), QStringLiteral("720"));
        QCOMPARE(edit("EdY")->text(), QStringLiteral("405"));
        x->setText(QStringLiteral("1900")); // typed digits are stepped from
        QTest::keyClick(x, Qt::Key_Up);
        QCOMPARE(x->text(), QStringLiteral("1920"));
        QTest::keyClick(x, Qt::Key_Up);
        QCOMPARE(x->text(), QStringLiteral("1920"));
        x->setText(QStringLiteral("100"));
        QTest::keyClick(x, Qt::Key_Down);
        QCOMPARE(x->text(), QStringLiteral("80"));
        QTest::keyClick(x, Qt::Key_Down);
        QCOMPARE(x->text(), QStringLiteral("80"));
    }

    void handOverOffersEveryNetworkFormatOnce() {
        auto probe = query<IMConfig>(station->engine->create("MWriter"));
        QStringList network;
        for (int i = 0; i < probe->ConfigGetCount("format"); ++i) {
            const std::string name = probe->ConfigGetByIndex("format", i);
            if (probe->ConfigSet("format", name)->AttributesBoolGet("network"))
                network << QString::fromStdString(name);
        }
        QVERIFY(!network.isEmpty());
        QVERIFY(network.size() < probe->ConfigGetCount("format")); // files are left out

        for (int round = 0; round < 2; ++round) {
            handOver();
            QStringList offered;
            for (int i = 0; i < list("formats")->count(); ++i)
                offered << list("formats")->itemText(i);
            QCOMPARE(offered, network);
            for (const char* name : {"formats", "videocodec", "audiocodec"})
                QCOMPARE(list(name)->currentIndex(), 0);
            QCOMPARE(QString::fromStdString(config()->ConfigGet("format").name), network.first());
            QCOMPARE(QString::fromStdString(config()->ConfigGet("format::video").name),
                     list("videocodec")->currentText());
        }
    }

    // Until the operator clicks a list, the bitrates and the picture size stay out of the
    // writer; a format change always applies.
    void touchedFlagGatesTheCodecRules() {
        handOver();
        const QString before = memo();
        const std::string line = config()->ConfigGetAll();
        edit("EdX")->setText(QStringLiteral("1280"));
        child<QButtonGroup>("RgAspecto")->button(1)->click();
        QCOMPARE(edit("EdY")->text(), QStringLiteral("960"));
        QCOMPARE(memo(), before);
        QCOMPARE(config()->ConfigGetAll(), line);

        pick(list("formats"), 1); // a click and a change: the flag is set by the same pick
        QVERIFY(memo() != before);
        QCOMPARE(QString::fromStdString(config()->ConfigGet("format").name),
                 list("formats")->currentText());
        QVERIFY(memo().contains(QStringLiteral("video::b='500K'"))); // the stored default
        QVERIFY(memo().contains(QStringLiteral("audio::b='64K'")));

        pickText(list("CBVideoBitRate"), QStringLiteral("2000"));
        QVERIFY(memo().contains(QStringLiteral("video::b='2M'")));
        pickText(list("CBAudioBitRate"), QStringLiteral("128"));
        QVERIFY(memo().contains(QStringLiteral("audio::b='128K'")));
        QCOMPARE(memo(), QString::fromStdString(config()->ConfigGetAll()));
    }

    void addressPrefill_data() {
        QTest::addColumn<int>("position");
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("url");
        QTest::newRow("0") << 0 << ""
                           << ""
                           << "rtmp://";
        QTest::newRow("1") << 1 << ""
                           << ""
                           << "udp://";
        QTest::newRow("2") << 2 << ""
                           << ""
                           << "rtsp://";
        QTest::newRow("3") << 3 << ""
                           << ""
                           << "rtmp://";
        QTest::newRow("4") << 4 << ""
                           << ""
                           << "rtmp://";
        QTest::newRow("5") << 5 << ""
                           << ""
                           << "http://";
        QTest::newRow("user and password") << 0 << "ana"
                                           << "s3nha"
                                           << "rtmp://ana:s3nha@";
        QTest::newRow("user only") << 0 << "ana"
                                   << ""
                                   << "rtmp://";
        QTest::newRow("password only") << 1 << ""
                                       << "s3nha"
                                       << "udp://";
    }
    void addressPrefill() {
        QFETCH(int, position);
        QFETCH(QString, user);
        QFETCH(QString, password);
        QFETCH(QString, url);
        handOver();
        QVERIFY(position < list("formats")->count());
        pick(list("formats"), position);
        child<QCheckBox>("ChkAutentica")->setChecked(true);
        edit("EdUsuario")->setText(user);
        edit("EdSenha")->setText(password);
        QTest::mouseDClick(edit("EdStreamUrl"), Qt::LeftButton);
        QCOMPARE(edit("EdStreamUrl")->text(), url);
    }

    void addressPrefillWithoutAFormatLeavesTheAddressEmpty() {
        QTest::mouseDClick(edit("EdStreamUrl"), Qt::LeftButton);
        QCOMPARE(edit("EdStreamUrl")->text(), QString());
    }

    void authenticationBoxEnablesAndClearsTheLogin() {
        auto* box = child<QCheckBox>("ChkAutentica");
        box->setChecked(true);
        edit("EdUsuario")->setText(QStringLiteral("ana"));
        edit("EdSenha")->setText(QStringLiteral("s3nha"));
        QVERIFY(edit("EdUsuario")->isEnabled() && edit("EdSenha")->isEnabled());
        box->setChecked(false);
        QVERIFY(!edit("EdUsuario")->isEnabled() && !edit("EdSenha")->isEnabled());
        QCOMPARE(edit("EdUsuario")->text(), QString());
        QCOMPARE(edit("EdSenha")->text(), QString());
    }

    void streamUrlPassword_data() {
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("password");
        QTest::newRow("user and password") << "rtmp://ana:s3nha@host:1935/live/key"
                                           << "rtmp://ana@host:1935/live/key"
                                           << "s3nha";
        QTest::newRow("just prefilled") << "rtmp://ana:s3nha@"
                                        << "rtmp://ana@"
                                        << "s3nha";
        QTest::newRow("no login") << "rtmp://host:1935/live/key"
                                  << "rtmp://host:1935/live/key"
                                  << "";
        QTest::newRow("user only") << "rtsp://ana@host/x"
                                   << "rtsp://ana@host/x"
                                   << "";
        QTest::newRow("@ in the path") << "http://host:80/a@b"
                                       << "http://host:80/a@b"
                                       << "";
        QTest::newRow("@ in the password") << "rtmp://ana:p@ss@host/live"
                                           << "rtmp://ana@host/live"
                                           << "p@ss";
        QTest::newRow("prefilled, encoded") << "rtmp://ana:p%2Fa%3Fs%23s%40@host/live"
                                            << "rtmp://ana@host/live"
                                            << "p%2Fa%3Fs%23s%40";
        QTest::newRow("typed unencoded") << "rtmp://ana:p/a?s#s@@host/live"
                                         << "rtmp://ana@host/live"
                                         << "p/a?s#s@";
        QTest::newRow("no scheme") << "ana:s3nha@host"
                                   << "ana:s3nha@host"
                                   << "";
    }
    void streamUrlPassword() {
        QFETCH(QString, url);
        QFETCH(QString, stored);
        QFETCH(QString, password);
        QString found;
        QCOMPARE(streamUrlWithoutPassword(url, &found), stored);
        QCOMPARE(found, password);
        QCOMPARE(streamUrlWithPassword(stored, found), url);
    }

    // Saved and loaded again, every value comes back; no password is in the settings file.
    void settingsRoundTrip() {
        handOver();
        pick(list("formats"), 1);
        pick(list("videocodec"), list("videocodec")->count() - 1);
        pickText(list("CBVideoBitRate"), QStringLiteral("3000"));
        pickText(list("CBAudioBitRate"), QStringLiteral("128"));
        child<QButtonGroup>("RgAspecto")->button(1)->click();
        edit("EdX")->setText(QStringLiteral("800"));
        child<QCheckBox>("ChkAutentica")->setChecked(true);
        edit("EdUsuario")->setText(QStringLiteral("ana"));
        edit("EdSenha")->setText(QStringLiteral("Pw-edsenha-1"));
        edit("EdStreamUrl")->setText(QStringLiteral("rtmp://ana:Pw-url-2@127.0.0.1:1935/live/k"));
        const QString savedMemo = memo();
        const int videoCodec = list("videocodec")->currentIndex();
        click("BtSaveConfig");

        const QString file = settingsText();
        QVERIFY(!file.contains(QStringLiteral("Pw-")));
        QVERIFY(
            file.contains(
                QStringLiteral("Streaming_stream_url=\"rtmp://ana@127.0.0.1:1935/live/k\"")) ||
            file.contains(QStringLiteral("Streaming_stream_url=rtmp://ana@127.0.0.1:1935/live/k")));
        QVERIFY(file.contains(QStringLiteral("Streaming_autentica_stream=-1")));
        QVERIFY(file.contains(QStringLiteral("Streaming_largura=800")));

        frame = std::make_unique<TMStreamer>(station->engine, &prompts);
        handOver();
        QCOMPARE(list("formats")->currentIndex(), 1);
        QCOMPARE(list("videocodec")->currentIndex(), videoCodec);
        QCOMPARE(list("CBVideoBitRate")->currentText(), QStringLiteral("3000"));
        QCOMPARE(list("CBAudioBitRate")->currentText(), QStringLiteral("128"));
        QCOMPARE(child<QButtonGroup>("RgAspecto")->checkedId(), 1);
        QCOMPARE(edit("EdX")->text(), QStringLiteral("800"));
        QCOMPARE(edit("EdY")->text(), QStringLiteral("600"));
        QVERIFY(child<QCheckBox>("ChkAutentica")->isChecked());
        QCOMPARE(edit("EdUsuario")->text(), QStringLiteral("ana"));
        QCOMPARE(edit("EdSenha")->text(), QStringLiteral("Pw-edsenha-1"));
        QCOMPARE(edit("EdStreamUrl")->text(),
                 QStringLiteral("rtmp://ana:Pw-url-2@127.0.0.1:1935/live/k"));
        QCOMPARE(memo(), savedMemo); // nothing touched yet: the stored line stands
    }

    // A load while the credential store is slow shows the rest at once and the passwords
    // once the store answers; a "Save config" meanwhile keeps the stored ones, also under a
    // new stream key, unless the operator typed a password.
    void loadWithSlowStore_data() {
        QTest::addColumn<QString>("typed");    // the address the operator saves meanwhile
        QTest::addColumn<QString>("shown");    // the address shown once the store answered
        QTest::addColumn<QString>("password"); // what the store holds in the end
        QTest::newRow("unchanged") << QString() << "rtmp://ana:Pw-url@127.0.0.1/live/k"
                                   << "Pw-url";
        QTest::newRow("new stream key") << "rtmp://ana@127.0.0.1/live/k2"
                                        << "rtmp://ana@127.0.0.1/live/k2"
                                        << "Pw-url";
        QTest::newRow("new stream key and password") << "rtmp://ana:Pw-new@127.0.0.1/live/k2"
                                                     << "rtmp://ana:Pw-new@127.0.0.1/live/k2"
                                                     << "Pw-new";
    }
    void loadWithSlowStore() {
        if (!ownKeyringSession())
            QSKIP("holds the keyring: only in a session of its own");
        QFETCH(QString, typed);
        QFETCH(QString, shown);
        QFETCH(QString, password);
        store(QStringLiteral("Streaming_stream_url"), QStringLiteral("rtmp://ana@127.0.0.1/live/k"));
        QVERIFY(seedPassword(secretService(), "Streaming_stream_url_senha", "Pw-url"));
        QVERIFY(seedPassword(secretService(), "Streaming_senha", "Pw-senha"));
        StallProbe probe;
        HeldKeyring keyring(5000);
        QVERIFY(keyring.held());

        handOver();
        QCOMPARE(edit("EdStreamUrl")->text(), QStringLiteral("rtmp://ana@127.0.0.1/live/k"));
        QCOMPARE(edit("EdSenha")->text(), QString());
        if (!typed.isEmpty())
            edit("EdStreamUrl")->setText(typed);
        click("BtSaveConfig");
        QTRY_COMPARE_WITH_TIMEOUT(edit("EdSenha")->text(), QStringLiteral("Pw-senha"), 20000);
        QVERIFY(keyring.elapsedMs() >= 4900);
        QCOMPARE(edit("EdStreamUrl")->text(), shown);
        qInfo("longest stall of the window's timers: %lld ms", probe.longestMs());
        QVERIFY2(probe.longestMs() < 500, "the window's timers stood still");
        click("BtSaveConfig"); // the store has answered now

        SecretStore& secrets = SecretStore::instance();
        QSignalSpy answered(&secrets, &SecretStore::answered);
        secrets.read({"Streaming_stream_url_senha", "Streaming_senha"});
        QTRY_COMPARE(answered.count(), 2);
        QCOMPARE(secrets.answer("Streaming_stream_url_senha").text, password);
        QCOMPARE(secrets.answer("Streaming_senha").text, QStringLiteral("Pw-senha"));
    }

    void settingsLoad_data() {
        QTest::addColumn<QStringList>("stored"); // name, value, name, value...
        QTest::addColumn<QString>("width");
        QTest::addColumn<QString>("height");
        QTest::addColumn<int>("videoBitrate");
        QTest::addColumn<QString>("audioBitrate");
        QTest::addColumn<bool>("authenticated");
        QTest::newRow("nothing stored") << QStringList{} << "320"
                                        << "180" << 6 << "64" << false;
        QTest::newRow("10000 is the fifteenth") << QStringList{"video_bitrate", "10000"} << "320"
                                                << "180" << 14 << "64" << false;
        QTest::newRow("unknown bitrate selects none")
            << QStringList{"video_bitrate", "12345", "audio_bitrate", "96"} << "320"
            << "180" << -1 << "" << false;
        QTest::newRow("stored 1 checks") << QStringList{"autentica_stream", "1"} << "320"
                                         << "180" << 6 << "64" << true;
        QTest::newRow("4:3 and 1280")
            << QStringList{"aspectRatio", "1", "largura", "1280"} << "1280"
            << "960" << 6 << "64" << false;
        QTest::newRow("width beyond the limit") << QStringList{"largura", "5000"} << "1920"
                                                << "1080" << 6 << "64" << false;
    }
    void settingsLoad() {
        QFETCH(QStringList, stored);
        QFETCH(QString, width);
        QFETCH(QString, height);
        QFETCH(int, videoBitrate);
        QFETCH(QString, audioBitrate);
        QFETCH(bool, authenticated);
        for (int i = 0; i + 1 < stored.size(); i += 2)
            store(QStringLiteral("Streaming_") + stored[i], stored[i + 1]);
        handOver();
        QCOMPARE(edit("EdX")->text(), width);
        QCOMPARE(edit("EdY")->text(), height);
        QCOMPARE(list("CBVideoBitRate")->currentIndex(), videoBitrate);
        QCOMPARE(list("CBAudioBitRate")->currentText(), audioBitrate);
        QCOMPARE(child<QCheckBox>("ChkAutentica")->isChecked(), authenticated);
    }

    void saveAndLoadWaitForTheFirstHandOver() {
        QVERIFY(!child<QPushButton>("BtSaveConfig")->isEnabled());
        QVERIFY(!child<QPushButton>("BtLoadConfig")->isEnabled());
        frame->BtSaveConfigClick();
        QVERIFY(!settingsText().contains(QStringLiteral("video_codec")));
        handOver();
        QVERIFY(child<QPushButton>("BtSaveConfig")->isEnabled());
    }

    void propsButtonsEditTheChosenOption() {
        handOver();
        // The editor is modal: it is edited and closed once it shows.
        QString caption;
        bool edited = false;
        QTimer closer;
        connect(&closer, &QTimer::timeout, this, [&] {
            auto* editor = frame->findChild<TFRmAttributes*>();
            if (!editor || !editor->isVisible() || QApplication::activeModalWidget() != editor)
                return;
            caption = editor->windowTitle();
            edited = editor->WriterProps->AttributesStringSet("g", "25");
            editor->reject();
        });
        closer.start(10);
        click("BTVideoCodecProps");
        closer.stop();
        QCOMPARE(caption, list("videocodec")->currentText());
        QVERIFY(edited);
        QVERIFY(memo().contains(QStringLiteral("video::g='25'")));
        QTRY_VERIFY(!frame->findChild<TFRmAttributes*>()); // freed after it closes
    }

    void captionsOfTwoPresses() {
        handOver();
        QUdpSocket receiver;
        QVERIFY(receiver.bind(QHostAddress::LocalHost, 0));
        startUdp(receiver.localPort());
        QCOMPARE(child<QPushButton>("BtStreaming")->text(), QStringLiteral("Stop Streaming"));
        QTRY_COMPARE(edit("EdStatus")->text(), QStringLiteral("TX OK"));
        QVERIFY(QTest::qWaitFor([&] { return receiver.hasPendingDatagrams(); }, 5000));

        click("BtStreaming");
        QCOMPARE(child<QPushButton>("BtStreaming")->text(), QStringLiteral("Start streaming"));
        QCOMPARE(edit("EdStatus")->text(), QStringLiteral("CLOSE"));
        const auto stopped = frame->writerObject();
        QCOMPARE(stopped->ObjectStateGet(), eMS_Closed);

        // The next start takes a new writer, configured by the line shown alone: with
        // nothing saved that is still the chosen format's.
        click("BtStreaming");
        QVERIFY(frame->writerObject() != stopped);
        QTRY_COMPARE_WITH_TIMEOUT(frame->writerObject()->ObjectStateGet(), eMS_Running, 5000);
        QCOMPARE(config()->ConfigGet("format").name, list("formats")->currentText().toStdString());
        click("BtStreaming");
    }

    // The ffmpeg command line receives what the frame streams, in the codecs chosen.
    void ffmpegReceivesTheUdpStream() {
        QTemporaryDir dir;
        const quint16 port = test::freePort(true);
        const QString out = dir.filePath(QStringLiteral("got.ts"));
        QProcess ffmpeg;
        ffmpeg.start(QStringLiteral(ZJ8_FFMPEG),
                     {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-i"),
                      QStringLiteral("udp://127.0.0.1:%1?timeout=5000000").arg(port),
                      QStringLiteral("-t"), QStringLiteral("2"), QStringLiteral("-c"),
                      QStringLiteral("copy"), out});
        QVERIFY(ffmpeg.waitForStarted());
        QTest::qWait(300); // its socket is bound
        handOver();
        pickText(list("formats"), QStringLiteral("mpegts"));
        pickText(list("videocodec"), QStringLiteral("mpeg2video"));
        pickText(list("audiocodec"), QStringLiteral("aac"));
        pickText(list("CBVideoBitRate"), QStringLiteral("2000"));
        startUdp(port);
        QVERIFY2(ffmpeg.waitForFinished(20000), ffmpeg.readAllStandardError().constData());
        click("BtStreaming");
        const QJsonObject probe = test::ffprobe(out);
        QCOMPARE(test::probeStream(probe, QStringLiteral("video"))
                     .value(QStringLiteral("codec_name"))
                     .toString(),
                 QStringLiteral("mpeg2video"));
        QCOMPARE(test::probeStream(probe, QStringLiteral("audio"))
                     .value(QStringLiteral("codec_name"))
                     .toString(),
                 QStringLiteral("aac"));
    }

    void writerInErrorIsStoppedByTheButton() {
        handOver();
        edit("EdStreamUrl")
            ->setText(QStringLiteral("rtmp://127.0.0.1:%1/live/nobody").arg(test::freePort()));
        pick(list("formats"), list("formats")->findText(QStringLiteral("flv")));
        click("BtStreaming");
        // The address is opened on the writer's own thread: the refusal arrives just after,
        // and the state word shows it at the next look (a tick or a press).
        QTRY_COMPARE_WITH_TIMEOUT(frame->writerObject()->ObjectStateGet(), eMS_Error, 5000);
        QCOMPARE(child<QPushButton>("BtStreaming")->text(), QStringLiteral("Stop Streaming"));

        const auto failed = frame->writerObject();
        click("BtStreaming");
        QCOMPARE(failed->ObjectStateGet(), eMS_Closed);
        QCOMPARE(child<QPushButton>("BtStreaming")->text(), QStringLiteral("Start streaming"));
        QCOMPARE(edit("EdStatus")->text(), QStringLiteral("CLOSE"));
    }

    // Each tick that does not find the writer running presses the button: a failed writer
    // is closed at one tick and a new one started at the next; an operator's stop lasts
    // until the next tick unless "Auto connect" is off first.
    void autoConnectTicks() {
        handOver();
        auto* timer = child<QTimer>("TimerStreaming");
        auto* autoBox = child<QCheckBox>("ChkAuto");
        autoBox->setChecked(true);
        QVERIFY(timer->isActive());

        const QString refused = QStringLiteral("rtmp://127.0.0.1:%1/live/x").arg(test::freePort());
        pick(list("formats"), list("formats")->findText(QStringLiteral("flv")));
        edit("EdStreamUrl")->setText(refused);
        click("BtStreaming");
        const auto failed = frame->writerObject();
        QTRY_COMPARE_WITH_TIMEOUT(failed->ObjectStateGet(), eMS_Error, 5000);
        frame->TimerStreamingTimer();
        QCOMPARE(failed->ObjectStateGet(), eMS_Closed);
        QCOMPARE(edit("EdStatus")->text(), QStringLiteral("CLOSE"));

        QUdpSocket receiver;
        QVERIFY(receiver.bind(QHostAddress::LocalHost, 0));
        pick(list("formats"), list("formats")->findText(QStringLiteral("mpegts")));
        edit("EdStreamUrl")
            ->setText(QStringLiteral("udp://127.0.0.1:%1").arg(receiver.localPort()));
        frame->TimerStreamingTimer();
        QVERIFY(frame->writerObject() != failed);
        QTRY_COMPARE_WITH_TIMEOUT(frame->writerObject()->ObjectStateGet(), eMS_Running, 5000);
        QCOMPARE(child<QPushButton>("BtStreaming")->text(), QStringLiteral("Stop Streaming"));
        frame->TimerStreamingTimer(); // running: nothing to do
        QCOMPARE(frame->writerObject()->ObjectStateGet(), eMS_Running);

        click("BtStreaming"); // the operator's stop
        frame->TimerStreamingTimer();
        QTRY_COMPARE_WITH_TIMEOUT(frame->writerObject()->ObjectStateGet(), eMS_Running, 5000);

        autoBox->setChecked(false);
        QVERIFY(!timer->isActive());
        click("BtStreaming");
        QVERIFY(!timer->isActive());
        QCOMPARE(frame->writerObject()->ObjectStateGet(), eMS_Closed);
    }

    // The state word follows the writer as it moves, without a tick or a press: "CONECTANDO"
    // while the peer has not answered, the error word within a second of a refusal, and
    // never "TX OK" for a stream that never connected.
    void statusTellsTheTruth_data() {
        QTest::addColumn<QString>("peer");
        QTest::addColumn<QString>("format");
        QTest::addColumn<QString>("end");
        QTest::addColumn<int>("withinMs");
        QTest::newRow("refused") << "refused" << "flv" << "ERRO" << 1000;
        QTest::newRow("never answers") << "silent" << "flv" << "ERRO" << 6500;
        QTest::newRow("drops every packet") << "black hole" << "flv" << "ERRO" << 6500;
        QTest::newRow("udp receiver") << "udp" << "mpegts" << "TX OK" << 5000;
    }
    void statusTellsTheTruth() {
        QFETCH(QString, peer);
        QFETCH(QString, format);
        QFETCH(QString, end);
        QFETCH(int, withinMs);
        test::StoppingReader silent(0);
        test::BlackHole hole;
        QUdpSocket receiver;
        QVERIFY(receiver.bind(QHostAddress::LocalHost, 0));
        const int port = peer == QStringLiteral("refused") ? test::freePort()
                         : peer == QStringLiteral("silent") ? silent.port()
                         : peer == QStringLiteral("black hole") ? hole.port()
                                                                : receiver.localPort();
        handOver();
        pickText(list("formats"), format);
        edit("EdStreamUrl")
            ->setText(format == QStringLiteral("flv")
                          ? QStringLiteral("rtmp://127.0.0.1:%1/live/x").arg(port)
                          : QStringLiteral("udp://127.0.0.1:%1").arg(port));
        QStringList seen;
        auto* status = edit("EdStatus");
        connect(status, &QLineEdit::textChanged, this, [&](const QString& t) { seen << t; });
        QElapsedTimer clock;
        clock.start();
        click("BtStreaming");
        QVERIFY(QTest::qWaitFor([&] { return status->text() == end; }, withinMs + 1000));
        QVERIFY2(clock.elapsed() <= withinMs, qPrintable(QString::number(clock.elapsed())));
        if (end == QStringLiteral("ERRO")) {
            QVERIFY2(!seen.contains(QStringLiteral("TX OK")), qPrintable(seen.join(',')));
            if (peer != QStringLiteral("refused"))
                QCOMPARE(seen.first(), QStringLiteral("CONECTANDO"));
        }
        click("BtStreaming");
    }

    // A line the engine refuses makes every reconnection fail the same way: the status says
    // so at every tick, the status bar gets the reason, and one box says it once.
    void reconnectFailureSaidOnce() {
        handOver();
        child<QPlainTextEdit>("MemoConfig")
            ->setPlainText(QStringLiteral("format='mpegts' video::codec='no_such_encoder'"));
        QUdpSocket receiver;
        QVERIFY(receiver.bind(QHostAddress::LocalHost, 0));
        edit("EdStreamUrl")->setText(QStringLiteral("udp://127.0.0.1:%1").arg(receiver.localPort()));
        QSignalSpy status(frame.get(), &TMStreamer::statusText);
        QSignalSpy words(edit("EdStatus"), &QLineEdit::textChanged);
        auto* timer = child<QTimer>("TimerStreaming");
        timer->setInterval(20);
        child<QCheckBox>("ChkAuto")->setChecked(true);
        prompts.answer(Answer::Ok);
        QTest::qWait(1000);
        child<QCheckBox>("ChkAuto")->setChecked(false);
        QVERIFY2(status.size() >= 5, qPrintable(QString::number(status.size())));
        QCOMPARE(prompts.asked().size(), 1);
        QVERIFY(prompts.asked().first().text.contains(QStringLiteral("no_such_encoder")));
        QCOMPARE(status.last().first().toString(), prompts.asked().first().text);
        prompts.clear();
        // A tick that fails says "ERRO"; the next closes the writer ("CLOSE").
        QVERIFY(std::any_of(words.begin(), words.end(), [](const QList<QVariant>& w) {
            return w.first().toString() == QStringLiteral("ERRO");
        }));
    }

    // The source of a running stream is emptied (as choosing "Virtual Streaming" does): the
    // stream stays connected but sends nothing, and the status stops saying "TX OK".
    void emptiedSourceIsNoLongerTxOk() {
        handOver();
        QUdpSocket receiver;
        QVERIFY(receiver.bind(QHostAddress::LocalHost, 0));
        startUdp(receiver.localPort());
        QTRY_COMPARE_WITH_TIMEOUT(edit("EdStatus")->text(), QStringLiteral("TX OK"), 5000);
        query<IMFile>(station->playlist)->FileNameSet("", "");
        QTRY_COMPARE_WITH_TIMEOUT(edit("EdStatus")->text(), QStringLiteral("STOP"), 3000);
        click("BtStreaming");
    }

    // A new hand-over stops the writer it lets go of: its stream ends and its threads go.
    void handOverStopsTheDroppedWriter() {
        handOver();
        QTest::qWait(500);   // the playlist's own threads are up
        QUdpSocket receiver; // before counting: the network layer has threads of its own
        QVERIFY(receiver.bind(QHostAddress::LocalHost, 0));
        const int threadsBefore = test::threadCount();
        startUdp(receiver.localPort());
        QVERIFY(QTest::qWaitFor([&] { return receiver.hasPendingDatagrams(); }, 5000));
        QVERIFY(test::threadCount() > threadsBefore);
        std::weak_ptr<IMObject> dropped = frame->writerObject();

        frame->SetControlledObject(nullptr, QString());
        QVERIFY(dropped.expired() || dropped.lock()->ObjectStateGet() == eMS_Closed);
        QCOMPARE(child<QPushButton>("BtStreaming")->text(), QStringLiteral("Start streaming"));
        QCOMPARE(edit("EdStatus")->text(), QStringLiteral("CLOSE"));
        handOver();
        QVERIFY(dropped.expired());
        QTest::qWait(300);
        while (receiver.hasPendingDatagrams())
            receiver.receiveDatagram();
        QTest::qWait(1000);
        QVERIFY(!receiver.hasPendingDatagrams());
        // None left behind (one of the network layer's may have ended meanwhile).
        QTRY_VERIFY_WITH_TIMEOUT(test::threadCount() <= threadsBefore, 5000);
    }
};

QTEST_MAIN(TstMStreamer)
#include "tst_mstreamer.moc"
