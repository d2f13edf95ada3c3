// Network addresses added with "URL": a live UDP MPEG-TS stream, a file served over HTTP
// and a live stream from an RTMP server, all from peers this test starts on 127.0.0.1.

#include "station/frmaddurl.h"
#include "station/frmprincipal.h"
#include "station/searchgrid.h"

#include "peers.h"
#include "playerfixture.h"

#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStatusBar>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUdpSocket>
#include <QtTest>

#include <functional>
#include <memory>

using namespace zj8;

namespace {

// A port nobody listens on right now.
quint16 freeTcpPort() {
    QTcpServer server;
    return server.listen(QHostAddress::LocalHost) ? server.serverPort() : 0;
}

quint16 freeUdpPort() {
    QUdpSocket socket;
    return socket.bind(QHostAddress::LocalHost, 0) ? socket.localPort() : 0;
}

// A peer process, ended when the test program ends.
struct Peer {
    std::unique_ptr<QProcess> process = std::make_unique<QProcess>();
    ~Peer() { stop(); }
    void stop() {
        if (process->state() != QProcess::NotRunning) {
            process->kill();
            process->waitForFinished(5000);
        }
    }
};

} // namespace

class TestUrlClips : public QObject {
    Q_OBJECT

    using Fixture = PlayerFixture<>;

  private slots:
    void initTestCase() {
        QVERIFY(media_.isValid());
        // A file of 8 s, served over HTTP.
        QProcess make;
        make.start(QStringLiteral(ZJ8_FFMPEG),
                   {"-v", "error", "-f", "lavfi", "-i", "testsrc=duration=8:size=320x240:rate=25",
                    "-f", "lavfi", "-i", "sine=duration=8", "-c:v", "mpeg2video", "-c:a", "mp2",
                    "-f", "mpegts", media_.filePath(QStringLiteral("arquivo.ts"))});
        QVERIFY(make.waitForFinished(60000));
        QCOMPARE(make.exitCode(), 0);

        const quint16 httpPort = freeTcpPort();
        QVERIFY(httpPort != 0);
        http_.process->start(QStringLiteral("/usr/bin/python3"),
                             {"-m", "http.server", "--bind", "127.0.0.1", "--directory",
                              media_.path(), QString::number(httpPort)});
        QVERIFY(http_.process->waitForStarted());
        QTRY_VERIFY_WITH_TIMEOUT(accepts(httpPort), 20000);
        httpUrl_ = QStringLiteral("http://127.0.0.1:%1/arquivo.ts").arg(httpPort);

        // A live stream that runs for the whole program.
        const quint16 udpPort = freeUdpPort();
        QVERIFY(udpPort != 0);
        udp_.process->start(QStringLiteral(ZJ8_FFMPEG),
                            {"-v", "error", "-re", "-f", "lavfi", "-i",
                             "testsrc=size=320x240:rate=25", "-f", "lavfi", "-i", "sine", "-c:v",
                             "mpeg2video", "-c:a", "mp2", "-f", "mpegts",
                             QStringLiteral("udp://127.0.0.1:%1?pkt_size=1316").arg(udpPort)});
        QVERIFY(udp_.process->waitForStarted());
        udpUrl_ = QStringLiteral("udp://127.0.0.1:%1").arg(udpPort);

        // A live stream published to an RTMP server (nginx with its RTMP module).
        QVERIFY(rtmpServer_.start());
        rtmpUrl_ = rtmpServer_.url(QStringLiteral("aovivo"));
        rtmp_.process->start(QStringLiteral(ZJ8_FFMPEG),
                             QStringLiteral("-v error -re -f lavfi -i testsrc=size=320x240:rate=25 "
                                            "-f lavfi -i sine -c:v libx264 -preset ultrafast "
                                            "-g 25 -c:a aac -f flv")
                                     .split(QLatin1Char(' '))
                                 << rtmpUrl_);
        QVERIFY(rtmp_.process->waitForStarted());
        QTRY_VERIFY_WITH_TIMEOUT(rtmpServer_.publishing(QStringLiteral("aovivo")), 20000);

        deadUrl_ = QStringLiteral("http://127.0.0.1:%1/nada.ts").arg(freeTcpPort());
    }

