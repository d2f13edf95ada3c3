/*
 * Tests Connection and createCatalogue against real SQLite files. The checks cover which driver
 * words and paths open, WAL with full sync on open, and broken or foreign files refused without a
 * byte or new file changing. They also cover read-only opens when the file, its folder or its
 * shared memory cannot be written, hot-journal rollback, datasets closed with their connection,
 * and the catalogue tool's exit codes. init and cleanup give every test function and data row a
 * fresh temporary folder. Files are prepared through a separate connection named "raw", so
 * arranging a test never goes through the layer under test.
 */
#include "catalogue/catalogueschema.h"
#include "dataset/connection.h"
#include "dataset/dataset.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QScopeGuard>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QtTest>

#include <optional>

#include <unistd.h>

using namespace zj8;

namespace {

// A missing or unreadable file yields an empty array, so a file that never existed compares equal
// before and after.
QByteArray digest(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256);
}

// Runs SQL on a catalogue outside the layer under test.
void runSql(const QString& path, const QString& sql)
{
    {
        // As in the fixture, the handle goes out of scope before the "raw" connection is removed.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("raw"));
        db.setDatabaseName(path);
        QVERIFY(db.open());
        QSqlQuery query(db);
        QVERIFY2(query.exec(sql), qPrintable(sql));
    }
    QSqlDatabase::removeDatabase(QStringLiteral("raw"));
}

QString pragma(Connection& connection, const QString& name)
{
    QSqlQuery query(connection.database());
    if (!query.exec(QStringLiteral("pragma ") + name) || !query.next())
        return {};
    return query.value(0).toString();
}

} // namespace

class TestConnection : public QObject {
    Q_OBJECT

private slots:
    void init()
    {
        dir_.emplace();
        QVERIFY(dir_->isValid());
    }
    void cleanup() { dir_.reset(); }

    void opensCatalogueInWalWithFullSync_data()
    {
        QTest::addColumn<QString>("driver");
        QTest::addColumn<QString>("name");
        // The "MSAcc" row checks that this driver word is accepted like "DriverID=SQLite". The
        // last row checks that a path with blanks, accents, "#" and "?" is opened as a plain file
        // name.
        QTest::newRow("SQLite") << "DriverID=SQLite" << "orvane.mdb";
        QTest::newRow("the catalogue's old driver word") << "DriverID=MSAcc" << "orvane.mdb";
        QTest::newRow("blanks, accents, # and ? in the path") << "DriverID=SQLite" << "pasta ç #1?x=2.mdb";
    }
    void opensCatalogueInWalWithFullSync()
    {
        QFETCH(QString, driver);
        QFETCH(QString, name);
        const QString path = dir_->filePath(name);
        createCatalogue(path);
        Connection connection(QStringLiteral("FDConnection1"));
        connection.setParams({QStringLiteral("Database=") + path, driver});
        connection.open();
        QVERIFY(connection.connected());
        QCOMPARE(pragma(connection, QStringLiteral("journal_mode")), QStringLiteral("wal"));
        // In SQLite, synchronous 2 means FULL.
        QCOMPARE(pragma(connection, QStringLiteral("synchronous")), QStringLiteral("2"));
    }

    void unknownDriverIsRefused()
    {
        const QString path = dir_->filePath(QStringLiteral("orvane.mdb"));
        createCatalogue(path);
        Connection connection(QStringLiteral("c"));
        connection.setParams({QStringLiteral("Database=") + path, QStringLiteral("DriverID=Ora")});
        // An unrecognised driver word throws, and the connection is left closed.
        QVERIFY_THROWS_EXCEPTION(DatabaseError, connection.open());
        QVERIFY(!connection.connected());
    }

