// The FTP client: listing parser, local names, and every command against a real server.

#include "station/ftp/ftpclient.h"
#include "station/ftp/ftpconnection.h"
#include "station/ftp/ftplisting.h"

#include "ftpserver.h"

#include <QFile>
#include <QSignalSpy>
#include <QtTest>

#include <filesystem>
#include <fstream>

using namespace zj8;

// Registers the three enum types with the meta-type system so QTest::addColumn and QFETCH can
// carry them as test-data columns.
Q_DECLARE_METATYPE(FtpEntry::Kind)
Q_DECLARE_METATYPE(FtpGetMode)
Q_DECLARE_METATYPE(ScriptedFtpServer::Mode)

namespace {

// Writes data to path, replacing any earlier content. It fails the running test if the file cannot
// be opened or if fewer bytes than given were written. Note that these checks return from this
// helper only, not from the calling test.
void writeFile(const QString& path, const QByteArray& data)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    QCOMPARE(f.write(data), qint64(data.size()));
}

// Returns the whole file, or the marker "<missing>" when it cannot be opened. An absent file can
// then be compared against that marker just as content is; serverKilledDuringDownload and
// shortDownloadFails expect it after a New download that must leave nothing behind.
QByteArray readFile(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// Builds a repeatable payload of the given length, where byte i is (i*7 + i/251) mod 256. For
// example, i = 1 gives 7 and i = 251 gives 1758 mod 256 = 222. Because of the i/251 term, i = 256
// gives 1, not the 0 of i = 0, so the bytes do not simply repeat every 256 and a shifted copy does
// not match.
QByteArray pattern(qint64 bytes)
{
    // Qt::Uninitialized skips the zero fill, because the loop sets every byte anyway.
    QByteArray data(bytes, Qt::Uninitialized);
    for (qint64 i = 0; i < bytes; ++i)
        data[i] = char((i * 7 + i / 251) & 0xff);
    return data;
}

// Builds the account for the local test server with its fixed user. The password defaults to the
// server's own; wrongPassword passes another one to make the login fail.
FtpConnection::Account account(const FtpServer& server,
                               const QString& password = QString::fromLatin1(FtpServer::kPassword))
{
    return {server.address(), QString::fromLatin1(FtpServer::kUser), password};
}

// A file under a name of raw bytes, as a server's disk may hold it.
void writeRaw(const QByteArray& path, const QByteArray& data)
{
    // The path reaches std::ofstream as its raw bytes, not through a QString conversion, so a name
    // with bytes that are not valid UTF-8 lands on disk unchanged, such as the Latin-1 folder in
    // namesKeepTheirBytes.
    std::ofstream out(path.toStdString(), std::ios::binary);
    out.write(data.constData(), data.size());
    // Fails the test if opening or writing left the stream in an error state.
    QVERIFY(out.good());
}

// Lists regular files, hidden ones included, so a leftover temporary such as ".envio.ts.part" is
// seen. Folders are left out, which is why a folder named envio.ts never appears in the lists the
// upload tests compare against. QDir's default name sort puts ".envio.ts.part" before "envio.ts",
// the order those lists use.
QStringList serverFiles(const QString& folder)
{
    return QDir(folder).entryList(QDir::Files | QDir::Hidden);
}

} // namespace

// Most tests drive the blocking FtpConnection, which throws FtpError, against a local FtpServer
// that init rebuilds for each test. Others use a ScriptedFtpServer, whose Mode makes it misbehave
// in one chosen way, or a VsftpdServer. silentServer and clientRunsOffTheGuiThread also use
// FtpClient, which queues commands and answers through callbacks and signals.
class TestFtpClient : public QObject {
    Q_OBJECT

private slots:
    // Each row pairs one listing line with the entry expected from it. parsesListings parses every
    // row against a fixed "now" of 2016-06-01 12:00, which decides the year of Unix lines that
    // give a time instead of a year.
    void parsesListings_data()
    {
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<QString>("name");
        QTest::addColumn<qint64>("size");
        QTest::addColumn<FtpEntry::Kind>("kind");
        QTest::addColumn<QDateTime>("modified");

        // The expected time for rows whose line gives 14:07 or 02:07PM on 5 March. Lines that give
        // a year instead of a time come out at midnight.
        const QDateTime march(QDate(2016, 3, 5), QTime(14, 7));
        using K = FtpEntry::Kind;
        QTest::newRow("unix file, year")
            << QByteArray("-rw-r--r--   1 ftp ftp  12345 Mar  5  2016 clip 01.mxf") << "clip 01.mxf"
            << qint64(12345) << K::File << QDateTime(QDate(2016, 3, 5), QTime(0, 0));
        // "Mar 05 14:07" has no year. 2016-03-05 14:07 is not after the fixed now of 2016-06-01,
        // so the current year, 2016, is kept.
        QTest::newRow("unix folder, time this year")
            << QByteArray("drwxr-xr-x 2 owner group 4096 Mar 05 14:07 Pasta") << "Pasta"
            << qint64(4096) << K::Directory << march;
        // Dec 20 10:00 in 2016 would fall after 2016-06-01 12:00, so the parser must take the year
        // before, 2015.
        QTest::newRow("unix time later than now is last year")
            << QByteArray("-rw-r--r-- 1 o g 1 Dec 20 10:00 late.ts") << "late.ts" << qint64(1)
            << K::File << QDateTime(QDate(2015, 12, 20), QTime(10, 0));
        // The name stops before " -> ", so the target path is not part of it, and the leading 'l'
        // gives Kind::Link.
        QTest::newRow("unix link without target")
            << QByteArray("lrwxrwxrwx 1 o g 7 Mar  5 14:07 atual -> /dados") << "atual" << qint64(7)
            << K::Link << march;
        // Only one owner field stands before the size, and 5368709120 (5 GiB) is above 2^32, so
        // the size must be read as 64-bit.
        QTest::newRow("unix without group, 64-bit size")
            << QByteArray("-rw-r--r-- 1 ftp 5368709120 Mar  5  2016 big.mov") << "big.mov"
            << qint64(5368709120) << K::File << QDateTime(QDate(2016, 3, 5), QTime(0, 0));
        // A leading 'c' (a character device) gives Kind::Other, with size 0.
        QTest::newRow("unix device")
            << QByteArray("crw-rw-rw- 1 o g 0 Mar  5  2016 null") << "null" << qint64(0) << K::Other
            << QDateTime(QDate(2016, 3, 5), QTime(0, 0));
        // DOS lines are month-day-year: 03-05-16 is 5 March 2016 and 02:07PM is 14:07, equal to
        // march. "<DIR>" gives a folder with size 0.
        QTest::newRow("dos folder") << QByteArray("03-05-16  02:07PM       <DIR>          Clips")
                                    << "Clips" << qint64(0) << K::Directory << march;
        // The trailing CR must not stay in the name, 12:07AM must become 00:07, and the space
        // inside "a b.avi" is kept.
        QTest::newRow("dos file, four-digit year, CRLF")
            << QByteArray("03-05-2016  12:07AM            99 a b.avi\r") << "a b.avi" << qint64(99)
            << K::File << QDateTime(QDate(2016, 3, 5), QTime(0, 7));
    }
    void parsesListings()
    {
        QFETCH(QByteArray, line);
        // A fixed time makes the year guess for year-less Unix dates give the same result on
        // whatever day the test runs.
        const QDateTime now(QDate(2016, 6, 1), QTime(12, 0));
        // A newline is added so the line ends as it would inside a full listing.
        const QList<FtpEntry> entries = parseFtpListing(line + "\n", now);
        QCOMPARE(entries.size(), 1);
        QTEST(entries[0].name, "name");
        QTEST(entries[0].size, "size");
        QTEST(entries[0].kind, "kind");
        QTEST(entries[0].modified, "modified");
    }