    void init() {
        fx_ = std::make_unique<Fixture>();
        fx_->catalogue.addClips({{"00000001", "CH", "PRIMEIRO", 0, 0.0, "/nada/primeiro.avi", ""},
                                 {"00002024", "CH", "ANO", 0, 0.0, "/nada/ano.avi", ""}});
        fx_->show();
    }
    void cleanup() { fx_.reset(); }

    // Added, catalogued and playing; then 2 s of it exported.
    void streamIsCataloguedPlayedAndExported_data() {
        QTest::addColumn<QString>("which");
        QTest::newRow("live udp") << QStringLiteral("udp");
        QTest::newRow("file over http") << QStringLiteral("http");
        QTest::newRow("live rtmp") << QStringLiteral("rtmp");
    }
    void streamIsCataloguedPlayedAndExported() {
        QFETCH(QString, which);
        const QString url = which == QLatin1String("udp")    ? udpUrl_
                            : which == QLatin1String("rtmp") ? rtmpUrl_
                                                             : httpUrl_;
        TFrmPrincipal& w = *fx_->w;
        QVERIFY(addUrl(url, QStringLiteral("LIVE STREAMING")));
        QVERIFY(opening_);

        QCOMPARE(ctl<QLabel>(w, "LblStatusPlay")->text(), QStringLiteral("PLAY"));
        const QString code = QStringLiteral("00000003"); // the next free code
        QCOMPARE(ctl<QLineEdit>(w, "EdCodigo")->text(), code);
        QCOMPARE(fx_->column(code, "ARQUIVO").toString(), url);
        QCOMPARE(fx_->column(code, "TITULO").toString(), QStringLiteral("LIVE STREAMING"));
        QCOMPARE(fx_->column(code, "TIPO").toString(), QStringLiteral("ST"));
        QCOMPARE(fx_->column(code, "CUE_IN").toDouble(), 0.0);
        QCOMPARE(fx_->column(code, "CUE_OUT").toDouble(), 0.0);
        // What the player found when it opened the address.
        const QString info = fx_->column(code, "INFO").toString();
        QVERIFY2(info.contains(QStringLiteral("Tamanho: 320X240")), qPrintable(info));
        QCOMPARE(fx_->column(code, "FORMATO").toString(), QStringLiteral("LR"));
        QCOMPARE(ctl<QStatusBar>(w, "StatusBar")->currentMessage(), info);

        QCOMPARE(w.engine().m_objPlaylist->PlaylistGetCount(), 1);
        const auto props = query<IMProps>(w.engine().m_objPlaylist->PlaylistGetByIndex(0));
        QCOMPARE(props->PropsGet("codigo"), std::string("URL"));
        QCOMPARE(props->PropsGet("titulo"), std::string("LIVE STREAMING"));
        QVERIFY(ctl<QPushButton>(w, "BtExportar")->isEnabled());
        QTRY_VERIFY_WITH_TIMEOUT(w.state().g_PlayPos > 1.0, 15000);

        // Marks 2 s apart, as the operator sets them while it plays.
        const double in = w.state().g_PlayPos;
        QTest::mouseClick(ctl<QPushButton>(w, "BtCueIn"), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(w.state().g_PlayPos >= w.state().g_CueIn + 2.0, 15000);
        w.state().g_PlayPos = w.state().g_CueIn + 2.0;
        QTest::mouseClick(ctl<QPushButton>(w, "btCueOut"), Qt::LeftButton);
        QVERIFY(w.state().g_CueIn >= in);
        QVERIFY(ctl<QPushButton>(w, "BtExportar")->isEnabled());
        // The marks keep what the player found when it opened the address (a second opening
        // of a UDP port the player holds would find nothing).
        QCOMPARE(fx_->column(code, "INFO").toString(), info);
        QCOMPARE(fx_->column(code, "FORMATO").toString(), QStringLiteral("LR"));

        const QString target = fx_->ingest + QStringLiteral("/rede.avi");
        fx_->station.prompts.choosePath(target);
        QTest::mouseClick(ctl<QPushButton>(w, "BtExportar"), Qt::LeftButton);
        QCOMPARE(w.engine().myObject_Export->ObjectStateGet(), eMS_Running);
        QTRY_COMPARE_WITH_TIMEOUT(ctl<QLabel>(w, "LblStatusPlay")->text(), QStringLiteral("STOP"),
                                  20000);
        QCOMPARE(w.engine().myObject_Export->ObjectStateGet(), eMS_Closed);
        const Probed probed = ffprobe(target);
        QCOMPARE(probed.exitCode, 0);
        // Within a few frames of the marked 2 s.
        QVERIFY2(std::abs(probed.duration_s - 2.0) < 0.25,
                 qPrintable(QString::number(probed.duration_s)));
    }

    // The code: typed, next free, or a title of digits; raised past codes in use.
    void codeComesFromBoxOrTitle_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("code");
        QTest::newRow("typed and free") << "42"
                                        << "LIVE STREAMING"
                                        << "00000042";
        QTest::newRow("typed and taken") << "00000001"
                                         << "LIVE STREAMING"
                                         << "00000002";
        QTest::newRow("title of digits, taken") << ""
                                                << "2024"
                                                << "00002025";
        QTest::newRow("title of digits, free") << ""
                                               << "2030"
                                               << "00002030";
        QTest::newRow("title of digits beyond 32 bits") << ""
                                                        << "4294967297"
                                                        << "00000002";
    }
    void codeComesFromBoxOrTitle() {
        QFETCH(QString, typed);
        QFETCH(QString, title);
        QFETCH(QString, code);
        ctl<QLineEdit>(*fx_->w, "EdCodigo")->setText(typed);
        QVERIFY(addUrl(httpUrl_, title));
        QCOMPARE(fx_->column(code, "ARQUIVO").toString(), httpUrl_);
        QCOMPARE(fx_->column(code, "TITULO").toString(), title);
        QCOMPARE(fx_->catalogue.scalar("select count(*) from clips").toInt(), 3);
    }

