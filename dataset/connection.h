#pragma once

#include <QList>
#include <QObject>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>

namespace zj8 {

class Dataset;

// The catalogue connection. Its parameters are "name=value" lines: "Database=" the
// catalogue file, "DriverID=SQLite" ("MSAcc" is read as the same driver, since the
// catalogue file is SQLite whatever its extension). Opening never creates or converts
// a file: it fails with DatabaseError on a missing file, a file that is no SQLite
// database, or one that lacks a catalogue table, and writes nothing into it.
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

    // The open database; DatabaseError when closed.
    QSqlDatabase database() const;

    // Tables that every catalogue holds.
    static const QStringList& catalogueTables();

private:
    friend class Dataset;
    QString param(const QString& name) const;

    QString connectionName_;
    QStringList params_;
    bool connected_ = false;
    QList<Dataset*> datasets_;
};

} // namespace zj8
