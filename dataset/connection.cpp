#include "connection.h"

#include "dataset.h"

#include <QCollator>
#include <QFileInfo>
#include <QHash>
#include <QLocale>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QUrl>

#include <sqlite3.h>

namespace zj8 {

namespace {

// Only reads: a file that is no SQLite database, or whose tables lack a column the station
// uses, is refused before anything is written into it. Returns the refusal, or nothing.
QString verifyCatalogue(QSqlDatabase& db, const QString& path)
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
        if (!query.exec(QStringLiteral("select name from pragma_table_info('%1')").arg(table)))
            return QStringLiteral("Not a catalogue: %1: %2").arg(path, query.lastError().text());
        QStringList columns;
        while (query.next())
            columns << query.value(0).toString().toUpper();
        for (const QString& column : Connection::catalogueColumns(table)) {
            if (!columns.contains(column))
                return QStringLiteral("The catalogue %1 has no column %2.%3")
                    .arg(path, table, column);
        }
    }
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

QStringList Connection::catalogueColumns(const QString& table)
{
    static const QHash<QString, QStringList> columns{
        {QStringLiteral("clips"),
         {"ID", "CODIGO", "TIPO", "TITULO", "CUE_IN", "CUE_OUT", "ARQUIVO", "CLIENTE", "INFO",
          "GRAFICO", "DETALHE", "FORMATO"}},
        {QStringLiteral("tipos"), {"ID", "TIPO", "DIRETORIO", "FONT_COLOR", "FONT_BACK_COLOR"}},
        {QStringLiteral("clientes"), {"ID", "CLIENTE"}},
        {QStringLiteral("usuarios"), {"ID", "NOME", "USUARIO", "SENHA", "NIVEL"}},
        {QStringLiteral("log"),
         {"ID", "PROGRAMA", "TITULO", "DURACAO", "EXIBIDO", "HORARIO", "CLIENTE", "USUARIO"}},
    };
    return columns.value(table);
}

QString Connection::refusal(const QString& path)
{
    const QFileInfo info(path);
    if (path.isEmpty() || !info.isFile())
        return QStringLiteral("Catalogue file not found: %1").arg(path);
    // mode=ro: the check can neither create the file nor write into it.
    QUrl url = QUrl::fromLocalFile(info.absoluteFilePath());
    url.setQuery(QStringLiteral("mode=ro"));
    const QString name = QStringLiteral("zj8-check-%1").arg(quintptr(&info), 0, 16);
    QString refused;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(url.toString(QUrl::FullyEncoded));
        db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_URI;QSQLITE_OPEN_READONLY;"
                                            "QSQLITE_BUSY_TIMEOUT=5000"));
        refused = verifyCatalogue(db, path);
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
    return refused;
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
    if (const QString refused = refusal(path); !refused.isEmpty())
        throw DatabaseError(refused.toStdString());
    const QFileInfo info(path);

    // mode=rw opens for writing but never creates: a file that vanished meanwhile
    // stays absent.
    QUrl url = QUrl::fromLocalFile(info.absoluteFilePath());
    url.setQuery(QStringLiteral("mode=rw"));
    QString error;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connectionName_);
        db.setDatabaseName(url.toString(QUrl::FullyEncoded));
        db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_URI;QSQLITE_BUSY_TIMEOUT=5000"));
        if (!db.open())
            error = QStringLiteral("Cannot open the catalogue %1: %2")
                        .arg(path, db.lastError().text());
        sqlite3* handle = error.isEmpty() ? handleOf(db) : nullptr;
        readOnly_ = handle && sqlite3_db_readonly(handle, "main") == 1;
        // A catalogue that can only be read keeps the journal it has.
        if (error.isEmpty() && !readOnly_) {
            QSqlQuery query(db);
            if (!query.exec(QStringLiteral("pragma journal_mode=wal")) ||
                !query.exec(QStringLiteral("pragma synchronous=full")))
                error = QStringLiteral("Cannot prepare the catalogue %1: %2")
                            .arg(path, query.lastError().text());
        }
        if (error.isEmpty()) {
            if (!collator_)
                collator_ = nameCollator();
            if (!addNameCollation(handle, collator_.get()))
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
    emit closed();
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
