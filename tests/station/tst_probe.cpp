// The media probe of the main window, over files that ffmpeg makes.

#include "station/frmprincipal.h"

#include "stationfixture.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>
#include <QProcess>
#include <QRegularExpression>
#include <QtTest>

using namespace zj8;

namespace {

// Starts the program with its arguments and waits up to 120000 ms (two minutes); a timeout, a
// failed start or a nonzero exit code gives false. Standard output is read into out only on
// success, so out is left untouched when this returns false.
bool run(const QString& program, const QStringList& args, QByteArray* out = nullptr) {
    QProcess p;
    p.start(program, args);
    if (!p.waitForFinished(120000) || p.exitCode() != 0)
        return false;
    if (out)
        *out = p.readAllStandardOutput();
    return true;
}

// One second of test picture of the given size, with sound.
bool makeVideo(const QString& path, const QString& size) {
    // Two lavfi inputs, a test pattern at 25 pictures a second and a 440 Hz tone; -t 1 cuts at one
    // second, -shortest ends with the shorter stream and -y overwrites a file left by an earlier
    // row.
    return run(QStringLiteral(ZJ8_FFMPEG),
               {"-v", "error", "-y", "-f", "lavfi", "-i", "testsrc=size=" + size + ":rate=25", "-f",
                "lavfi", "-i", "sine=frequency=440", "-t", "1", "-c:v", "mpeg2video", "-c:a", "mp2",
                "-shortest", path});
}

// The same tone as makeVideo but with no video stream at all, for the probe's picture-less case.
bool makeAudio(const QString& path) {
    return run(QStringLiteral(ZJ8_FFMPEG), {"-v", "error", "-y", "-f", "lavfi", "-i",
                                            "sine=frequency=440", "-t", "1", "-c:a", "mp2", path});
}

// The container's bit rate as ffprobe, an independent reader, reports it.
double ffprobeBitrate(const QString& path) {
    QByteArray out;
    if (!run(QStringLiteral(ZJ8_FFPROBE),
             {"-v", "error", "-show_entries", "format=bit_rate", "-of", "json", path}, &out))
        return -1;
    return QJsonDocument::fromJson(out)["format"].toObject()["bit_rate"].toString().toDouble();
}

} // namespace

// Each test gets a new fixture and window from init and loses them in cleanup, so no probe result
// carries over from one row to the next.
class TestProbe : public QObject {
    Q_OBJECT

  private slots:
    void init() {
        // The default locale is kept here because rateInTheLocalesForm changes it and cleanup must
        // put it back for the tests after it.
        locale_ = QLocale();
        fx_ = std::make_unique<StationFixture>();
        w_ = fx_->window();
        QVERIFY(!w_->creationFailed());
    }
    void cleanup() {
        // The window goes before the fixture it was made from.
        w_.reset();
        fx_.reset();
        QLocale::setDefault(locale_);
    }