    // An address the search list has: Yes catalogues it again under a raised code, No
    // appends nothing and leaves the address in the player.
    void duplicateAddressAsks_data() {
        QTest::addColumn<bool>("yes");
        QTest::newRow("yes") << true;
        QTest::newRow("no") << false;
    }
    void duplicateAddressAsks() {
        QFETCH(bool, yes);
        TFrmPrincipal& w = *fx_->w;
        QVERIFY(addUrl(httpUrl_, QStringLiteral("PRIMEIRA")));
        ctl<QLineEdit>(w, "EdCodigo")->clear();
        fx_->station.prompts.clear();
        fx_->station.prompts.answer(yes ? Answer::Yes : Answer::No);
        QVERIFY(addUrl(httpUrl_, QStringLiteral("SEGUNDA")));

        const auto asked = fx_->station.prompts.asked(ScriptedPrompts::Kind::Confirm);
        QCOMPARE(asked.size(), 1);
        QCOMPARE(asked[0].text,
                 QStringLiteral("Clipe já cadastrado!\n\r") + httpUrl_ +
                     QStringLiteral("\r\n Gostaria de cadastrar o clip com outro código ?"));
        QCOMPARE(asked[0].buttons, Buttons::YesNo);
        QCOMPARE(fx_->catalogue.scalar("select count(*) from clips").toInt(), yes ? 4 : 3);
        if (yes)
            QCOMPARE(fx_->column("00000004", "TITULO").toString(), QStringLiteral("SEGUNDA"));
        // No keeps the clip the player held, behind the address.
        QCOMPARE(w.engine().m_objPlaylist->PlaylistGetCount(), yes ? 1 : 2);
        QCOMPARE(w.engine().m_objPlaylist->PlaylistGetByIndex(0)->FileNameGet(),
                 httpUrl_.toStdString());
    }