    // Lines that are no entry give none, and keep their place among the raw lines.
    void otherLinesGiveNoEntry()
    {
        // The input has eight lines: a "total" header, a line of control bytes, an empty line, a
        // day 45, a file line with no name, a DOS date with month 13, and two good entries, a.ts
        // and the folder b.
        const QByteArray raw = "total 12\r\n"
                               "-rw-r--r-- 1 o g 5 Mar  5  2016 a.ts\r\n"
                               "garbage \x01\x02 line\r\n"
                               "\r\n"
                               "-rw-r--r-- 1 o g 5 Mar 45  2016 bad-day\r\n"
                               "-rw-r--r-- 1 o g 5 Mar  5  2016 \r\n"
                               "13-45-16  02:07PM  <DIR>  bad-date\r\n"
                               "drwxr-xr-x 1 o g 0 Mar  5  2016 b\r\n";
        const QList<FtpEntry> entries = parseFtpListing(raw, QDateTime::currentDateTime());
        QCOMPARE(entries.size(), 2);
        QCOMPARE(entries[0].name, QStringLiteral("a.ts"));
        QCOMPARE(entries[1].name, QStringLiteral("b"));
        // ftpListingLines keeps every raw line, the empty and rejected ones included, with the CR
        // LF removed. That gives 8 lines against only 2 entries.
        QCOMPARE(ftpListingLines(raw).size(), 8);
        QCOMPARE(ftpListingLines(raw)[0], QStringLiteral("total 12"));
    }

    // Each row pairs a remote name with the local name expected from safeLocalName. Only the last
    // path part is kept, with '/' and '\\' both treated as separators, and control characters and
    // NUL are dropped. A result that is empty, or "..", becomes "download", as in the "trailing
    // slash", "dot dot" and "only controls" rows.
    void localNamesStayInTheFolder_data()
    {
        QTest::addColumn<QString>("remote");
        QTest::addColumn<QString>("local");
        QTest::newRow("plain") << "clip.mxf"
                               << "clip.mxf";
        QTest::newRow("parent") << "../../etc/passwd"
                                << "passwd";
        QTest::newRow("absolute") << "/tmp/x.ts"
                                  << "x.ts";
        QTest::newRow("backslashes") << "..\\..\\boot.ini"
                                     << "boot.ini";
        QTest::newRow("dot dot") << ".."
                                 << "download";
        QTest::newRow("trailing slash") << "evil/"
                                        << "download";
        // QChar(0) is appended separately because a string literal would end at the NUL. Dropping
        // \x01, \n and NUL leaves "abc.ts".
        QTest::newRow("controls and NUL") << QStringLiteral("a\x01\nb") + QChar(0) + "c.ts"
                                          << "abc.ts";
        QTest::newRow("only controls") << "\x01\x02"
                                       << "download";
    }
    void localNamesStayInTheFolder()
    {
        QFETCH(QString, remote);
        QTEST(safeLocalName(remote), "local");
    }

    // Runs before every test function: a fresh FtpServer with its own home and an empty local
    // temporary folder, so no test sees files another left. Tests that need other server settings
    // replace server_ themselves.
    void init()
    {
        server_ = std::make_unique<FtpServer>();
        server_->start();
        local_ = std::make_unique<QTemporaryDir>();
    }
    // Stops the server first, then removes the temporary folder; both are destroyed by reset.
    void cleanup()
    {
        server_.reset();
        local_.reset();
    }

    // Connect, enter folders, list, size: the connection stays open between commands.
    void browsesFolders()
    {
        // mkpath makes Clips and Clips/Dia 1 in one call.
        QDir(server_->home()).mkpath("Clips/Dia 1");
        writeFile(server_->path("Clips/a.ts"), pattern(1000));
        // Empty Reports, so no progress callbacks are set.
        FtpConnection c{{}};
        c.open(account(*server_));
        QVERIFY(c.isOpen());
        // The server home is seen as "/", and each changeDir returns the folder the connection is
        // in afterwards, ".." included.
        QCOMPARE(c.currentDir(), QByteArray("/"));
        QCOMPARE(c.changeDir("Clips"), QByteArray("/Clips"));
        QCOMPARE(c.changeDir("Dia 1"), QByteArray("/Clips/Dia 1"));
        QCOMPARE(c.changeDir(".."), QByteArray("/Clips"));
        // The checks rely on the folder "Dia 1" coming before "a.ts" in the listing the server
        // sends.
        const QList<FtpEntry> entries = parseFtpListing(c.list(), QDateTime::currentDateTime());
        QCOMPARE(entries.size(), 2);
        QCOMPARE(entries[0].name, QStringLiteral("Dia 1"));
        QCOMPARE(entries[0].kind, FtpEntry::Kind::Directory);
        QCOMPARE(entries[1].name, QStringLiteral("a.ts"));
        QCOMPARE(entries[1].size, qint64(1000));
        // size takes the folder and the name separately, and returns -1 rather than throwing for a
        // file that is not there.
        QCOMPARE(c.size("/Clips", "a.ts"), qint64(1000));
        QCOMPARE(c.size("/Clips", "missing.ts"), qint64(-1));
        // A folder that is not there: the current folder stays, the connection too.
        QVERIFY_THROWS_EXCEPTION(FtpError, c.changeDir("Nope"));
        QCOMPARE(c.currentDir(), QByteArray("/Clips"));
        QCOMPARE(c.changeDir("/"), QByteArray("/"));
        QVERIFY(c.isOpen());
    }

