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
    // The search list is ordered by code and the next free code is found by it.
    "create index clips_codigo on clips (CODIGO)",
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

} // namespace

void createCatalogue(const QString& path)
{
    const QFileInfo info(path);
    if (path.isEmpty() || info.exists() || info.isSymLink())
        throw DatabaseError("Will not overwrite an existing file: " + path.toStdString());
    if (!info.dir().exists())
        throw DatabaseError("No such folder: " + info.absolutePath().toStdString());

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
            for (const char* statement : kSchema)
                statements << QString::fromLatin1(statement);
            statements << QStringLiteral("commit");
            for (const QString& statement : std::as_const(statements)) {
                if (!query.exec(statement)) {
                    error = query.lastError().text();
                    break;
                }
            }
            query.finish();
            db.close();
        }
    }
    QSqlDatabase::removeDatabase(name);
    if (!error.isEmpty()) {
        QFile::remove(info.absoluteFilePath());
        QFile::remove(info.absoluteFilePath() + QStringLiteral("-wal"));
        QFile::remove(info.absoluteFilePath() + QStringLiteral("-shm"));
        throw DatabaseError("Cannot create the catalogue " + path.toStdString() + ": " +
                            error.toStdString());
    }
}

} // namespace zj8
