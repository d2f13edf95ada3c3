#include "connection.h"

#include "dataset.h"

#include <QCollator>
#include <QFileInfo>
#include <QLocale>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QUrl>

#include <sqlite3.h>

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

sqlite3* handleOf(const QSqlDatabase& db)
{
    const QVariant handle = db.driver() ? db.driver()->handle() : QVariant();
    if (!handle.isValid() || qstrcmp(handle.typeName(), "sqlite3*") != 0)
        return nullptr;
    return *static_cast<sqlite3* const*>(handle.constData());
}

int compareNames(void* collator, int bytes1, const void* text1, int bytes2, const void* text2)
{
    const QStringView a(static_cast<const char16_t*>(text1), bytes1 / 2);
    const QStringView b(static_cast<const char16_t*>(text2), bytes2 / 2);
    const int order = static_cast<QCollator*>(collator)->compare(a, b);
    // Equal to the collator (case or accents only) still needs one order.
    return order != 0 ? order : a.compare(b);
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

const QString& Connection::nameCollation()
{
    static const QString name = QStringLiteral("nome");
    return name;
}

const QStringList& Connection::catalogueTables()
{
    static const QStringList tables{QStringLiteral("clips"), QStringLiteral("tipos"),
                                    QStringLiteral("clientes"), QStringLiteral("usuarios"),
                                    QStringLiteral("log")};
    return tables;
}

std::unique_ptr<QCollator> Connection::nameCollator()
{
    auto collator = std::make_unique<QCollator>(QLocale(QLocale::Portuguese, QLocale::Brazil));
    collator->setCaseSensitivity(Qt::CaseInsensitive);
    return collator;
}

bool Connection::addNameCollation(sqlite3* db, QCollator* collator)
{
    return db && sqlite3_create_collation_v2(db, qPrintable(nameCollation()), SQLITE_UTF16,
                                             collator, compareNames, nullptr) == SQLITE_OK;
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
        if (error.isEmpty()) {
            if (!collator_)
                collator_ = nameCollator();
            if (!addNameCollation(handleOf(db), collator_.get()))
                error = QStringLiteral("Cannot prepare the catalogue %1: no SQLite handle").arg(path);
        }
        if (!error.isEmpty())
            db.close();
    }
    if (!error.isEmpty()) {
        QSqlDatabase::removeDatabase(connectionName_);
        throw DatabaseError(error.toStdString());
    }
    connected_ = true;
    if (afterConnect) {
        try {
            afterConnect(*this);
        } catch (...) {
            close();
            throw;
        }
    }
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

sqlite3* Connection::handle() const
{
    sqlite3* handle = handleOf(database());
    if (!handle)
        throw DatabaseError("The catalogue has no SQLite handle");
    return handle;
}

QSqlDatabase Connection::database() const
{
    if (!connected_)
        throw DatabaseError("The catalogue is not connected");
    return QSqlDatabase::database(connectionName_, false);
}

} // namespace zj8
