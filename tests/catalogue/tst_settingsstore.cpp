/*
 * Qt tests for leGravaRegistro, which reads a setting when its first argument is exactly "ler" and
 * writes it otherwise, and for the helpers that turn stored text into numbers and switches.
 * Password names go to the SecretStore singleton instead of the settings file. Its answers arrive
 * asynchronously, so those tests watch writeFinished and answered with QSignalSpy and poll
 * answer() with QTRY macros. A read whose password is not yet known returns the caller's default
 * at once. Each test gets a fresh TestSettingsHome, created in init and dropped in cleanup.
 */
#include "catalogue/secretstore.h"
#include "catalogue/settingsstore.h"
#include "slowkeyring.h"
#include "testenv.h"

#include <QFile>
#include <QSettings>
#include <QTimer>
#include <QtTest>

#include <memory>

using namespace zj8;

class TestSettingsStore : public QObject {
    Q_OBJECT

private slots:
    // A new home for every test function, so each one starts from settings of its own.
    void init() { home_ = std::make_unique<TestSettingsHome>(); }
    void cleanup() { home_.reset(); }

    void readNeverCreatesValue()
    {
        QCOMPARE(leGravaRegistro("ler", "database", "padrão"), QString("padrão"));
        QCOMPARE(leGravaRegistro("ler", "database"), QString());
        // Opens the native user-scope settings directly to confirm that neither read left the key
        // behind.
        QSettings settings(QSettings::NativeFormat, QSettings::UserScope, "Brenlow", "Zoravel-J8");
        QVERIFY(!settings.contains("database"));
    }

    void operationWord_data()
    {
        QTest::addColumn<QString>("operation");
        QTest::addColumn<bool>("writes");
        QTest::newRow("ler reads") << "ler" << false;
        QTest::newRow("escrever writes") << "escrever" << true;
        QTest::newRow("escreve writes") << "escreve" << true;
        // Matching is case-sensitive: only the exact word "ler" reads, and anything else, even an
        // empty word, writes and returns "OK".
        QTest::newRow("LER is not ler") << "LER" << true;
        QTest::newRow("empty writes") << "" << true;
    }
    void operationWord()
    {
        QFETCH(QString, operation);
        QFETCH(bool, writes);
        const QString result = leGravaRegistro(operation, "storage", "/srv/storage");
        QCOMPARE(result, writes ? QString("OK") : QString("/srv/storage"));
        // The second read shows whether the first call stored the value.
        QCOMPARE(leGravaRegistro("ler", "storage", "<none>"),
                 writes ? QString("/srv/storage") : QString("<none>"));
    }

    void writeIsSeenByNextRead()
    {
        leGravaRegistro("escrever", "extensao", "mp4");
        QCOMPARE(leGravaRegistro("ler", "extensao", "avi"), QString("mp4"));
        leGravaRegistro("escreve", "extensao", "mov");
        QCOMPARE(leGravaRegistro("ler", "extensao", "avi"), QString("mov"));
    }

    void emptyTextReadsBackEmpty()
    {
        leGravaRegistro("escrever", "Parametros_Codec", "");
        // A stored empty text is a value, so the default is not substituted.
        QCOMPARE(leGravaRegistro("ler", "Parametros_Codec", "default"), QString(""));
    }

    void textsRoundTrip_data()
    {
        QTest::addColumn<QString>("text");
        // The rows hold commas, accented letters, a variant-like prefix, a negative number and
        // blanks at the edges; each must come back unchanged.
        QTest::newRow("codec line") << "format='avi' video::codec='mpeg2video' video::b='20000K'";
        QTest::newRow("commas") << "a,b, c";
        QTest::newRow("accents") << "C:/Vídeos/Ingestão";
        QTest::newRow("variant lookalike") << "@Variant(abc)";
        QTest::newRow("minus one") << "-1";
        QTest::newRow("spaces") << "  two  blanks  ";
    }
    void textsRoundTrip()
    {
        QFETCH(QString, text);
        leGravaRegistro("escrever", "Streaming_codec_config", text);
        QCOMPARE(leGravaRegistro("ler", "Streaming_codec_config"), text);
    }

    void positionMinusOneIsKept()
    {
        leGravaRegistro("escrever", "video_format", "-1");
        // -1 comes back as -1, not as the fallback used for text that is not a number.
        QCOMPARE(settingNumber(leGravaRegistro("ler", "video_format")), -1);
    }

