/*
 * Creates a catalogue file in a temporary folder and lets tests fill and query it with direct SQL.
 * Each call opens its own connection under one fixed name and removes it afterwards, so no
 * connection stays open between calls. A failed QVERIFY records the test's failure but returns
 * only from the enclosing constructor, member or lambda, so the caller carries on after it.
 */
#pragma once

#include "catalogue/catalogueschema.h"

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QtTest>

// A fresh catalogue in a temporary folder, filled with plain SQL so that tests of the
// catalogue layer do not lean on the layer to set themselves up.
class CatalogueFixture {
public:
    // The field order matches the insert's column list and the brace lists in addNumberedClips.
    // The default cueIn is the integer 0 and cueOut the real 0.0, and each is bound with that
    // type.
    struct Clip {
        QString codigo{};
        QString tipo{};
        QString titulo{};
        QVariant cueIn = 0;
        QVariant cueOut = 0.0;
        QString arquivo{};
        QString cliente{};
    };

    CatalogueFixture()
    {
        QVERIFY(dir_.isValid());
        path_ = dir_.filePath(QStringLiteral("orvane.mdb"));
        zj8::createCatalogue(path_);
    }

    QString path() const { return path_; }
    QString folder() const { return dir_.path(); }
    QStringList params() const
    {
        // Connection parameters in the "key=value" form that Connection::setParams takes.
        return {QStringLiteral("Database=") + path_, QStringLiteral("DriverID=SQLite")};
    }

    void addClips(const QList<Clip>& clips)
    {
        withDatabase([&](QSqlDatabase& db) {
            // One transaction covers the whole batch. A failing insert returns from the lambda
            // before commit, so the connection is removed with the transaction left uncommitted.
            db.transaction();
            QSqlQuery query(db);
            query.prepare(QStringLiteral("insert into clips (CODIGO, TIPO, TITULO, CUE_IN, CUE_OUT, "
                                         "ARQUIVO, CLIENTE) values (?, ?, ?, ?, ?, ?, ?)"));
            for (const Clip& clip : clips) {
                query.addBindValue(clip.codigo);
                query.addBindValue(clip.tipo);
                query.addBindValue(clip.titulo);
                query.addBindValue(clip.cueIn);
                query.addBindValue(clip.cueOut);
                query.addBindValue(clip.arquivo);
                query.addBindValue(clip.cliente);
                QVERIFY2(query.exec(), qPrintable(query.lastError().text()));
            }
            db.commit();
        });
    }

    // Clips coded 00000001.. in reverse ID order, every third of type "CP", else "CH".
    void addNumberedClips(int count)
    {
        QList<Clip> clips;
        // With count 4, codes run from 00000004 down to 00000001, only 00000003 gets type "CP",
        // the titles read "CLIPE 4" and so on, and the files point at paths that do not exist. A
        // count of 0 or less inserts nothing.
        for (int i = count; i >= 1; --i)
            clips.append({QStringLiteral("%1").arg(i, 8, 10, QLatin1Char('0')),
                          i % 3 == 0 ? QStringLiteral("CP") : QStringLiteral("CH"),
                          QStringLiteral("CLIPE %1").arg(i), 0, 0.0,
                          QStringLiteral("/nao/existe/%1.avi").arg(i), QString()});
        addClips(clips);
    }

    void exec(const QString& sql)
    {
        withDatabase([&](QSqlDatabase& db) {
            QSqlQuery query(db);
            QVERIFY2(query.exec(sql), qPrintable(query.lastError().text()));
        });
    }

    QVariant scalar(const QString& sql)
    {
        QVariant result;
        withDatabase([&](QSqlDatabase& db) {
            QSqlQuery query(db);
            QVERIFY2(query.exec(sql), qPrintable(query.lastError().text()));
            // When the query returns no rows, the result stays a null QVariant.
            if (query.next())
                result = query.value(0);
        });
        return result;
    }

private:
    template <typename F> void withDatabase(F&& work)
    {
        // The inner block ends the QSqlDatabase handle's scope before removeDatabase. Qt warns,
        // and the connection is still referenced, when a handle outlives its removal.
        const QString name = QStringLiteral("fixture");
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
            db.setDatabaseName(path_);
            QVERIFY(db.open());
            work(db);
        }
        QSqlDatabase::removeDatabase(name);
    }

    QTemporaryDir dir_;
    QString path_;
};
