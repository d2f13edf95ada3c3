#pragma once

#include <QList>
#include <QObject>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

class QCollator;

struct sqlite3;

namespace zj8 {

class Dataset;

// The catalogue connection. Its parameters are "name=value" lines: "Database=" the
// catalogue file, "DriverID=SQLite" ("MSAcc" is read as the same driver, since the
// catalogue file is SQLite whatever its extension). Opening never creates or converts
// a file: it fails with DatabaseError on a missing file, a file that is no SQLite
// database, or one that lacks a catalogue table or column, and writes nothing into it.
class Connection : public QObject {
    Q_OBJECT

public:
    explicit Connection(const QString& name, QObject* parent = nullptr);
    ~Connection() override;

    const QStringList& params() const { return params_; }
    // Replacing the parameters closes an open connection.
    void setParams(const QStringList& params);

    void open();
    // Closes every dataset of the connection first.
    void close();
    bool connected() const { return connected_; }
    // The open catalogue can only be read (its file or folder is write-protected).
    bool readOnly() const { return connected_ && readOnly_; }

    // Why the file at `path` is no catalogue (read only, nothing written), or nothing.
    static QString refusal(const QString& path);

    // The open database; DatabaseError when closed.
    QSqlDatabase database() const;

    // The SQLite handle under database(), for work the Qt driver does not offer (reading
    // keys without a value object per row, collations); DatabaseError when closed.
    sqlite3* handle() const;

    // Tables that every catalogue holds.
    static const QStringList& catalogueTables();
    // The columns of a catalogue table that the station reads and writes.
    static QStringList catalogueColumns(const QString& table);

    // Order of names as an operator reads them ("collate nome" in a query): letters
    // before their accented and capital forms only when all else is equal, so "álvaro"
    // sorts beside "Alvaro", not after "Zé".
    static const QString& nameCollation();

signals:
    // The connection was closed (its parameters replaced, or closed outright).
    void closed();

public:
    // Run once each time the connection opens, before any dataset does; a throw closes
    // the connection again and fails the open.
    std::function<void(Connection&)> afterConnect;

private:
    friend class Dataset;
    QString param(const QString& name) const;
    // Gives `db` the name order; `collator` must outlive it.
    static bool addNameCollation(sqlite3* db, QCollator* collator);
    static std::unique_ptr<QCollator> nameCollator();

    std::unique_ptr<QCollator> collator_;
    QString connectionName_;
    QStringList params_;
    bool connected_ = false;
    bool readOnly_ = false;
    QList<Dataset*> datasets_;
};

} // namespace zj8