    // Nobody serves it: catalogued all the same, with nothing known of it, and the status
    // says it could not be opened.
    void addressNobodyServes() {
        TFrmPrincipal& w = *fx_->w;
        QVERIFY(addUrl(deadUrl_, QStringLiteral("FORA DO AR")));
        QVERIFY(opening_);
        QCOMPARE(ctl<QLabel>(w, "LblStatusPlay")->text(), QStringLiteral("ERRO"));
        QVERIFY(ctl<QStatusBar>(w, "StatusBar")->currentMessage().contains(deadUrl_));
        QCOMPARE(fx_->column("00000003", "ARQUIVO").toString(), deadUrl_);
        QCOMPARE(fx_->column("00000003", "INFO").toString(), QString());
        QCOMPARE(fx_->column("00000003", "FORMATO").toString(), QString());
        QCOMPARE(w.engine().m_objPlaylist->PlaylistGetCount(), 0);
        QVERIFY(ctl<QPushButton>(w, "BtURL")->isEnabled());
    }

    // While an address opens, PLAY waits, from its button and from a double click in the
    // grid: the address is about to take the head of the player's list.
    void playWaitsForTheOpening() {
        TFrmPrincipal& w = *fx_->w;
        fx_->catalogue.addClips({{"00000009", "CH", "ARQUIVO", 0, 0.0,
                                  media_.filePath(QStringLiteral("arquivo.ts")), ""}});
        fx_->dm().sql_clips_pesquisa.refresh();
        // Nobody sends to it: the opening takes the engine's whole bound.
        const QString silent = QStringLiteral("udp://127.0.0.1:%1").arg(freeUdpPort());
        bool tried = false;
        QVERIFY(addUrl(silent, QStringLiteral("MUDO"), [&] {
            QVERIFY(!ctl<QPushButton>(w, "BtPlay")->isEnabled());
            QVERIFY(fx_->dm().sql_clips_pesquisa.locate(QStringLiteral("codigo"),
                                                        QStringLiteral("00000009")));
            QTest::mouseClick(ctl<QPushButton>(w, "BtPlay"), Qt::LeftButton);
            w.search().DBGrid1DblClick();
            QCOMPARE(w.engine().m_objPlaylist->PlaylistGetCount(), 0);
            QCOMPARE(ctl<QLabel>(w, "LblStatusPlay")->text(), QStringLiteral("ABRINDO"));
            tried = true;
        }));
        QVERIFY(tried);
        QCOMPARE(ctl<QLabel>(w, "LblStatusPlay")->text(), QStringLiteral("ERRO"));
        QVERIFY(ctl<QPushButton>(w, "BtPlay")->isEnabled());
        // Once it is over, PLAY plays again.
        QVERIFY(fx_->dm().sql_clips_pesquisa.locate(QStringLiteral("codigo"),
                                                    QStringLiteral("00000009")));
        QTest::mouseClick(ctl<QPushButton>(w, "BtPlay"), Qt::LeftButton);
        QCOMPARE(ctl<QLabel>(w, "LblStatusPlay")->text(), QStringLiteral("PLAY"));
        QCOMPARE(w.engine().m_objPlaylist->PlaylistGetCount(), 1);
    }