    void wrongPassword()
    {
        FtpConnection c{{}};
        try {
            // A wrong password throws with cause ConnectionLost, not Failed, and leaves the
            // connection closed, so list throws afterwards as well.
            c.open(account(*server_, "errada"));
            QFAIL("logged in with a wrong password");
        } catch (const FtpError& failure) {
            QCOMPARE(failure.cause(), FtpError::Cause::ConnectionLost);
        }
        QVERIFY(!c.isOpen());
        QVERIFY_THROWS_EXCEPTION(FtpError, c.list());
    }

    // New, overwrite and resume downloads, byte for byte.
    void downloads()
    {
        // The payload is 3 MiB plus 17 bytes, so the size is not a multiple of a power-of-two
        // block size.
        const QByteArray data = pattern(3 * 1024 * 1024 + 17);
        writeFile(server_->path("clip.mxf"), data);
        FtpConnection c{{}};
        c.open(account(*server_));
        const QString target = local_->filePath("clip.mxf");

        c.retrieve("/", "clip.mxf", target, FtpGetMode::New);
        QCOMPARE(readFile(target), data);

        // The old file is over 5 MiB, longer than data, so an Overwrite that wrote over it without
        // truncating would leave its tail behind and fail the comparison.
        writeFile(target, "an older, longer file that is replaced by the download " +
                              QByteArray(5 * 1024 * 1024, 'x'));
        c.retrieve("/", "clip.mxf", target, FtpGetMode::Overwrite);
        QCOMPARE(readFile(target), data);

        // The resume starts from the first 1,000,000 bytes, which pattern makes identical to the
        // server's copy.
        writeFile(target, data.left(1000000));
        qint64 last = 0;
        FtpConnection::Reports reports;
        // work gets a running byte count, and only its last value is kept. With 3,145,745 bytes in
        // all and 1,000,000 already local, the last count must be 3,145,745, not the 2,145,745
        // actually fetched.
        reports.work = [&](qint64 bytes) { last = bytes; };
        // A second connection is needed because Reports are given when a connection is built, and
        // c has none.
        FtpConnection reporting(reports);
        reporting.open(account(*server_));
        reporting.retrieve("/", "clip.mxf", target, FtpGetMode::Resume);
        QCOMPARE(readFile(target), data);
        QCOMPARE(last, qint64(data.size())); // counted from the start of the file

        // A failed Overwrite of a file the server lacks must leave the existing local file whole,
        // with no temporary or partial file beside it in the folder.
        QVERIFY_THROWS_EXCEPTION(FtpError, c.retrieve("/", "missing", target, FtpGetMode::Overwrite));
        QCOMPARE(readFile(target), data);
        QCOMPARE(QDir(local_->path()).entryList(QDir::Files), QStringList{"clip.mxf"});
    }

    void uploadsAndDeletes()
    {
        // The payload is 2 MiB plus 5 bytes.
        const QByteArray data = pattern(2 * 1024 * 1024 + 5);
        writeFile(local_->filePath("envio.ts"), data);
        QDir(server_->home()).mkpath("Vazia");
        qint64 announced = -1;
        FtpConnection::Reports reports;
        // workBegin receives the total to send, which must equal the local file's size.
        reports.workBegin = [&](qint64 total) { announced = total; };
        FtpConnection c(reports);
        c.open(account(*server_));
        c.store(local_->filePath("envio.ts"), "/", "envio.ts");
        QCOMPARE(announced, qint64(data.size()));
        QCOMPARE(readFile(server_->path("envio.ts")), data);

        // Sent again: replaced from the start, not appended.
        writeFile(local_->filePath("envio.ts"), "curto");
        c.store(local_->filePath("envio.ts"), "/", "envio.ts");
        QCOMPARE(readFile(server_->path("envio.ts")), QByteArray("curto"));

        // deleteFile and removeDir take the folder and the name separately. Vazia is empty, as
        // created above.
        c.deleteFile("/", "envio.ts");
        QVERIFY(!QFile::exists(server_->path("envio.ts")));
        c.removeDir("/", "Vazia");
        QVERIFY(!QFileInfo::exists(server_->path("Vazia")));
        // The file is already gone, so the second delete throws, yet the connection stays usable,
        // as the isOpen check after the refused name shows.
        QVERIFY_THROWS_EXCEPTION(FtpError, c.deleteFile("/", "envio.ts"));
        // A name that would end the command line is refused before it reaches the server.
        QVERIFY_THROWS_EXCEPTION(FtpError, c.deleteFile("/", "x\r\nDELE other"));
        QVERIFY(c.isOpen());
    }

    // A server that dies in the middle of a download: a clear error, no file under the
    // target's name, and the connection known to be gone.
    void serverKilledDuringDownload_data()
    {
        QTest::addColumn<FtpGetMode>("mode");
        QTest::newRow("new") << FtpGetMode::New;
        QTest::newRow("overwrite") << FtpGetMode::Overwrite;
        QTest::newRow("resume") << FtpGetMode::Resume;
    }
    void serverKilledDuringDownload()
    {
        QFETCH(FtpGetMode, mode);
        // Replaces the server from init, which the assignment destroys, with one started with 1024
        // * 1024, as in the other tests that cut a transfer partway.
        server_ = std::make_unique<FtpServer>();
        server_->start(1024 * 1024);
        writeFile(server_->path("big.mxf"), pattern(8 * 1024 * 1024));
        const QString target = local_->filePath("big.mxf");
        // A resume continues the server's own bytes.
        const QByteArray before = mode == FtpGetMode::New      ? QByteArray("<missing>")
                                  : mode == FtpGetMode::Resume ? pattern(100000)
                                                               : QByteArray("antes");
        if (mode != FtpGetMode::New)
            writeFile(target, before);
        bool complete = true;
        FtpConnection::Reports reports;
        // The first progress report kills the server, so the download always breaks after it has
        // started. workEnd records whether the transfer was reported as finished.
        reports.work = [&](qint64) { server_->kill(); };
        reports.workEnd = [&](bool ok) { complete = ok; };
        FtpConnection c(reports);
        c.open(account(*server_));
        try {
            c.retrieve("/", "big.mxf", target, mode);
            QFAIL("a download from a killed server succeeded");
        } catch (const FtpError& failure) {
            QCOMPARE(failure.cause(), FtpError::Cause::ConnectionLost);
            // The error text must name the remote file.
            QVERIFY(QString::fromUtf8(failure.what()).contains("big.mxf"));
        }
        QVERIFY(!complete);
        QVERIFY(!c.isOpen());
        // A Resume keeps at least the bytes it had. The other modes leave the target exactly as
        // before, or absent.
        if (mode == FtpGetMode::Resume)
            QVERIFY(readFile(target).startsWith(before)); // what arrived stays for a resume
        else
            QCOMPARE(readFile(target), before);
        // Counting hidden files too shows that no partial or temporary file was left: none for
        // New, only the target for the other modes.
        QCOMPARE(QDir(local_->path()).entryList(QDir::Files | QDir::Hidden).size(),
                 mode == FtpGetMode::New ? 0 : 1);
    }

