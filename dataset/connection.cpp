#include "connection.h"

#include "dataset.h"

#include <QFileInfo>
#include <QSqlError>
#include <QSqlQuery>
#include <QUrl>

namespace zj8 {

namespace {

// Reads before anything is written: a file that is no SQLite database fails here, and a
// catalogue lacking a table is refused untouched. Returns the failure, or nothing.
QString verifyAndPrepare(QSqlDatabase& db, const QString& path)
{
    if (!db.open())
        return QStringLiteral("Cannot open the catalogue %1: %2").arg(path, db.lastError().text());
    QSqlQuery query(db);
    if (!query.exec(QStringLiteral("select name from sqlite_master where type='table'")))
        return QStringLiteral("Not a catalogue: %1: %2").arg(path, query.lastError().text());
    QStringList found;
    while (query.next())
        found << query.value(0).toString().toLower();
    for (const QString& table : Connection::catalogueTables()) {
        if (!found.contains(table))
            return QStringLiteral("The catalogue %1 has no table %2").arg(path, table);
    }
    if (!query.exec(QStringLiteral("pragma journal_mode=wal")) ||
        !query.exec(QStringLiteral("pragma synchronous=full")))
        return QStringLiteral("Cannot prepare the catalogue %1: %2").arg(path, query.lastError().text());
    return {};
}

} // namespace

Connection::Connection(const QString& name, QObject* parent)
    : QObject(parent),
      connectionName_(QStringLiteral("zj8-%1-%2").arg(name).arg(reinterpret_cast<quintptr>(this), 0, 16))
{
    setObjectName(name);
}

Connection::~Connection()
{
    close();
}

const QStringList& Connection::catalogueTables()
{
    static const QStringList tables{QStringLiteral("clips"), QStringLiteral("tipos"),
                                    QStringLiteral("clientes"), QStringLiteral("usuarios"),
                                    QStringLiteral("log")};
    return tables;
}

void Connection::setParams(const QStringList& params)
{
    close();
    params_ = params;
}

QString Connection::param(const QString& name) const
{
    const QString prefix = name + QLatin1Char('=');
    for (const QString& line : params_) {
        if (line.startsWith(prefix, Qt::CaseInsensitive))
            return line.mid(prefix.size());
    }
    return {};
}

void Connection::open()
{
    if (connected_)
        return;
    const QString driver = param(QStringLiteral("DriverID"));
    if (driver.compare(QLatin1String("SQLite"), Qt::CaseInsensitive) != 0 &&
        driver.compare(QLatin1String("MSAcc"), Qt::CaseInsensitive) != 0)
        throw DatabaseError("Unknown catalogue driver: " + driver.toStdString());
    const QString path = param(QStringLiteral("Database"));
    const QFileInfo info(path);
    if (path.isEmpty() || !info.isFile())
        throw DatabaseError("Catalogue file not found: " + path.toStdString());

    // mode=rw opens for writing but never creates: a file that vanished meanwhile
    // stays absent.
    QUrl url = QUrl::fromLocalFile(info.absoluteFilePath());
    url.setQuery(QStringLiteral("mode=rw"));
    QString error;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connectionName_);
        db.setDatabaseName(url.toString(QUrl::FullyEncoded));
        db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_URI;QSQLITE_BUSY_TIMEOUT=5000"));
        error = verifyAndPrepare(db, path);
        if (!error.isEmpty())
            db.close();
    }
    if (!error.isEmpty()) {
        QSqlDatabase::removeDatabase(connectionName_);
        throw DatabaseError(error.toStdString());
    }
    connected_ = true;
}

void Connection::close()
{
    if (!connected_)
        return;
    for (Dataset* dataset : std::as_const(datasets_))
        dataset->close();
    {
        QSqlDatabase db = QSqlDatabase::database(connectionName_, false);
        db.close();
    }
    QSqlDatabase::removeDatabase(connectionName_);
    connected_ = false;
}

QSqlDatabase Connection::database() const
{
    if (!connected_)
        throw DatabaseError("The catalogue is not connected");
    return QSqlDatabase::database(connectionName_, false);
}

} // namespace zj8