    // Rows sit on each side of the pixel-count bounds, where the lower bound belongs to the upper
    // class: 638x480 is 306240 (LR), 640x480 is 307200 (SD), 720x486 is 349920 (ND), 1280x718 is
    // 919040 (ND) and 1280x720 is 921600 (HD).
    void resolutionClass_data() {
        QTest::addColumn<QString>("size");
        QTest::addColumn<QString>("expected");
        QTest::newRow("320x240") << "320x240"
                                 << "LR";
        QTest::newRow("638x480 just below SD") << "638x480"
                                               << "LR";
        QTest::newRow("640x480") << "640x480"
                                 << "SD";
        QTest::newRow("720x480") << "720x480"
                                 << "SD";
        QTest::newRow("720x486") << "720x486"
                                 << "ND";
        QTest::newRow("720x576") << "720x576"
                                 << "ND";
        QTest::newRow("1280x718 just below HD") << "1280x718"
                                                << "ND";
        QTest::newRow("1280x720") << "1280x720"
                                  << "HD";
        QTest::newRow("1920x1080") << "1920x1080"
                                   << "HD";
    }
    // The text names what the file holds; the class follows the pixel count's bounds.
    void resolutionClass() {
        QFETCH(QString, size);
        QFETCH(QString, expected);
        const QString file = fx_->root.filePath(size + ".mpg");
        QVERIFY(makeVideo(file, size));

        const QString text = w_->probe().verificaIngest(file);
        const StationState& s = w_->state();
        // The text writes the size with a capital X, so "720x576" is looked for as "720X576".
        const QString sizeText = size.toUpper();
        QVERIFY2(text.startsWith("Formato: mpeg Tipo: "), qPrintable(text));
        QVERIFY2(text.contains(" Codec: mpeg2video Tag: "), qPrintable(text));
        QVERIFY2(text.contains(" Tamanho: " + sizeText + " R.A: "), qPrintable(text));
        QVERIFY2(text.contains(" Dur: "), qPrintable(text));
        QVERIFY2(text.endsWith(" Mb/s Size: " + QString::number(QFileInfo(file).size())),
                 qPrintable(text));
        QCOMPARE(s.g_FileInfoText, text);
        QCOMPARE(s.g_ResolutionClass, expected);
        QCOMPARE(s.g_FileSizeText, QString::number(QFileInfo(file).size()));
        // The probe playlist lets the file go.
        QCOMPARE(w_->engine().m_objVerifica->PlaylistGetCount(), 0);
        QVERIFY(w_->engine().m_pFileVerifica->FileNameGet().empty());
    }

    // A file without picture: no codec, size or aspect in the text, class "LR".
    void audioOnly() {
        const QString file = fx_->root.filePath("tone.mp2");
        QVERIFY(makeAudio(file));
        const QString text = w_->probe().verificaIngest(file);
        // Without a picture the fields are left empty, which shows as double spaces, and
        // "Tamanho:" keeps only its X. The mp2 tone is reported as format mp3.
        QVERIFY2(text.startsWith("Formato: mp3 Tipo:  Codec:  Tag:  Tamanho: X R.A:  Dur:  Taxa: "),
                 qPrintable(text));
        QCOMPARE(w_->state().g_ResolutionClass, QStringLiteral("LR"));
    }