    // An upload takes its name only once the server holds all of it; a failed one leaves no
    // file under that name, and says what became of the temporary one.
    void uploadTakesItsNameOnlyWhole_data()
    {
        // how picks the case. "whole" uses init's server; "size refused" uses a ScriptedFtpServer
        // in Short mode, which refuses SIZE; the two cut cases use a restarted FtpServer.
        QTest::addColumn<QString>("how");
        QTest::addColumn<QStringList>("left");  // files on the server afterwards
        QTest::addColumn<QString>("message");   // part of the error; empty: no error
        QTest::newRow("whole") << "whole" << QStringList{"envio.ts"} << QString();
        QTest::newRow("whole, SIZE refused: the listing confirms")
            << "size refused" << QStringList{"envio.ts"} << QString();
        QTest::newRow("aborted") << "aborted" << QStringList() << "foi apagado do servidor";
        QTest::newRow("server killed")
            << "killed" << QStringList{".envio.ts.part"} << "pode ter ficado no servidor";
    }
    void uploadTakesItsNameOnlyWhole()
    {
        QFETCH(QString, how);
        QFETCH(QStringList, left);
        QFETCH(QString, message);
        const QByteArray data = pattern(4 * 1024 * 1024 + 3);
        writeFile(local_->filePath("envio.ts"), data);
        ScriptedFtpServer scripted;
        // home is where the uploaded file is looked for afterwards. Both it and where follow
        // whichever server is chosen below.
        QString home = server_->home();
        FtpConnection::Account where = account(*server_);
        if (how == "size refused") {
            scripted.start(ScriptedFtpServer::Mode::Short);
            home = scripted.home();
            where.server = scripted.address();
        } else if (how != "whole") {
            server_ = std::make_unique<FtpServer>();
            server_->start(1024 * 1024);
            home = server_->home();
            where = account(*server_);
        }
        bool aborted = false;
        FtpConnection::Reports reports;
        // Reports below 1 MiB are ignored. From the first report at or above it, "killed" stops
        // the server and "aborted" sets the flag that reports.aborted returns, so the cut falls
        // partway through the 4 MiB upload.
        reports.work = [&](qint64 bytes) {
            if (bytes < 1024 * 1024)
                return;
            if (how == "killed")
                server_->kill();
            aborted = how == "aborted";
        };
        // Once this returns true, the upload must stop with an error.
        reports.aborted = [&] { return aborted; };
        FtpConnection c(reports);
        c.open(where);
        try {
            c.store(local_->filePath("envio.ts"), "/", "envio.ts");
            QVERIFY2(message.isEmpty(), "a cut upload succeeded");
            // On success the whole file must sit under its final name, and serverFiles below shows
            // the temporary is gone.
            QCOMPARE(readFile(home + "/envio.ts"), data);
        } catch (const FtpError& failure) {
            QVERIFY2(!message.isEmpty(), failure.what());
            QVERIFY2(QString::fromUtf8(failure.what()).contains(message), failure.what());
            // Every failure must name the temporary file by its full path.
            QVERIFY(QString::fromUtf8(failure.what()).contains("/.envio.ts.part"));
        }
        QCOMPARE(serverFiles(home), left);
    }

    // A refused rename never costs the server's file: the old one is moved aside and
    // deleted only once the new one has its name, or back when it cannot; with no rename at
    // all both stay. The error names each file and what became of it.
    void uploadNeverDestroysTheOldFile_data()
    {
        using M = ScriptedFtpServer::Mode;
        // The Mode values follow the row names: RenamesOntoFree renames only onto a name not in
        // use, NoRename refuses every rename, and KeepsUploads will not let the new upload take
        // the name.
        QTest::addColumn<ScriptedFtpServer::Mode>("mode");
        QTest::addColumn<QString>("old");      // what bears the name before: file, folder or none
        QTest::addColumn<QStringList>("left"); // files on the server afterwards
        QTest::addColumn<QByteArray>("envio"); // envio.ts's bytes then ("" none)
        QTest::addColumn<QStringList>("message"); // parts of the error; empty: no error
        // Both names at once: the old file still under envio.ts and the upload under its temporary
        // name, listed in serverFiles' order.
        const QStringList both = {".envio.ts.part", "envio.ts"};
        // envio.ts ends up holding "new" with nothing else left, so the old file that was moved
        // aside was deleted after the rename.
        QTest::newRow("renames only onto a free name")
            << M::RenamesOntoFree << "file" << QStringList{"envio.ts"} << QByteArray("new")
            << QStringList();
        QTest::newRow("no rename at all")
            << M::NoRename << "file" << both << QByteArray("old")
            << QStringList{"Rename not allowed", "\"/envio.ts\" ficou como estava",
                           "ficou no servidor como \"/.envio.ts.part\""};
        QTest::newRow("no rename at all, no old file")
            << M::NoRename << "none" << QStringList{".envio.ts.part"} << QByteArray()
            << QStringList{"Rename not allowed", "ficou no servidor como \"/.envio.ts.part\""};
        QTest::newRow("the new file cannot take the name: the old one goes back")
            << M::KeepsUploads << "file" << both << QByteArray("old")
            << QStringList{"File busy", "\"/envio.ts\" voltou ao seu nome",
                           "ficou no servidor como \"/.envio.ts.part\""};
        // The folder is not moved, and serverFiles skips it, so only the temporary shows.
        QTest::newRow("a folder bears the name: it stays where it is")
            << M::RenamesOntoFree << "folder" << QStringList{".envio.ts.part"} << QByteArray()
            << QStringList{"File exists", "ficou no servidor como \"/.envio.ts.part\""};
    }
    void uploadNeverDestroysTheOldFile()
    {
        QFETCH(ScriptedFtpServer::Mode, mode);
        QFETCH(QString, old);
        QFETCH(QStringList, left);
        QFETCH(QByteArray, envio);
        QFETCH(QStringList, message);
        ScriptedFtpServer scripted;
        scripted.start(mode);
        // old picks what holds the name first: a 3-byte file "old", a folder, or nothing.
        if (old == "file")
            writeFile(scripted.home() + "/envio.ts", "old");
        else if (old == "folder")
            QVERIFY(QDir(scripted.home()).mkdir("envio.ts"));
        writeFile(local_->filePath("envio.ts"), "new");
        FtpConnection c{{}};
        // The scripted server takes the user "x" with the password "y".
        c.open({scripted.address(), "x", "y"});
        try {
            c.store(local_->filePath("envio.ts"), "/", "envio.ts");
            QVERIFY2(message.isEmpty(), "a refused rename was reported as success");
        } catch (const FtpError& failure) {
            QVERIFY2(!message.isEmpty(), failure.what());
            for (const QString& part : message)
                QVERIFY2(QString::fromUtf8(failure.what()).contains(part), failure.what());
        }
        QCOMPARE(serverFiles(scripted.home()), left);
        // An empty envio means no file is expected, which readFile reports as "<missing>". A
        // folder under the name also reads as missing, and the isDir check below tells the two
        // apart.
        QCOMPARE(readFile(scripted.home() + "/envio.ts"), envio.isEmpty() ? "<missing>" : envio);
        QCOMPARE(QFileInfo(scripted.home() + "/envio.ts").isDir(), old == "folder");
        // Wherever the temporary stays, it must hold the complete new bytes.
        if (left.contains(".envio.ts.part"))
            QCOMPARE(readFile(scripted.home() + "/.envio.ts.part"), QByteArray("new"));
        // None of these refusals closes the connection.
        QVERIFY(c.isOpen());
    }

