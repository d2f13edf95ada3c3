/*
 * Creates a new clip catalogue from scratch, or upgrades an existing one, in SQLite. Three
 * statement lists are the building blocks: the five tables, the search indexes, and an FTS5
 * trigram index with triggers that keep it in step with the clips. createCatalogue runs all three
 * lists in one transaction on a new file and removes the file if anything fails. upgradeCatalogue
 * adds the indexes to an open catalogue, and also the text index when it is missing, inside a
 * write transaction taken first. Both pass their lists through runAll, which stops at the first
 * error.
 */
#include "catalogueschema.h"

#include "dataset/dataset.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QStringList>

namespace zj8 {

namespace {

// Column names and widths are those other programs writing the same file expect, so they must not
// change.
const char* const kSchema[] = {
    "create table clips ("
    " ID integer primary key autoincrement,"
    " CODIGO varchar(25),"
    " TIPO varchar(30),"
    " TITULO varchar(50),"
    " CUE_IN decimal(18,0),"
    " CUE_OUT double,"
    " ARQUIVO varchar(255),"
    " CLIENTE varchar(100),"
    " INFO varchar(255),"
    " GRAFICO varchar(255),"
    " DETALHE text,"
    " FORMATO varchar(255))",
    "create table tipos ("
    " ID integer primary key autoincrement,"
    " TIPO varchar(15),"
    " DIRETORIO varchar(255),"
    " FONT_COLOR varchar(255),"
    " FONT_BACK_COLOR varchar(255))",
    "create table clientes ("
    " ID integer primary key autoincrement,"
    " CLIENTE varchar(45))",
    "create table usuarios ("
    " ID integer primary key autoincrement,"
    " NOME varchar(255),"
    " USUARIO varchar(255),"
    " SENHA varchar(255),"
    " NIVEL varchar(255))",
    "create table log ("
    " ID integer primary key autoincrement,"
    " PROGRAMA varchar(45),"
    " TITULO varchar(50),"
    " DURACAO varchar(20),"
    " EXIBIDO varchar(20),"
    " HORARIO datetime,"
    " CLIENTE varchar(45),"
    " USUARIO varchar(20))",
};

// What the station needs beyond the tables. Every statement is the standard SQLite any
// program writing the file has, so the triggers keep the text index in step whoever
// adds, changes or removes a clip.
const char* const kIndexes[] = {
    // The search list is ordered by code and the next free code is found by it.
    "create index if not exists clips_codigo on clips (CODIGO)",
    // A media-type tab narrows the list in code order.
    "create index if not exists clips_tipo on clips (TIPO, CODIGO)",
    // Registering a file asks whether a clip has it already.
    "create index if not exists clips_arquivo on clips (ARQUIVO)",
};

// An external-content index: it keeps no copy of the text, reading it from clips by ID. The
// 'delete' command in the triggers must be given the old values exactly as they were indexed. An
// update is therefore a delete of the old row followed by an insert of the new one.
const char* const kTextIndex[] = {
    // Substrings of three or more characters, case folded for all of Unicode.
    "create virtual table if not exists clips_busca using fts5(CODIGO, TITULO, ARQUIVO, TIPO, "
    "CLIENTE, DETALHE, content='clips', content_rowid='ID', tokenize='trigram')",
    "create trigger if not exists clips_busca_ai after insert on clips begin"
    " insert into clips_busca (rowid, CODIGO, TITULO, ARQUIVO, TIPO, CLIENTE, DETALHE)"
    " values (new.ID, new.CODIGO, new.TITULO, new.ARQUIVO, new.TIPO, new.CLIENTE, new.DETALHE);"
    " end",
    "create trigger if not exists clips_busca_ad after delete on clips begin"
    " insert into clips_busca (clips_busca, rowid, CODIGO, TITULO, ARQUIVO, TIPO, CLIENTE, DETALHE)"
    " values ('delete', old.ID, old.CODIGO, old.TITULO, old.ARQUIVO, old.TIPO, old.CLIENTE,"
    " old.DETALHE);"
    " end",
    "create trigger if not exists clips_busca_au after update on clips begin"
    " insert into clips_busca (clips_busca, rowid, CODIGO, TITULO, ARQUIVO, TIPO, CLIENTE, DETALHE)"
    " values ('delete', old.ID, old.CODIGO, old.TITULO, old.ARQUIVO, old.TIPO, old.CLIENTE,"
    " old.DETALHE);"
    " insert into clips_busca (rowid, CODIGO, TITULO, ARQUIVO, TIPO, CLIENTE, DETALHE)"
    " values (new.ID, new.CODIGO, new.TITULO, new.ARQUIVO, new.TIPO, new.CLIENTE, new.DETALHE);"
    " end",
};

// Stops at the first failing statement and returns its error text. An empty result means all of
// them ran, and an empty list gives an empty result.
QString runAll(QSqlQuery& query, const QStringList& statements)
{
    for (const QString& statement : statements) {
        if (!query.exec(statement))
            return query.lastError().text();
    }
    return {};
}

// Latin-1 is enough because every statement is plain ASCII.
QStringList statementsOf(const auto& list)
{
    QStringList statements;
    for (const char* statement : list)
        statements << QString::fromLatin1(statement);
    return statements;
}

} // namespace

const QString& clipTextIndex()
{
    // Built on the first call and shared after that; the name must match the table the statements
    // create.
    static const QString name = QStringLiteral("clips_busca");
    return name;
}

bool upgradeCatalogue(QSqlDatabase& db)
{
    QSqlQuery query(db);
    // Taken for writing before the schema is read: a station opening the same catalogue at
    // the same moment waits here and then finds the upgrade made.
    if (!query.exec(QStringLiteral("begin immediate")))
        throw DatabaseError("Cannot upgrade the catalogue: " +
                            query.lastError().text().toStdString());
    // Ends the held transaction and throws, so nothing after a call to it runs. finish() releases
    // the query before the rollback.
    const auto fail = [&](const QString& error) {
        query.finish();
        query.exec(QStringLiteral("rollback"));
        throw DatabaseError("Cannot upgrade the catalogue: " + error.toStdString());
    };
    // FTS5 tables are listed in sqlite_master with type 'table', so this finds the text index.
    if (!query.exec(QStringLiteral("select 1 from sqlite_master where type = 'table' and name = ") +
                    QLatin1Char('\'') + clipTextIndex() + QLatin1Char('\'')))
        fail(query.lastError().text());
    // One row means the index exists. The query is finished so it holds no read on the schema
    // while the statements run.
    const bool hasTextIndex = query.next();
    query.finish();
    // The plain indexes are always run; "if not exists" makes them do nothing where they are
    // already present.
    QStringList statements = statementsOf(kIndexes);
    if (!hasTextIndex) {
        statements << statementsOf(kTextIndex);
        // Indexes the rows already there; the rows themselves stay as they are.
        statements << QStringLiteral("insert into clips_busca (clips_busca) values ('rebuild')");
    }
    if (const QString error = runAll(query, statements); !error.isEmpty())
        fail(error);
    query.finish();
    if (!query.exec(QStringLiteral("commit")))
        fail(query.lastError().text());
    // True only when this call built the text index; a second call on the same file returns false.
    return !hasTextIndex;
}

void createCatalogue(const QString& path)
{
    const QFileInfo info(path);
    // A symbolic link is refused even when it points nowhere, which exists() alone would miss.
    if (path.isEmpty() || info.exists() || info.isSymLink())
        throw DatabaseError("Will not overwrite an existing file: " + path.toStdString());
    if (!info.dir().exists())
        throw DatabaseError("No such folder: " + info.absolutePath().toStdString());

    // Each call gets a connection name of its own, made from a stack address. It is removed before
    // the function returns, so a later call may reuse it.
    const QString name = QStringLiteral("zj8-create-%1").arg(reinterpret_cast<quintptr>(&info), 0, 16);
    QString error;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(info.absoluteFilePath());
        if (!db.open()) {
            error = db.lastError().text();
        } else {
            QSqlQuery query(db);
            QStringList statements{QStringLiteral("pragma journal_mode=wal"),
                                   QStringLiteral("pragma synchronous=full"),
                                   QStringLiteral("begin")};
            statements << statementsOf(kSchema) << statementsOf(kIndexes)
                       << statementsOf(kTextIndex) << QStringLiteral("commit");
            error = runAll(query, statements);
            query.finish();
            db.close();
        }
    }
    QSqlDatabase::removeDatabase(name);
    // The WAL and shared-memory companions are removed too, so no half-made catalogue remains
    // beside the path.
    if (!error.isEmpty()) {
        QFile::remove(info.absoluteFilePath());
        QFile::remove(info.absoluteFilePath() + QStringLiteral("-wal"));
        QFile::remove(info.absoluteFilePath() + QStringLiteral("-shm"));
        throw DatabaseError("Cannot create the catalogue " + path.toStdString() + ": " +
                            error.toStdString());
    }
}

} // namespace zj8