    void rateInTheLocalesForm_data() {
        QTest::addColumn<bool>("crashed");
        QTest::newRow("rate in the header") << false;
        QTest::newRow("AVI cut by a crash, no rate in its header") << true;
    }
    // The rate is the media's in megabits a second with two decimals, written the locale's
    // way. A header without one leaves it to the size over the duration of the packets.
    void rateInTheLocalesForm() {
        QFETCH(bool, crashed);
        QLocale::setDefault(QLocale(QLocale::Portuguese, QLocale::Brazil));
        double bitrate = 0;
        QString file;
        if (!crashed) {
            file = fx_->root.filePath("hd.mpg");
            QVERIFY(makeVideo(file, "1280x720"));
            bitrate = ffprobeBitrate(file);
        } else {
            file = fx_->root.filePath("cut.avi");
            QProcess recording;
            // -re feeds the input in real time, so the file grows steadily. With no -t, only the
            // kill below ends it, at a constant 4 Mb/s.
            const QStringList args{"-v", "error", "-re", "-f", "lavfi", "-i",
                                   "testsrc=size=640x480:rate=25", "-f", "lavfi", "-i",
                                   "sine=frequency=440", "-c:v", "mpeg2video", "-b:v", "4M",
                                   "-minrate", "4M", "-maxrate", "4M", "-bufsize", "2M", "-c:a",
                                   "mp2", file};
            recording.start(QStringLiteral(ZJ8_FFMPEG), args);
            QVERIFY(recording.waitForStarted());
            // At 4 Mb/s, or 500000 bytes a second, 600000 bytes take a little over a second; the
            // wait gives up after 20 s.
            QVERIFY(QTest::qWaitFor([&] { return QFileInfo(file).size() > 600000; }, 20000));
            // Killed, ffmpeg never goes back to finish the AVI header, so the header holds no
            // rate.
            recording.kill();
            QVERIFY(recording.waitForFinished());
            QCOMPARE(ffprobeBitrate(file), 0.0); // the header gives none
            QByteArray out;
            // -count_frames decodes the whole video stream. The frame count over 25 gives seconds:
            // 30 frames make 1.2 s.
            QVERIFY(run(QStringLiteral(ZJ8_FFPROBE),
                        {"-v", "error", "-select_streams", "v:0", "-count_frames", "-show_entries",
                         "stream=nb_read_frames", "-of", "default=nw=1:nk=1", file},
                        &out));
            const double seconds = out.trimmed().toDouble() / 25;
            QVERIFY(seconds > 0.5);
            // Bytes times 8 over seconds: 700000 bytes in 1.2 s is about 4.67e6 b/s.
            bitrate = QFileInfo(file).size() * 8 / seconds;
        }
        QVERIFY(bitrate > 1e6); // so that the decimals show

        const QString text = w_->probe().verificaIngest(file);
        const QRegularExpression rate(QStringLiteral(" Taxa: (\\d+,\\d{2}) Mb/s"));
        const QRegularExpressionMatch m = rate.match(text);
        QVERIFY2(m.hasMatch(), qPrintable(text));
        const double shown = m.captured(1).replace(',', '.').toDouble();
        // Rounded to the hundredth; a crashed file's duration is known to a frame or so.
        const double tolerance = crashed ? bitrate / 1e6 * 0.05 : 0.006;
        QVERIFY2(std::abs(shown - bitrate / 1e6) <= tolerance,
                 qPrintable(QStringLiteral("%1 against %2").arg(shown).arg(bitrate / 1e6)));
    }

    void failedProbe_data() {
        QTest::addColumn<QString>("what");
        QTest::newRow("missing file") << "missing";
        QTest::newRow("no media") << "text";
        // "empty" matches neither branch below, so bad stays an empty QString.
        QTest::newRow("empty name") << "empty";
    }
    // A probe that finds nothing answers empty and keeps the last good probe's values.
    void failedProbe() {
        QFETCH(QString, what);
        const QString good = fx_->root.filePath("good.mpg");
        QVERIFY(makeVideo(good, "720x576"));
        const QString goodText = w_->probe().verificaIngest(good);
        QVERIFY(!goodText.isEmpty());
        // A copy, since the reference s below sees any later change.
        const StationState before = w_->state();

        QString bad;
        if (what == "missing") {
            bad = fx_->root.filePath("nao-existe.mpg");
        } else if (what == "text") {
            bad = fx_->root.filePath("notes.mpg");
            // f is closed when its block ends, so the words are on disk before the probe reads
            // them.
            QFile f(bad);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("this is no media file, only words\n");
        }
        // A failed probe returns a null QString, which compares equal to QString().
        QCOMPARE(w_->probe().verificaIngest(bad), QString());
        const StationState& s = w_->state();
        QCOMPARE(s.g_FileInfoText, goodText);
        QCOMPARE(s.g_ResolutionClass, QStringLiteral("ND"));
        QCOMPARE(s.g_FileSizeText, before.g_FileSizeText);
        QCOMPARE(w_->engine().m_objVerifica->PlaylistGetCount(), 0);
        QVERIFY(w_->engine().m_pFileVerifica->FileNameGet().empty());
    }

  private:
    std::unique_ptr<StationFixture> fx_;
    std::unique_ptr<TFrmPrincipal> w_;
    QLocale locale_;
};

// QTEST_MAIN makes a main that runs every private slot, each data row in turn, with init before
// and cleanup after each.
QTEST_MAIN(TestProbe)
#include "tst_probe.moc"