    // The temporary name fits the longest file name and a server that refuses hidden names
    // gets a visible one; a server that takes neither made nothing, and says so.
    void temporaryNameEveryServerTakes_data()
    {
        // server is "honest" or "nodot" for a ScriptedFtpServer, or "vsftpd" with an optional
        // suffix that picks extra config lines.
        QTest::addColumn<QString>("server"); // scripted mode, or vsftpd
        QTest::addColumn<QByteArray>("name");
        QTest::addColumn<bool>("sent");
        // 252 bytes, a two-byte character across where a cut would fall.
        const QByteArray longName = QByteArray(244, 'n') + "\xc3\xa7\xc3\xa3o.ts";
        QTest::newRow("long name, scripted") << "honest" << longName << true;
        QTest::newRow("long name, vsftpd") << "vsftpd" << longName << true;
        QTest::newRow("no dot files, scripted") << "nodot" << QByteArray("envio.ts") << true;
        QTest::newRow("no dot files, vsftpd deny_file")
            << "vsftpd nodot" << QByteArray("envio.ts") << true;
        QTest::newRow("long name, no dot files") << "nodot" << longName << true;
        QTest::newRow("no temporary name taken, vsftpd")
            << "vsftpd nopart" << QByteArray("envio.ts") << false;
    }
    void temporaryNameEveryServerTakes()
    {
        QFETCH(QString, server);
        QFETCH(QByteArray, name);
        QFETCH(bool, sent);
        ScriptedFtpServer scripted;
        VsftpdServer vsftpd;
        // The user and password are for the scripted server; the vsftpd rows replace the whole
        // account.
        FtpConnection::Account where{{}, "x", "y"};
        QString home;
        // The upload folder on the server: "/" for the scripted server, while the vsftpd fixture
        // supplies its own.
        QByteArray folder = "/";
        if (server.startsWith("vsftpd")) {
            QStringList config;
            if (server.endsWith("nodot"))
                config = QStringList{"deny_file={.*}", "hide_file={.*}"};
            else if (server.endsWith("nopart"))
                config = QStringList{"deny_file={*.part}"};
            vsftpd.start(config);
            where = {vsftpd.address(), QString::fromLatin1(VsftpdServer::kUser), "x"};
            home = vsftpd.path();
            folder = vsftpd.folder();
        } else {
            scripted.start(server == "nodot" ? ScriptedFtpServer::Mode::NoDotFiles
                                             : ScriptedFtpServer::Mode::Honest);
            where.server = scripted.address();
            home = scripted.home();
        }
        const QByteArray data = pattern(100000);
        writeFile(local_->filePath("envio.ts"), data);
        FtpConnection c{{}};
        c.open(where);
        try {
            c.store(local_->filePath("envio.ts"), folder, name);
            QVERIFY(sent);
            // The name is raw bytes, so the local path is joined from the home's encoded bytes and
            // those bytes, then turned back into a QString for QFile.
            QCOMPARE(readFile(QFile::decodeName(QFile::encodeName(home) + '/' + name)), data);
        } catch (const FtpError& failure) {
            QVERIFY2(!sent, failure.what());
            const QString text = QString::fromUtf8(failure.what());
            QVERIFY2(text.contains("Nenhum arquivo foi criado no servidor."), failure.what());
            QVERIFY2(!text.contains("temporário"), failure.what()); // none was made
        }
        // Exactly one file after a success, so no temporary is left, and none after a failure.
        QCOMPARE(serverFiles(home).size(), sent ? 1 : 0);
    }