    // A bad catalogue fails to open and stays byte for byte as it was, with no
    // journal files beside it.
    void badCatalogueIsRefusedUntouched_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("missing") << "missing";
        QTest::newRow("text file") << "text";
        QTest::newRow("empty file") << "empty";
        QTest::newRow("no usuarios table") << "usuarios";
        QTest::newRow("no log table") << "log";
        QTest::newRow("a folder") << "folder";
        QTest::newRow("another schema") << "other";
        QTest::newRow("the table names, other columns") << "columns";
        QTest::newRow("clips without FORMATO") << "formato";
    }
    void badCatalogueIsRefusedUntouched()
    {
        QFETCH(QString, kind);
        const QString path = dir_->filePath(QStringLiteral("orvane.mdb"));
        if (kind == QLatin1String("text")) {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            // The explicit length keeps the embedded NUL byte. Repeated 200 times, the file is
            // 6800 bytes that do not begin with SQLite's header.
            file.write(QByteArray("Standard Jet DB\0 not sqlite at all", 34).repeated(200));
        } else if (kind == QLatin1String("empty")) {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
        } else if (kind == QLatin1String("usuarios") || kind == QLatin1String("log")) {
            createCatalogue(path);
            runSql(path, QStringLiteral("drop table ") + kind);
            // Returning to a rollback journal leaves no -wal or -shm files beside the catalogue.
            // The listing and digest taken below are therefore of a settled file.
            runSql(path, QStringLiteral("pragma journal_mode=delete"));
        } else if (kind == QLatin1String("folder")) {
            // A directory stands where the catalogue file should be.
            QVERIFY(QDir(dir_->path()).mkdir(QStringLiteral("orvane.mdb")));
        } else if (kind == QLatin1String("other")) {
            // runSql's open creates a new SQLite file that holds only this unrelated table.
            runSql(path, QStringLiteral("create table notes (id integer, text varchar(20))"));
        } else if (kind == QLatin1String("columns")) {
            // Every expected table name is present with the wrong columns, so refusal must come
            // from more than a check of the names.
            for (const QString& table : Connection::catalogueTables())
                runSql(path, QStringLiteral("create table %1 (id integer, dado text)").arg(table));
        } else if (kind == QLatin1String("formato")) {
            createCatalogue(path);
            runSql(path, QStringLiteral("alter table clips drop column FORMATO"));
            runSql(path, QStringLiteral("pragma journal_mode=delete"));
        }
        // Snapshot taken before the open. For "missing" the listing and the digest are both empty,
        // and they must stay that way.
        const QStringList before = QDir(dir_->path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries);
        const QByteArray sum = digest(path);

        Connection connection(QStringLiteral("c"));
        connection.setParams({QStringLiteral("Database=") + path, QStringLiteral("DriverID=SQLite")});
        QVERIFY_THROWS_EXCEPTION(DatabaseError, connection.open());
        QVERIFY(!connection.connected());
        QCOMPARE(digest(path), sum);
        QCOMPARE(QDir(dir_->path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries), before);
        // After a failed open, asking for the database throws too.
        QVERIFY_THROWS_EXCEPTION(DatabaseError, connection.database());
    }

    // A write-protected catalogue opens for reading and says so; nothing is written into
    // it. Root writes any file: ctest runs this again as an unprivileged user.
    void writeProtectedCatalogueOpensReadOnly()
    {
        if (::geteuid() == 0)
            QSKIP("root may write a write-protected file");
        const QString path = dir_->filePath(QStringLiteral("orvane.mdb"));
        createCatalogue(path);
        runSql(path, QStringLiteral("pragma journal_mode=delete"));
        // The rollback journal mode set above means reading needs no side files, and clearing
        // every write bit makes the file read-only for this user.
        QVERIFY(QFile::setPermissions(path, QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther));
        const QByteArray sum = digest(path);

        Connection connection(QStringLiteral("c"));
        connection.setParams({QStringLiteral("Database=") + path, QStringLiteral("DriverID=SQLite")});
        connection.open();
        QVERIFY(connection.connected());
        QVERIFY(connection.readOnly());
        QSqlQuery insert(connection.database());
        // The write is rejected by SQLite with an error whose text contains "readonly".
        QVERIFY(!insert.exec(QStringLiteral("insert into clientes (CLIENTE) values ('x')")));
        QVERIFY2(insert.lastError().text().contains(QStringLiteral("readonly")),
                 qPrintable(insert.lastError().text()));
        connection.close();
        // Closing clears the read-only flag.
        QVERIFY(!connection.readOnly());
        QCOMPARE(digest(path), sum);
    }

    // A writer killed mid-transaction leaves a hot journal in a rollback-journal catalogue:
    // the catalogue opens, SQLite rolls the transaction back, the committed rows are there.
    void hotJournalIsRolledBack() {
        const QString path = dir_->filePath(QStringLiteral("orvane.mdb"));
        createCatalogue(path);
        runSql(path, QStringLiteral("pragma journal_mode=delete"));
        runSql(path, QStringLiteral("insert into clientes (CLIENTE) values ('GUARDADO')"));
        // A cache of a few pages sends the transaction's pages into the file before commit.
        QProcess writer;
        writer.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        // The transaction runs in another process so that it can be killed without any rollback.
        // isolation_level=None leaves "begin" in charge of the transaction. The 3000 rows of about
        // 210 characters overflow the two-page cache into the file. The script prints "ready"
        // while it still holds the open transaction, then sleeps so that the kill lands
        // mid-transaction.
        writer.start(QStringLiteral("/usr/bin/python3"),
                     {QStringLiteral("-c"),
                      QStringLiteral("import sqlite3, sys, time\n"
                                     "db = sqlite3.connect(sys.argv[1], isolation_level=None)\n"
                                     "db.execute('pragma cache_size=2')\n"
                                     "db.execute('begin')\n"
                                     "for i in range(3000):\n"
                                     "    db.execute(\"insert into clientes (CLIENTE) values "
                                     "(?)\", ('PERDIDO %d ' % i + 'x' * 200,))\n"
                                     "print('ready', flush=True)\n"
                                     "time.sleep(120)\n"),
                      path});
        QVERIFY(writer.waitForStarted());
        QByteArray said;
        // Output is gathered until "ready" appears, or until 60 s pass without new output.
        while (!said.contains("ready") && writer.waitForReadyRead(60000))
            said += writer.readAllStandardOutput();
        QVERIFY(said.contains("ready"));
        // kill sends SIGKILL on Unix, so SQLite gets no chance to clean up. A non-empty -journal
        // file confirms that a hot journal was left behind.
        writer.kill();
        QVERIFY(writer.waitForFinished());
        QVERIFY(QFileInfo(path + QStringLiteral("-journal")).size() > 0);

        Connection connection(QStringLiteral("c"));
        connection.setParams(
            {QStringLiteral("Database=") + path, QStringLiteral("DriverID=SQLite")});
        connection.open();
        // The catalogue opens writable despite the hot journal.
        QVERIFY(!connection.readOnly());
        QCOMPARE(pragma(connection, QStringLiteral("integrity_check")), QStringLiteral("ok"));
        QSqlQuery query(connection.database());
        QVERIFY(query.exec(QStringLiteral("select group_concat(CLIENTE) from clientes")));
        QVERIFY(query.next());
        // Only the row committed before the writer started remains, and none of the "PERDIDO"
        // rows.
        QCOMPARE(query.value(0).toString(), QStringLiteral("GUARDADO"));
        // The catalogue accepts writes once the rollback has run.
        QVERIFY(query.exec(QStringLiteral("insert into clientes (CLIENTE) values ('NOVO')")));
    }

    // A catalogue this user cannot write, though the file itself may be writable: the folder
    // is write-protected, or another user left a shared-memory file it cannot write. It opens
    // for reading and says so; ctest runs this as an unprivileged user.
    void unwritableCatalogueOpensReadOnly_data() {
        QTest::addColumn<QString>("journal");
        QTest::addColumn<bool>("fileWritable");
        QTest::addColumn<QString>("protect"); // "folder" or "shm"
        QTest::newRow("rollback journal, folder protected") << "delete" << true << "folder";
        QTest::newRow("rollback journal, folder and file protected")
            << "delete" << false << "folder";
        QTest::newRow("WAL, folder protected") << "wal" << true << "folder";
        QTest::newRow("WAL, folder and file protected") << "wal" << false << "folder";
        QTest::newRow("WAL, shared memory of another user") << "wal" << true << "shm";
    }
    void unwritableCatalogueOpensReadOnly() {
        if (::geteuid() == 0)
            QSKIP("root may write a write-protected file");
        QFETCH(QString, journal);
        QFETCH(bool, fileWritable);
        QFETCH(QString, protect);
        const QString folder = dir_->filePath(QStringLiteral("pasta"));
        QVERIFY(QDir().mkpath(folder));
        const QString path = folder + QStringLiteral("/orvane.mdb");
        createCatalogue(path);
        // Each row sets its journal mode and commits one row, to be read back through the
        // read-only connection.
        runSql(path, QStringLiteral("pragma journal_mode=") + journal);
        runSql(path, QStringLiteral("insert into clientes (CLIENTE) values ('GUARDADO')"));
        if (!fileWritable)
            QVERIFY(QFile::setPermissions(path,
                                          QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther));
        // Another station keeps the catalogue open while its shared memory is protected.
        std::optional<QSqlDatabase> other;
        // The guard restores the folder's write permission so the temporary folder can be deleted,
        // and closes the other connection, even when a QVERIFY returns early. Being declared after
        // other, it is destroyed first, while other still exists.
        const auto unprotect = qScopeGuard([&] {
            QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
            if (other) {
                other->close();
                other.reset();
                QSqlDatabase::removeDatabase(QStringLiteral("other"));
            }
        });
        if (protect == QLatin1String("shm")) {
            other = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("other"));
            other->setDatabaseName(path);
            QVERIFY(other->open());
            QSqlQuery read(*other);
            // The read in WAL mode creates the -shm file. finish() releases the statement, while
            // the connection stays open and keeps the -shm file in place.
            QVERIFY(read.exec(QStringLiteral("select count(*) from clips")));
            read.finish();
            QVERIFY(QFile::exists(path + QStringLiteral("-shm")));
            // Making -shm read-only reproduces a shared-memory file that this user cannot write.
            QVERIFY(QFile::setPermissions(path + QStringLiteral("-shm"),
                                          QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther));
        } else {
            // Without write permission on the folder, no journal, -wal or -shm file can be created
            // beside the catalogue.
            QVERIFY(QFile::setPermissions(folder, QFile::ReadOwner | QFile::ExeOwner));
        }
        const QByteArray sum = digest(path);

        Connection connection(QStringLiteral("c"));
        connection.setParams(
            {QStringLiteral("Database=") + path, QStringLiteral("DriverID=SQLite")});
        connection.open();
        QVERIFY(connection.readOnly());
        QSqlQuery query(connection.database());
        QVERIFY(query.exec(QStringLiteral("select CLIENTE from clientes")));
        QVERIFY(query.next());
        QCOMPARE(query.value(0).toString(), QStringLiteral("GUARDADO"));
        // A Dataset on the same connection reads the row as well, not only a bare query.
        Dataset clips(connection, QStringLiteral("q"));
        clips.sql() = {QStringLiteral("select * from clientes")};
        clips.open();
        QCOMPARE(clips.recordCount(), 1);
        // The same insert that works on a writable catalogue fails here.
        QVERIFY(!query.exec(QStringLiteral("insert into clientes (CLIENTE) values ('x')")));
        connection.close();
        // The catalogue is unchanged after the read-only session.
        QCOMPARE(digest(path), sum);
    }

    void closingClosesItsDatasetsAndNewParamsClose()
    {
        const QString path = dir_->filePath(QStringLiteral("orvane.mdb"));
        createCatalogue(path);
        Connection connection(QStringLiteral("c"));
        Dataset clients(connection, QStringLiteral("q"));
        clients.sql() = {QStringLiteral("select * from clientes")};
        connection.setParams({QStringLiteral("Database=") + path, QStringLiteral("DriverID=SQLite")});
        connection.open();
        clients.open();
        // setParams on an open connection, even with the same values, closes it together with its
        // datasets. Reopening the dataset then throws because the connection is not open.
        connection.setParams({QStringLiteral("Database=") + path, QStringLiteral("DriverID=SQLite")});
        QVERIFY(!connection.connected());
        QVERIFY(!clients.isActive());
        QVERIFY_THROWS_EXCEPTION(DatabaseError, clients.open());
    }

    void createRefusesAnExistingFile()
    {
        const QString path = dir_->filePath(QStringLiteral("orvane.mdb"));
        {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("precious");
        }
        // createCatalogue throws on an existing file and leaves its bytes exactly as written.
        QVERIFY_THROWS_EXCEPTION(DatabaseError, createCatalogue(path));
        QCOMPARE(digest(path), QCryptographicHash::hash("precious", QCryptographicHash::Sha256));
    }

    void toolCreatesACatalogueOnce()
    {
        // The tool's path comes from the build as ZJ8_CATALOGUE_TOOL. It exits with 0 after
        // creating a catalogue, with 1 when the file already exists (leaving it untouched), and
        // with 2 when given no argument.
        const QString tool = QStringLiteral(ZJ8_CATALOGUE_TOOL);
        const QString path = dir_->filePath(QStringLiteral("novo.mdb"));
        QCOMPARE(QProcess::execute(tool, {path}), 0);
        Connection connection(QStringLiteral("c"));
        connection.setParams({QStringLiteral("Database=") + path, QStringLiteral("DriverID=SQLite")});
        connection.open();
        QSqlQuery query(connection.database());
        QVERIFY(query.exec(QStringLiteral("select count(*) from clips")));
        // The connection is closed before the digest, so this process holds the file open neither
        // while it is hashed nor while the tool runs a second time.
        connection.close();

        const QByteArray sum = digest(path);
        QCOMPARE(QProcess::execute(tool, {path}), 1);
        QCOMPARE(digest(path), sum);
        QCOMPARE(QProcess::execute(tool, {}), 2);
    }

private:
    std::optional<QTemporaryDir> dir_;
};

// Runs the tests under a QCoreApplication, with no GUI.
QTEST_GUILESS_MAIN(TestConnection)
#include "tst_connection.moc"
