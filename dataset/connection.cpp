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

// Whether this user can write the catalogue: the file, its folder (where SQLite makes its
// journal) and the journal files another user may have left.
bool canWrite(const QFileInfo& file) {
    if (!file.isWritable() || !QFileInfo(file.absolutePath()).isWritable())
        return false;
    for (const char* suffix : {"-wal", "-shm", "-journal"}) {
        const QFileInfo beside(file.absoluteFilePath() + QLatin1String(suffix));
        if (beside.exists() && !beside.isWritable())
            return false;
    }
    return true;
}

// The URI that opens `file` for reading only or for writing, never creating it. A catalogue
// in a folder nobody may write, with no WAL file beside it, has no writer either: SQLite is
// told so, since it cannot make the shared-memory file it would otherwise need.
QString catalogueUri(const QFileInfo& file, bool readOnly) {
    QUrl url = QUrl::fromLocalFile(file.absoluteFilePath());
    QString query = readOnly ? QStringLiteral("mode=ro") : QStringLiteral("mode=rw");
    if (readOnly && !QFileInfo(file.absolutePath()).isWritable() &&
        !QFileInfo::exists(file.absoluteFilePath() + QLatin1String("-wal")) &&
        !QFileInfo::exists(file.absoluteFilePath() + QLatin1String("-shm")))
        query += QLatin1String("&immutable=1");
    url.setQuery(query);
    return url.toString(QUrl::FullyEncoded);
}

// A journal left by a writer that died mid-transaction: only a writable open rolls it back.
bool hasHotJournal(const QFileInfo& file) {
    const QFileInfo journal(file.absoluteFilePath() + QLatin1String("-journal"));
    return journal.isFile() && journal.size() > 0;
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
    // Read only, the check can neither create the file nor write into it. A hot journal is
    // the exception: SQLite rolls it back, as it would at any writable open, restoring what
    // was last committed; read only, the file could not even be read.
    const bool readOnly = !(hasHotJournal(info) && canWrite(info));
    const QString name = QStringLiteral("zj8-check-%1").arg(quintptr(&info), 0, 16);
    QString refused;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(catalogueUri(info, readOnly));
        db.setConnectOptions(readOnly
                                 ? QStringLiteral("QSQLITE_OPEN_URI;QSQLITE_OPEN_READONLY;"
                                                  "QSQLITE_BUSY_TIMEOUT=5000")
                                 : QStringLiteral("QSQLITE_OPEN_URI;QSQLITE_BUSY_TIMEOUT=5000"));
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

    // Neither mode creates: a file that vanished meanwhile stays absent. A catalogue this
    // user cannot write (the file, its folder, a journal file another user left) opens read
    // only, so that it is named as such rather than failing at every write.
    const bool writable = canWrite(info);
    QString error;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connectionName_);
        db.setDatabaseName(catalogueUri(info, !writable));
        db.setConnectOptions(writable ? QStringLiteral("QSQLITE_OPEN_URI;QSQLITE_BUSY_TIMEOUT=5000")
                                      : QStringLiteral("QSQLITE_OPEN_URI;QSQLITE_OPEN_READONLY;"
                                                       "QSQLITE_BUSY_TIMEOUT=5000"));
        if (!db.open())
            error = QStringLiteral("Cannot open the catalogue %1: %2")
                        .arg(path, db.lastError().text());
        sqlite3* handle = error.isEmpty() ? handleOf(db) : nullptr;
        readOnly_ = !writable || (handle && sqlite3_db_readonly(handle, "main") == 1);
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