    // A resume appends only where the server confirmed the restart by its data; otherwise
    // it fails saying why, and the local file stays as it was.
    void resumeOnlyWhereTheServerRestarted_data()
    {
        // server is "honest", "vsftpd", or "norest", a scripted server in IgnoresRest mode that
        // answers REST but sends the data from the start. localIsPrefix decides whether the local
        // bytes are the server file's first bytes or 'z' filler.
        QTest::addColumn<QString>("server");
        QTest::addColumn<int>("localBytes");
        QTest::addColumn<bool>("localIsPrefix");
        QTest::addColumn<bool>("resumed");
        QTest::newRow("restarted") << "honest" << 100000 << true << true;
        QTest::newRow("restarted, vsftpd") << "vsftpd" << 100000 << true << true;
        QTest::newRow("REST answered, data from the start") << "norest" << 100000 << true << false;
        QTest::newRow("local file is not the server's") << "honest" << 100000 << false << false;
        // With only 1000 local bytes the row expects success even though REST is ignored, and the
        // final file must still equal the server's 300000 bytes.
        QTest::newRow("local file shorter than the check, REST ignored")
            << "norest" << 1000 << true << true;
    }
    void resumeOnlyWhereTheServerRestarted()
    {
        QFETCH(QString, server);
        QFETCH(int, localBytes);
        QFETCH(bool, localIsPrefix);
        QFETCH(bool, resumed);
        const QByteArray data = pattern(300000);
        ScriptedFtpServer scripted;
        VsftpdServer vsftpd;
        FtpConnection::Account where{{}, "x", "y"};
        QByteArray folder = "/";
        if (server == "vsftpd") {
            vsftpd.start();
            where = {vsftpd.address(), QString::fromLatin1(VsftpdServer::kUser), "x"};
            folder = vsftpd.folder();
            writeFile(vsftpd.path("clip.mxf"), data);
        } else {
            scripted.start(server == "norest" ? ScriptedFtpServer::Mode::IgnoresRest
                                              : ScriptedFtpServer::Mode::Honest);
            where.server = scripted.address();
            writeFile(scripted.home() + "/clip.mxf", data);
        }
        const QString target = local_->filePath("clip.mxf");
        const QByteArray before =
            localIsPrefix ? data.left(localBytes) : QByteArray(localBytes, 'z');
        writeFile(target, before);
        FtpConnection c{{}};
        c.open(where);
        try {
            // The last argument is the size the server file is known to have, 300000.
            c.retrieve(folder, "clip.mxf", target, FtpGetMode::Resume, data.size());
            QVERIFY(resumed);
            QCOMPARE(readFile(target), data);
        } catch (const FtpError& failure) {
            QVERIFY2(!resumed, failure.what());
            // The message must give the byte where the resume was to start, 100000 in both failing
            // rows, and the local file must be left as it was.
            QVERIFY2(
                QString::fromUtf8(failure.what())
                    .contains(
                        QStringLiteral("não retomou a transferência do byte %1").arg(localBytes)),
                failure.what());
            QCOMPARE(readFile(target), before);
        }
        // A refused resume does not close the connection.
        QVERIFY(c.isOpen());
    }

    // SIZE, RETR and DELE act on the folder named, whatever folder the connection is in.
    void commandsNameTheirFolder()
    {
        QDir(server_->home()).mkpath("A");
        QDir(server_->home()).mkpath("B");
        writeFile(server_->path("A/mesmo.ts"), "from A");
        writeFile(server_->path("B/mesmo.ts"), "from B, longer");
        FtpConnection c{{}};
        c.open(account(*server_));
        // The connection stays in /B while each command names /A; 6 is the length of "from A".
        QCOMPARE(c.changeDir("/B"), QByteArray("/B"));
        QCOMPARE(c.size("/A", "mesmo.ts"), qint64(6));
        c.retrieve("/A", "mesmo.ts", local_->filePath("got.ts"), FtpGetMode::New, 6);
        QCOMPARE(readFile(local_->filePath("got.ts")), QByteArray("from A"));
        c.deleteFile("/A", "mesmo.ts");
        QVERIFY(!QFile::exists(server_->path("A/mesmo.ts")));
        // The file of the same name in B keeps its longer content.
        QCOMPARE(readFile(server_->path("B/mesmo.ts")), QByteArray("from B, longer"));
    }

    // A download whose server sends less than the size it gave, and says "226" all the same,
    // is a failure, and no part of it takes the local name.
    void shortDownloadFails_data()
    {
        QTest::addColumn<FtpGetMode>("mode");
        QTest::newRow("new") << FtpGetMode::New;
        QTest::newRow("overwrite") << FtpGetMode::Overwrite;
    }
    void shortDownloadFails()
    {
        QFETCH(FtpGetMode, mode);
        ScriptedFtpServer scripted;
        // Short mode refuses SIZE, and, as the expected message shows, sends only half of a file
        // while still answering success.
        scripted.start(ScriptedFtpServer::Mode::Short);
        writeFile(scripted.home() + "/meio.ts", pattern(4 * 1024 * 1024));
        const QString target = local_->filePath("meio.ts");
        if (mode == FtpGetMode::Overwrite)
            writeFile(target, "antes");
        bool complete = true;
        FtpConnection::Reports reports;
        reports.workEnd = [&](bool ok) { complete = ok; };
        FtpConnection c(reports);
        c.open({scripted.address(), "x", "y"});
        // With SIZE refused, the size comes from the listing, 4194304 bytes, and is passed to
        // retrieve as the expected size.
        QCOMPARE(c.size("/", "meio.ts"), qint64(-1)); // refused: the listing has it
        const QList<FtpEntry> listed = parseFtpListing(c.list(), QDateTime::currentDateTime());
        QCOMPARE(listed.size(), 1);
        try {
            c.retrieve("/", "meio.ts", target, mode, listed[0].size);
            QFAIL("half a file was taken for the whole");
        } catch (const FtpError& failure) {
            // A short but "successful" transfer counts as Failed, not ConnectionLost, and the
            // message gives the bytes received against the expected size, here exactly half.
            QCOMPARE(failure.cause(), FtpError::Cause::Failed);
            QVERIFY2(QString::fromUtf8(failure.what()).contains("2097152 de 4194304"),
                     failure.what());
        }
        QVERIFY(!complete);
        // New leaves no file and Overwrite keeps the old "antes" content. The next check counts
        // the local folder's files, hidden ones included.
        QCOMPARE(readFile(target), mode == FtpGetMode::New ? QByteArray("<missing>") : "antes");
        QCOMPARE(serverFiles(local_->path()).size(), mode == FtpGetMode::New ? 0 : 1);
        QVERIFY(c.isOpen());
    }