    // Refused before anything is opened or appended.
    void refusals_data() {
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("warning"); // the start of it
        QTest::newRow("title of 51") << "http://127.0.0.1:1/a.ts" << QString(51, 'T') << "O título";
        QTest::newRow("address of 256")
            << "http://127.0.0.1:1/" + QString(256 - 19, 'a') << "LIVE STREAMING"
            << "O endereço";
    }
    void refusals() {
        QFETCH(QString, url);
        QFETCH(QString, title);
        QFETCH(QString, warning);
        TFrmPrincipal& w = *fx_->w;
        QCOMPARE(url.size() > 255 || title.size() > 50, true);
        QVERIFY(addUrl(url, title));
        QVERIFY(!opening_);
        const auto warned = fx_->station.prompts.asked(ScriptedPrompts::Kind::Warning);
        QCOMPARE(warned.size(), 1);
        QVERIFY2(warned[0].text.startsWith(warning), qPrintable(warned[0].text));
        QCOMPARE(fx_->catalogue.scalar("select count(*) from clips").toInt(), 2);
        QCOMPARE(w.engine().m_objPlaylist->PlaylistGetCount(), 0);
    }

    // Addresses that would read the machine's own files are refused with the warning.
    void localReadingAddressesRefused_data() {
        QTest::addColumn<QString>("url");
        QTest::newRow("concat") << "concat:file:///etc/hostname|file:///etc/hostname";
        QTest::newRow("subfile") << "subfile,,start,0,end,0,,:/etc/hostname";
        QTest::newRow("file") << "file:///etc/hostname";
        QTest::newRow("ftp") << "ftp://127.0.0.1/clip.ts";
    }
    void localReadingAddressesRefused() {
        QFETCH(QString, url);
        TFrmPrincipal& w = *fx_->w;
        QVERIFY(addUrl(url, QStringLiteral("LIVE STREAMING")));
        QVERIFY(!opening_);
        const auto warned = fx_->station.prompts.asked(ScriptedPrompts::Kind::Warning);
        QCOMPARE(warned.size(), 1);
        QVERIFY2(warned[0].text.startsWith(QStringLiteral("Endereço não aceito: ") + url),
                 qPrintable(warned[0].text));
        QCOMPARE(fx_->catalogue.scalar("select count(*) from clips").toInt(), 2);
        QCOMPARE(w.engine().m_objPlaylist->PlaylistGetCount(), 0);
    }

    // PLAY of a catalogued address opens it off the window: "ABRINDO" meanwhile, then
    // "PLAY", or "ERRO" with the reason in the status bar. A row that reads a local file
    // is no address the player opens.
    void playOfAnAddressClip_data() {
        QTest::addColumn<QString>("which");
        QTest::addColumn<QString>("shown");
        QTest::newRow("live udp") << "udp"
                                  << "PLAY";
        QTest::newRow("nobody serves it") << "dead"
                                          << "ERRO";
        QTest::newRow("reads a local file") << "concat"
                                            << "ERRO";
    }
    void playOfAnAddressClip() {
        QFETCH(QString, which);
        QFETCH(QString, shown);
        TFrmPrincipal& w = *fx_->w;
        const QString url = which == "udp"    ? udpUrl_
                            : which == "dead" ? deadUrl_
                                              : "concat:file://" + media_.filePath("arquivo.ts");
        fx_->catalogue.addClips({{"00000009", "ST", "REDE", 0, 0.0, url, ""}});
        fx_->dm().sql_clips_pesquisa.refresh();
        QVERIFY(fx_->dm().sql_clips_pesquisa.locate(QStringLiteral("codigo"),
                                                    QStringLiteral("00000009")));
        auto* play = ctl<QPushButton>(w, "BtPlay");
        QTest::mouseClick(play, Qt::LeftButton);
        QCOMPARE(ctl<QLabel>(w, "LblStatusPlay")->text(), QStringLiteral("ABRINDO"));
        QVERIFY(!play->isEnabled());
        QTRY_VERIFY_WITH_TIMEOUT(play->isEnabled(), 20000);
        QCOMPARE(ctl<QLabel>(w, "LblStatusPlay")->text(), shown);
        if (shown == "ERRO") {
            QCOMPARE(ctl<QStatusBar>(w, "StatusBar")->currentMessage(),
                     QStringLiteral("Não foi possível abrir ") + url);
            QCOMPARE(w.engine().m_objPlaylist->PlaylistGetCount(), 0);
        } else {
            QCOMPARE(w.engine().m_objPlaylist->PlaylistGetCount(), 1);
            QTRY_VERIFY_WITH_TIMEOUT(w.state().g_PlayPos > 0.5, 15000);
        }
    }