    void numberWithFallback_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("fallback");
        QTest::addColumn<int>("expected");
        QTest::newRow("number") << "3" << 0 << 3;
        QTest::newRow("minus one") << "-1" << 0 << -1;
        QTest::newRow("empty") << "" << 0 << 0;
        QTest::newRow("empty with 320") << "" << 320 << 320;
        QTest::newRow("letters") << "abc" << 320 << 320;
        // Only whole integers count: "2.5" falls back just as letters do.
        QTest::newRow("decimal") << "2.5" << 7 << 7;
    }
    void numberWithFallback()
    {
        QFETCH(QString, text);
        QFETCH(int, fallback);
        QFETCH(int, expected);
        QCOMPARE(settingNumber(text, fallback), expected);
    }

    void switches_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("strictThrows");
        QTest::addColumn<bool>("value");
        QTest::newRow("0") << "0" << false << false;
        QTest::newRow("1") << "1" << false << true;
        QTest::newRow("-1") << "-1" << false << true;
        QTest::newRow("42") << "42" << false << true;
        QTest::newRow("TRUE") << "TRUE" << false << true;
        QTest::newRow("False") << "False" << false << false;
        // settingSwitchStrict accepts numbers (nonzero is true) and true or false in any letter
        // case, throwing ConversionError on anything else, where settingSwitch returns false.
        QTest::newRow("empty") << "" << true << false;
        QTest::newRow("yes") << "yes" << true << false;
    }
    void switches()
    {
        QFETCH(QString, text);
        QFETCH(bool, strictThrows);
        QFETCH(bool, value);
        if (strictThrows)
            QVERIFY_THROWS_EXCEPTION(ConversionError, settingSwitchStrict(text));
        else
            QCOMPARE(settingSwitchStrict(text), value);
        QCOMPARE(settingSwitch(text), value);
    }

    void secretsStayOutOfTheSettingsFile_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("pass1") << "pass1";
        QTest::newRow("pass3") << "pass3";
        QTest::newRow("stream password") << "Streaming_senha";
        QTest::newRow("capitals") << "PASS2";
        QTest::newRow("stream password, capital") << "Streaming_Senha";
    }
    void secretsStayOutOfTheSettingsFile()
    {
        QFETCH(QString, name);
        // The timestamp makes the secret unique to this run, so a value left in the credential
        // store or the file by an earlier run cannot satisfy the checks.
        const QString secret = QStringLiteral("s3cr3t-%1-%2").arg(name).arg(QDateTime::currentMSecsSinceEpoch());
        QSignalSpy written(&SecretStore::instance(), &SecretStore::writeFinished);
        leGravaRegistro("escrever", name, secret);
        leGravaRegistro("escrever", "login1", "operador"); // make sure the file exists
        QTRY_COMPARE(written.count(), 1);
        // An empty second argument to writeFinished means the write succeeded.
        QCOMPARE(written[0], (QVariantList{name, QString()}));
        QCOMPARE(storedPassword(secretService(), name), std::optional<QString>(secret));

        QFile file(home_->settingsFile());
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray content = file.readAll();
        // Neither the secret nor even the key name may appear in the settings file.
        QVERIFY(!content.contains(secret.toUtf8()));
        QVERIFY(!content.contains(name.toUtf8()));

        // An empty password is a value too, not the default.
        leGravaRegistro("escrever", name, "");
        QTRY_COMPARE(written.count(), 2);
        QCOMPARE(written[1], (QVariantList{name, QString()}));
        // The store holds an empty string, not nothing; once a fresh read reaches Known,
        // leGravaRegistro returns that empty text instead of the default.
        QCOMPARE(storedPassword(secretService(), name), std::optional<QString>(QString()));
        SecretStore::instance().read({name});
        QTRY_COMPARE(SecretStore::instance().answer(name).state, SecretStore::State::Known);
        QCOMPARE(leGravaRegistro("ler", name, "default"), QString());
    }

    // Each settings store has passwords of its own.
    void secretsBelongToTheirStore()
    {
        QSignalSpy written(&SecretStore::instance(), &SecretStore::writeFinished);
        leGravaRegistro("escrever", "pass2", "first store");
        QTRY_COMPARE(written.count(), 1);
        {
            // A second home in scope: once the read it starts has finished, its store must not see
            // the first home's password.
            TestSettingsHome other;
            QTRY_VERIFY(SecretStore::instance().answer("pass2").state !=
                        SecretStore::State::Reading);
            QCOMPARE(leGravaRegistro("ler", "pass2", "default"), QString("default"));
        }
        // Points the native user-scope path back at this test's home before checking that the
        // first store kept its password.
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, home_->path());
        QCOMPARE(storedPassword(secretService(), "pass2"), std::optional<QString>("first store"));
        QCOMPARE(leGravaRegistro("ler", "pass2", "default"), QString("first store"));
    }

    // A value edited by hand with an unquoted comma reads as its text, never as "".
    void handEditedComma_data()
    {
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("text");
        QTest::newRow("folder") << QByteArray("storage=/srv/a,b") << "storage" << "/srv/a,b";
        QTest::newRow("codec line")
            << QByteArray("Parametros_Codec=format='avi', video::codec='mpeg2video'")
            << "Parametros_Codec" << "format='avi', video::codec='mpeg2video'";
        // Blanks around the name and the value are trimmed, but the inner comma and blank stay.
        QTest::newRow("blanks around") << QByteArray("ingest =  /srv/x, y  ") << "ingest"
                                       << "/srv/x, y";
    }
    void handEditedComma()
    {
        QFETCH(QByteArray, line);
        QFETCH(QString, name);
        QFETCH(QString, text);
        leGravaRegistro("escrever", "login1", "operador"); // the file as the store writes it
        QFile file(home_->settingsFile());
        QVERIFY(file.open(QIODevice::Append));
        file.write(line + "\n");
        file.close();
        QCOMPARE(leGravaRegistro("ler", name, "default"), text);
        // The appended line must not disturb a value the store wrote itself.
        QCOMPARE(leGravaRegistro("ler", "login1"), QString("operador"));
    }

    // A password only the store holds: the read neither waits for it nor runs the caller's
    // events (a timer due meanwhile fires after the read), and the answer follows.
    void secretReadRunsNoEvents()
    {
        QVERIFY(seedPassword(secretService(), "pass3", "quiet"));
        bool fired = false;
        // A zero-delay timer fires on the next pass of the event loop, so it stays unfired only if
        // the read processes no events.
        QTimer::singleShot(0, [&fired] { fired = true; });
        QCOMPARE(leGravaRegistro("ler", "pass3", "default"), QString("default"));
        QVERIFY(!fired);
        QTRY_VERIFY(fired);
        QTRY_COMPARE(leGravaRegistro("ler", "pass3", "default"), QString("quiet"));
    }

    // A quitting application ends every event loop; a password read under way still gets
    // its answer.
    void secretReadSurvivesApplicationExit()
    {
        QVERIFY(seedPassword(secretService(), "pass1", "still-here"));
        // The exit is queued for the first event loop pass; the pending password read must still
        // complete after it.
        QTimer::singleShot(0, [] { QCoreApplication::exit(0); });
        QCOMPARE(leGravaRegistro("ler", "pass1", "default"), QString("default"));
        QTRY_COMPARE(leGravaRegistro("ler", "pass1", "default"), QString("still-here"));
    }

    // Memory answers at once; the store holds what was written when read afresh, and a
    // password never stored is known to be empty.
    void secretsReachTheStore()
    {
        SecretStore& secrets = SecretStore::instance();
        QSignalSpy written(&secrets, &SecretStore::writeFinished);
        QSignalSpy answered(&secrets, &SecretStore::answered);
        secrets.write("roundtrip_senha", "typed");
        // write updates memory at once, so the answer is Known before the store confirms the
        // write.
        QCOMPARE(secrets.answer("roundtrip_senha").state, SecretStore::State::Known);
        QCOMPARE(secrets.answer("roundtrip_senha").text, QString("typed"));
        QTRY_VERIFY(written.contains(QVariantList{"roundtrip_senha", QString()}));

        secrets.read({"roundtrip_senha"});
        QTRY_VERIFY(answered.contains(QVariantList{"roundtrip_senha"}));
        QCOMPARE(secrets.answer("roundtrip_senha").text, QString("typed"));

        // A name never asked for starts a read on its first answer() and reports Reading until
        // that read ends.
        QCOMPARE(secrets.answer("absent_senha").state, SecretStore::State::Reading);
        QTRY_VERIFY(answered.contains(QVariantList{"absent_senha"}));
        QCOMPARE(secrets.answer("absent_senha").state, SecretStore::State::Known);
        // stored tells a password that exists but is empty apart from one that was never stored.
        QVERIFY(!secrets.answer("absent_senha").stored);
        QVERIFY(secrets.answer("roundtrip_senha").stored);
    }

    // Run by ctest a second time with the session bus pointed nowhere: a read that failed
    // is no empty password, and a write reports its failure without waiting for it.
    void secretWriteWithoutCredentialStoreFails()
    {
        if (qgetenv("ZJ8_EXPECT_NO_KEYRING") != "1")
            QSKIP("only meaningful without a reachable credential store");
        SecretStore& secrets = SecretStore::instance();
        QTRY_COMPARE(secrets.answer("pass1").state, SecretStore::State::Unreadable);
        QVERIFY(!secrets.answer("pass1").error.isEmpty());
        QCOMPARE(leGravaRegistro("ler", "pass1", "default"), QString("default"));

        QSignalSpy written(&secrets, &SecretStore::writeFinished);
        leGravaRegistro("escrever", "pass2", "x");
        QTRY_COMPARE(written.count(), 1);
        QCOMPARE(written[0][0].toString(), QString("pass2"));
        QVERIFY(!written[0][1].toString().isEmpty());
        QTRY_COMPARE(secrets.answer("pass2").state, SecretStore::State::Unreadable);
        QCOMPARE(leGravaRegistro("ler", "pass2", "default"), QString("default"));
        // A failed write must not fall back to the settings file, whether or not the file exists.
        QVERIFY(!QFile::exists(home_->settingsFile()) ||
                !QSettings(home_->settingsFile(), QSettings::IniFormat).contains("pass2"));
    }

    // Run by ctest in a session of its own, whose keyring answers only after 5 s: every
    // call returns at once and the caller's timers keep running.
    void slowStoreNeverStallsTheCaller()
    {
        if (!ownKeyringSession())
            QSKIP("holds the keyring: only in a session of its own");
        SecretStore& secrets = SecretStore::instance();
        QVERIFY(seedPassword(secretService(), "pass2", "seeded"));
        QSignalSpy written(&secrets, &SecretStore::writeFinished);
        secrets.write("pass1", "before");
        // The write of "before" must finish while the keyring still answers at normal speed.
        QTRY_COMPARE(written.count(), 1);
        QCOMPARE(written[0], (QVariantList{"pass1", QString()}));
        written.clear();

        // StallProbe measures the longest gap in the caller's event loop from here on.
        StallProbe probe;
        HeldKeyring keyring(5000);
        QVERIFY(keyring.held());
        secrets.read({"pass1"});
        // pass1 was written in this process, so memory answers with "before" even while the held
        // keyring delays the read started above.
        QCOMPARE(leGravaRegistro("ler", "pass1"), QString("before"));
        leGravaRegistro("escrever", "pass1", "after");
        QCOMPARE(leGravaRegistro("ler", "pass1"), QString("after"));
        QCOMPARE(leGravaRegistro("ler", "pass3", "default"), QString("default"));
        // pass2 was seeded straight into the service and never read here, so it is Reading just
        // like the unknown pass3.
        QCOMPARE(secrets.answer("pass3").state, SecretStore::State::Reading);
        QCOMPARE(secrets.answer("pass2").state, SecretStore::State::Reading);

        QTRY_VERIFY_WITH_TIMEOUT(secrets.answer("pass3").state != SecretStore::State::Reading,
                                 20000);
        // Confirms the answer really waited for the held keyring, allowing 100 ms of timer slack.
        QVERIFY(keyring.elapsedMs() >= 4900);
        QCOMPARE(secrets.answer("pass3").state, SecretStore::State::Known);
        QTRY_COMPARE(leGravaRegistro("ler", "pass2"), QString("seeded"));
        // The earlier spy entries were cleared, so this single count is the write of "after".
        QTRY_COMPARE(written.count(), 1);
        QCOMPARE(written[0], (QVariantList{"pass1", QString()}));
        QCOMPARE(storedPassword(secretService(), "pass1"), std::optional<QString>("after"));
        qInfo("longest stall of the caller's event loop: %lld ms", probe.longestMs());
        QVERIFY2(probe.longestMs() < 500, "the caller's timers stood still");
    }

private:
    // Owns the per-test settings home; null between cleanup and the next init.
    std::unique_ptr<TestSettingsHome> home_;
};

QTEST_GUILESS_MAIN(TestSettingsStore)
#include "tst_settingsstore.moc"