    // Names are the server's bytes: a Latin-1 folder is entered and read as it is, and a
    // name libcurl will not put in an address fails that command only.
    void namesKeepTheirBytes()
    {
        ScriptedFtpServer scripted;
        scripted.start(ScriptedFtpServer::Mode::Honest);
        // The folder name is Latin-1 bytes, not valid UTF-8, so it is created through
        // std::filesystem and writeRaw to keep those bytes on disk.
        const QByteArray latin1 = "Edi\xe7\xe3o";
        std::filesystem::create_directory(scripted.path(latin1).toStdString());
        writeRaw(scripted.path(latin1 + "/a.ts"), "latin");
        // A name containing a tab: it is listed, but fetching it is expected to fail.
        writeRaw(scripted.path("com\ttab.ts"), "tab");
        FtpConnection c{{}};
        c.open({scripted.address(), "x", "y"});
        const QList<FtpEntry> root = parseFtpListing(c.list(), QDateTime::currentDateTime());
        QCOMPARE(root.size(), 2);
        // name is a display form read from the bytes, while rawName keeps the server's bytes and
        // is what the commands below send.
        QCOMPARE(root[0].name, QStringLiteral("Edição"));
        QCOMPARE(root[0].rawName, latin1);
        // changeDir returns the new folder as raw bytes too.
        QCOMPARE(c.changeDir(root[0].rawName), "/" + latin1);
        const QList<FtpEntry> inside = parseFtpListing(c.list(), QDateTime::currentDateTime());
        QCOMPARE(inside.size(), 1);
        // currentDir gives back the raw path, which retrieve takes as the folder.
        c.retrieve(c.currentDir(), inside[0].rawName, local_->filePath("a.ts"), FtpGetMode::New,
                   inside[0].size);
        QCOMPARE(readFile(local_->filePath("a.ts")), QByteArray("latin"));

        // The tab name must fail as Failed, not as a lost connection, and the connection must
        // still work afterwards.
        try {
            c.retrieve("/", root[1].rawName, local_->filePath("tab.ts"), FtpGetMode::New, 3);
        } catch (const FtpError& failure) {
            QCOMPARE(failure.cause(), FtpError::Cause::Failed);
        }
        QVERIFY(c.isOpen());
        QCOMPARE(c.changeDir("/"), QByteArray("/"));
    }

    // A control character in a user, a password, a server address, a name or a folder
    // never reaches the server: the call is refused before anything is sent.
    void controlCharactersNeverSent_data() {
        QTest::addColumn<QString>("field");
        QTest::addColumn<QByteArray>("text");
        // The text after each control character is a whole second command that would delete
        // precioso.mp4 if it reached the server.
        const QByteArray delete_ = "DELE precioso.mp4";
        for (const char* field : {"server", "user", "password", "name", "folder"}) {
            QTest::addRow("%s, CR LF", field) << field << "abc\r\n" + delete_;
            QTest::addRow("%s, LF", field) << field << "abc\n" + delete_;
            // QByteArray("abc\0", 4) takes the given length, so the NUL is kept and delete_
            // follows it; a plain literal would stop at the NUL.
            QTest::addRow("%s, NUL", field) << field << QByteArray("abc\0", 4) + delete_;
        }
        // The TAB and ESC rows carry no command; they check that any control character is refused,
        // not only line ends and NUL.
        QTest::newRow("password, TAB") << "password" << QByteArray("a\tb");
        QTest::newRow("user, ESC") << "user" << QByteArray("a\x1b");
        QTest::newRow("name, ESC") << "name" << QByteArray("a\x1b");
    }
    void controlCharactersNeverSent() {
        QFETCH(QString, field);
        QFETCH(QByteArray, text);
        ScriptedFtpServer scripted;
        scripted.start(ScriptedFtpServer::Mode::Honest);
        writeFile(scripted.home() + "/precioso.mp4", "keep");
        // This local account hides the helper function account() within this test.
        FtpConnection::Account account{scripted.address(), "x", "y"};
        const QString typed = QString::fromUtf8(text);
        // The server, user and password rows spoil the account. The name and folder rows keep it
        // valid and put the text into the delete call instead.
        if (field == "server")
            account.server += typed;
        else if (field == "user")
            account.user = typed;
        else if (field == "password")
            account.password = typed;
        FtpConnection c{{}};
        try {
            c.open(account);
            // Reached only when open succeeded, which is allowed only for the name and folder
            // rows, whose account is valid.
            QVERIFY(field == "name" || field == "folder");
            if (field == "name")
                c.deleteFile("/", text);
            else
                c.deleteFile("/" + text, "precioso.mp4");
            QFAIL("a control character was sent");
        } catch (const FtpError& failure) {
            QCOMPARE(failure.cause(), FtpError::Cause::Failed);
            const QString why = QString::fromUtf8(failure.what());
            // The message must name what was bad: a name, a folder, or a control character in the
            // account.
            QVERIFY2(why.contains(field == "name"     ? "Nome inválido"
                                  : field == "folder" ? "Pasta inválida"
                                                      : "caractere de controle"),
                     failure.what());
        }
        // The file still holds "keep", so no DELE reached the server.
        QVERIFY(readFile(scripted.home() + "/precioso.mp4") == "keep");
        const QByteArray received = scripted.received();
        // An account is refused before the connection; a name or folder before its command.
        QCOMPARE(received.isEmpty(), field != "name" && field != "folder");
        QVERIFY2(!received.contains("DELE"), received.constData());
        // refusedAccount checks the account alone, and finds nothing to refuse exactly in the name
        // and folder rows.
        QVERIFY(FtpConnection::refusedAccount(account).isEmpty() ==
                (field == "name" || field == "folder"));
    }

    // A server that ended the session between commands (an idle time-out's "421", a kill):
    // the next command fails as a lost connection, in the server's words, and never logs
    // in again unasked.
    void serverEndsTheSession_data() {
        QTest::addColumn<bool>("killed");
        QTest::newRow("421 when idle") << false;
        QTest::newRow("server killed") << true;
    }
    void serverEndsTheSession() {
        QFETCH(bool, killed);
        ScriptedFtpServer scripted;
        // Idle mode ends the session with "421 Timeout." after kIdle_s idle seconds. The other row
        // uses Honest mode and a kill instead.
        scripted.start(killed ? ScriptedFtpServer::Mode::Honest : ScriptedFtpServer::Mode::Idle);
        writeFile(scripted.home() + "/a.ts", "abc");
        FtpConnection c{{}};
        c.open({scripted.address(), "x", "y"});
        QCOMPARE(c.size("/", "a.ts"), qint64(3));
        if (killed)
            scripted.kill();
        // Waits 200 ms after a kill, or one second past the idle limit, so the session is over
        // before the next command.
        QTest::qWait(killed ? 200 : ScriptedFtpServer::kIdle_s * 1000 + 1000);
        try {
            c.size("/", "a.ts");
            QFAIL("a closed session answered");
        } catch (const FtpError& failure) {
            QCOMPARE(failure.cause(), FtpError::Cause::ConnectionLost);
            if (!killed)
                QVERIFY2(QString::fromUtf8(failure.what()).contains("421 Timeout."),
                         failure.what());
        }
        QVERIFY(!c.isOpen());
        // USER was sent once, so the failed command did not log in again.
        QCOMPARE(scripted.received().count("USER "), 1);
    }