    // An edit begun while an address opens: when the opening ends the append refuses with
    // the warning, and the half-made edit is neither posted nor lost. An address that did
    // open leaves the player and its server, and STOP cues nothing of it.
    void editBegunWhileOpening_data() {
        QTest::addColumn<QString>("which");
        QTest::newRow("nobody sends") << QStringLiteral("silent");
        QTest::newRow("live rtmp") << QStringLiteral("rtmp");
    }
    void editBegunWhileOpening() {
        QFETCH(QString, which);
        TFrmPrincipal& w = *fx_->w;
        const QString url = which == QLatin1String("rtmp")
                                ? rtmpUrl_
                                : QStringLiteral("udp://127.0.0.1:%1").arg(freeUdpPort());
        const int publisherOnly = rtmpServer_.clients(QStringLiteral("aovivo"));
        QVERIFY(addUrl(url, QStringLiteral("MUDO"), [&] {
            fx_->dm().Sql_Clips.edit();
            fx_->dm().Sql_ClipsTITULO.setAsString(QStringLiteral("MEIO FEITO"));
        }));
        QVERIFY(opening_);
        const auto warned = fx_->station.prompts.asked(ScriptedPrompts::Kind::Warning);
        QCOMPARE(warned.size(), 1);
        QCOMPARE(warned[0].text,
                 QStringLiteral("Primeiramente Salve ou cancele o clipe em edição!"));
        QVERIFY(fx_->dm().Sql_Clips.isEditing());
        QCOMPARE(fx_->dm().Sql_ClipsTITULO.asString(), QStringLiteral("MEIO FEITO"));
        QCOMPARE(fx_->catalogue.scalar("select count(*) from clips").toInt(), 2);
        QCOMPARE(fx_->catalogue.scalar("select count(*) from clips where titulo = 'MEIO FEITO'")
                     .toInt(),
                 0);

        QCOMPARE(w.engine().m_objPlaylist->PlaylistGetCount(), 0);
        QTest::mouseClick(ctl<QPushButton>(w, "BtStop"), Qt::LeftButton);
        QCOMPARE(w.engine().m_objPlaylist->PlaylistGetCount(), 0);
        QCOMPARE(w.engine().m_pFile->FileNameGet(), std::string());
        // The server sees its publisher alone again, also once an opening the player may
        // have begun before the refusal has ended (within the engine's 5 s).
        QElapsedTimer refused;
        refused.start();
        QTRY_VERIFY_WITH_TIMEOUT(refused.elapsed() > 5500 &&
                                     rtmpServer_.clients(QStringLiteral("aovivo")) == publisherOnly,
                                 15000);
        qInfo("connections to the stream before and after: %d, %d", publisherOnly,
              rtmpServer_.clients(QStringLiteral("aovivo")));
    }

    // A clip in edit: the warning, and the dialog does not show.
    void clipInEditStopsEverything() {
        TFrmPrincipal& w = *fx_->w;
        fx_->dm().Sql_Clips.edit();
        fx_->station.modalTitles.clear();
        QTest::mouseClick(ctl<QPushButton>(w, "BtURL"), Qt::LeftButton);
        const auto warned = fx_->station.prompts.asked(ScriptedPrompts::Kind::Warning);
        QCOMPARE(warned.size(), 1);
        QCOMPARE(warned[0].text,
                 QStringLiteral("Primeiramente Salve ou cancele o clipe em edição!"));
        QVERIFY(fx_->station.modalTitles.isEmpty());
        QVERIFY(!w.findChild<TFrmAddUrl*>("FrmAddUrl"));
    }