    // A listing that never ends stops at its bound, in bytes or in lines, with a clear
    // message.
    void listingIsBounded_data()
    {
        QTest::addColumn<ScriptedFtpServer::Mode>("mode");
        QTest::addColumn<QString>("bound");
        // Flood sends long listing lines and FloodShort short ones. The message must name the
        // bound that was hit: the byte limit for the first, the entry count for the second.
        QTest::newRow("long lines") << ScriptedFtpServer::Mode::Flood << "64 MiB";
        QTest::newRow("short lines") << ScriptedFtpServer::Mode::FloodShort << "200000 entradas";
    }
    void listingIsBounded()
    {
        QFETCH(ScriptedFtpServer::Mode, mode);
        QFETCH(QString, bound);
        ScriptedFtpServer scripted;
        scripted.start(mode);
        FtpConnection c{{}};
        c.open({scripted.address(), "x", "y"});
        try {
            c.list();
            QFAIL("an endless listing was taken in");
        } catch (const FtpError& failure) {
            QCOMPARE(failure.cause(), FtpError::Cause::Failed);
            QVERIFY2(QString::fromUtf8(failure.what()).contains(bound), failure.what());
        }
    }

    // A server that stops answering: a command gives up after the response time-out, and
    // the client's owner going away never waits more than two seconds on it.
    void silentServer()
    {
        ScriptedFtpServer scripted;
        scripted.start(ScriptedFtpServer::Mode::Silent);
        const FtpConnection::Account silent{scripted.address(), "x", "y"};
        {
            // connectTo and list on the threaded client return at once, and the reply comes
            // through the callback.
            auto client = std::make_unique<FtpClient>();
            bool opened = false;
            client->connectTo(silent, [&](const FtpReply& r) { opened = r.ok; });
            // Queued behind the login, so it runs once the connection opens and then waits on the
            // silent server.
            client->list();
            // QTRY_VERIFY keeps processing events until the login reply has arrived.
            QTRY_VERIFY(opened);
            QTest::qWait(300); // the listing waits on the server now
            QElapsedTimer closing;
            closing.start();
            // Destroying the client while a command waits on the server must finish within
            // kCloseWait_ms.
            client.reset();
            QVERIFY2(closing.elapsed() <= FtpClient::kCloseWait_ms,
                     qPrintable(QString::number(closing.elapsed())));
        }
        FtpConnection c{{}};
        // The silent server still lets open succeed; only the listing gets no answer.
        c.open(silent);
        QElapsedTimer waited;
        waited.start();
        QVERIFY_THROWS_EXCEPTION(FtpError, c.list());
        const qint64 timeout_ms = FtpConnection::kResponseTimeout_s * 1000;
        // The failure must come close to kResponseTimeout_s: no more than 1 s early and less than
        // 5 s late.
        QVERIFY2(waited.elapsed() >= timeout_ms - 1000 && waited.elapsed() < timeout_ms + 5000,
                 qPrintable(QString::number(waited.elapsed())));
    }

    // The threaded client: replies and reports arrive on the GUI thread, in order; an abort
    // stops a running transfer and what was queued behind it.
    void clientRunsOffTheGuiThread()
    {
        // Started with 1024 * 1024 as in the other tests that cut a transfer. The 16 MiB file
        // keeps the download running until abort is called.
        server_ = std::make_unique<FtpServer>();
        server_->start(1024 * 1024);
        writeFile(server_->path("big.mxf"), pattern(16 * 1024 * 1024));
        FtpClient client;
        QSignalSpy connected(&client, &FtpClient::Connected);
        QSignalSpy disconnected(&client, &FtpClient::Disconnected);
        QSignalSpy ends(&client, &FtpClient::WorkEnd);
        QStringList order;
        // "connect 1 1" means both r.ok and client.connected() are already true when the callback
        // runs.
        client.connectTo(account(*server_), [&](const FtpReply& r) {
            order << QStringLiteral("connect %1 %2").arg(r.ok).arg(client.connected());
        });
        client.changeDir("/", [&](const FtpReply& r) { order << "cwd " + QString::fromUtf8(r.folder); });
        QElapsedTimer clock;
        clock.start();
        FtpReply got;
        bool gotDone = false;
        client.get("/", "big.mxf", local_->filePath("big.mxf"), FtpGetMode::New, -1,
                   [&](const FtpReply& r) { got = r, gotDone = true; });
        bool listed = false;
        client.list([&](const FtpReply& r) { listed = r.ok; });
        // Queuing all four calls must take under 100 ms.
        QVERIFY(clock.elapsed() < 100); // nothing above waited on the network
        QTRY_COMPARE(order, (QStringList{"connect 1 1", "cwd /"}));
        QCOMPARE(connected.size(), 1);
        // Created only now, so it sees the Work signals from the download onward.
        QSignalSpy work(&client, &FtpClient::Work);
        QTRY_VERIFY(!work.isEmpty());
        // abort stops the running download and drops the queued list. quit then ends the session,
        // which gives one Disconnected.
        client.abort();
        client.quit();
        QTRY_VERIFY(gotDone);
        QVERIFY(!got.ok);
        QCOMPARE(got.cause, FtpError::Cause::Aborted);
        QTRY_COMPARE(disconnected.size(), 1);
        // The list callback either never ran or ran with ok false.
        QVERIFY(!listed);
        QVERIFY(!client.connected());
        QCOMPARE(ends.size(), 2); // the download's end, and the aborted listing's
        // ends[0][0] is the first WorkEnd's argument, false for the cut download.
        QVERIFY(!ends[0][0].toBool());
        // The cut New download leaves no local file, and pending() of 0 shows nothing is still
        // queued.
        QVERIFY(!QFile::exists(local_->filePath("big.mxf")));
        QCOMPARE(client.pending(), 0);
    }

private:
    // The server for the current test, made by init and replaced by tests that need another setup.
    std::unique_ptr<FtpServer> server_;
    // The local temporary folder for downloads and upload sources, removed with its content when
    // cleanup resets it.
    std::unique_ptr<QTemporaryDir> local_;
};

// Builds main around a QCoreApplication without a GUI, giving the event loop that the signal spies
// and QTRY waits need.
QTEST_GUILESS_MAIN(TestFtpClient)
#include "tst_ftpclient.moc"