    // Closed without OK: nothing happens, and the dialog keeps what was typed.
    void closedDialogKeepsTheTexts() {
        TFrmPrincipal& w = *fx_->w;
        fx_->station.modalCloser.stop();
        QTimer::singleShot(0, &w, [] {
            auto* dialog = qobject_cast<TFrmAddUrl*>(QApplication::activeModalWidget());
            if (!dialog)
                return;
            QCOMPARE(dialog->windowTitle(), QStringLiteral("Add URL"));
            QCOMPARE(dialog->url->text(), QString());
            QCOMPARE(dialog->EdTitulo->text(), QStringLiteral("LIVE STREAMING"));
            QTest::keyClicks(dialog->EdTitulo, QStringLiteral(" noite"));
            dialog->url->setText(QStringLiteral("udp://127.0.0.1:9"));
            dialog->close();
        });
        const QString status = ctl<QLabel>(w, "LblStatusPlay")->text();
        QTest::mouseClick(ctl<QPushButton>(w, "BtURL"), Qt::LeftButton);
        fx_->station.modalCloser.start();
        QVERIFY(w.findChild<TFrmAddUrl*>("FrmAddUrl"));
        QCOMPARE(w.findChild<TFrmAddUrl*>("FrmAddUrl")->my_url,
                 QStringLiteral("udp://127.0.0.1:9"));
        QCOMPARE(w.findChild<TFrmAddUrl*>("FrmAddUrl")->titulo,
                 QStringLiteral("LIVE STREAMING NOITE"));
        QCOMPARE(ctl<QLabel>(w, "LblStatusPlay")->text(), status);
        QCOMPARE(fx_->catalogue.scalar("select count(*) from clips").toInt(), 2);
        QCOMPARE(w.engine().m_objPlaylist->PlaylistGetCount(), 0);
    }

    void cleanupTestCase() {
        udp_.stop();
        http_.stop();
        rtmp_.stop();
    }

  private:
    static bool accepts(quint16 port) {
        QTcpSocket socket;
        socket.connectToHost(QHostAddress::LocalHost, port);
        return socket.waitForConnected(500);
    }

    // Types the address and title into the dialog and presses "Add URL"; true once the
    // window is done with it (the opening, when there is one, has ended). `whileOpening`
    // runs as soon as the click has returned, when the address is being opened.
    bool addUrl(const QString& url, const QString& title,
                const std::function<void()>& whileOpening = {}) {
        TFrmPrincipal& w = *fx_->w;
        fx_->station.modalCloser.stop();
        bool typed = false;
        QTimer::singleShot(0, &w, [&] {
            auto* dialog = qobject_cast<TFrmAddUrl*>(QApplication::activeModalWidget());
            if (!dialog)
                return;
            dialog->url->setText(url);
            dialog->EdTitulo->setText(title);
            typed = true;
            QTest::mouseClick(dialog->BtAdd, Qt::LeftButton);
        });
        QTest::mouseClick(ctl<QPushButton>(w, "BtURL"), Qt::LeftButton);
        fx_->station.modalCloser.start();
        if (!typed)
            return false;
        // The click returns while the address opens, and the window says so.
        opening_ = ctl<QLabel>(w, "LblStatusPlay")->text() == QLatin1String("ABRINDO") &&
                   !ctl<QPushButton>(w, "BtURL")->isEnabled();
        if (opening_ && whileOpening)
            whileOpening();
        return QTest::qWaitFor([&] { return ctl<QPushButton>(w, "BtURL")->isEnabled(); }, 20000);
    }

    bool opening_ = false; // the last address went to the player
    QTemporaryDir media_;
    Peer http_;
    Peer udp_;
    zj8::test::RtmpServer rtmpServer_;
    Peer rtmp_; // publishes to rtmpServer_
    QString httpUrl_;
    QString udpUrl_;
    QString rtmpUrl_;
    QString deadUrl_;
    std::unique_ptr<Fixture> fx_;
};

QTEST_MAIN(TestUrlClips)
#include "tst_urlclips.moc"
