#include "inforepair.h"

#include "catalogue/datamodule.h"
#include "catalogue/recordinglock.h"
#include "engine/engine.h"
#include "mediaprobe.h"

#include <QDateTime>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QThread>

#include <utility>

namespace zj8 {

InfoRepair::InfoRepair(std::shared_ptr<Engine> engine, QObject* parent)
    : QObject(parent), engine_(std::move(engine)) {}

InfoRepair::~InfoRepair() {
    if (thread_) {
        thread_->requestInterruption();
        thread_->wait();
    }
}

namespace {

struct Row {
    qint64 id;
    QString file;
};

// A file written to within these seconds may still be growing.
constexpr qint64 kSettle_s = 10;

// A recording, of this station or another, or a file that grew just now: what it holds is
// not what it will hold. Its row is described at a later start.
bool stillWritten(const QFileInfo& file) {
    const qint64 age = file.lastModified().secsTo(QDateTime::currentDateTime());
    return qAbs(age) < kSettle_s || isBeingRecorded(file.filePath());
}

// The rows left without INFO whose file is named, read over a read-only connection of this
// thread's own: a full scan of a large catalogue, kept off the GUI thread.
std::vector<Row> rowsWithoutInfo(const QString& catalogue) {
    std::vector<Row> rows;
    const QString name = QStringLiteral("zj8-inforepair-%1")
                             .arg(reinterpret_cast<quintptr>(QThread::currentThread()), 0, 16);
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(catalogue);
        db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY;QSQLITE_BUSY_TIMEOUT=5000"));
        if (!db.open()) {
            qWarning("rows without INFO not read: %s", qPrintable(db.lastError().text()));
        } else {
            QSqlQuery select(db);
            if (!select.exec(QStringLiteral("select ID, ARQUIVO from clips where (INFO is null "
                                            "or INFO = '') and ARQUIVO is not null and "
                                            "ARQUIVO <> ''")))
                qWarning("rows without INFO not read: %s", qPrintable(select.lastError().text()));
            while (select.next() && !QThread::currentThread()->isInterruptionRequested())
                rows.push_back({select.value(0).toLongLong(), select.value(1).toString()});
        }
    }
    QSqlDatabase::removeDatabase(name);
    return rows;
}

} // namespace

void InfoRepair::start(TDM& dm, const QString& catalogue) {
    if (thread_ || !engine_)
        return;
    if (dm_ != &dm) {
        dm_ = &dm;
        connect(&dm.FDConnection1, &Connection::closed, this, [this] {
            if (!thread_)
                return;
            cancelled_ = true;
            thread_->requestInterruption();
        });
    }
    cancelled_ = false;
    auto found = std::make_shared<std::vector<Found>>();
    thread_ = QThread::create([engine = engine_, catalogue, found] {
        const std::vector<Row> rows = rowsWithoutInfo(catalogue);
        if (rows.empty())
            return;
        std::shared_ptr<IMObject> object;
        try {
            object = engine->create("MPlaylist");
        } catch (const std::exception&) {
            return;
        }
        const auto file = query<IMFile>(object);
        const auto playlist = query<IMPlaylist>(object);
        for (const Row& row : rows) {
            if (QThread::currentThread()->isInterruptionRequested())
                break;
            // Network clips and files that are gone stay as they are.
            const QFileInfo info(row.file);
            if (!info.isFile() || stillWritten(info))
                continue;
            try {
                file->FileNameSet(row.file.toStdString(), "");
                if (const auto item = playlist->PlaylistGetByIndex(0)) {
                    item->FileInOutGet();
                    const MediaText text = describeMedia(*query<IMProps>(item));
                    found->push_back({row.id, text.info, text.resolution});
                }
            } catch (const std::exception&) {
                // No media in it: the row stays without INFO.
            }
            try {
                file->FileNameSet("", "");
            } catch (const std::exception&) {
            }
        }
        object->ObjectClose();
    });
    thread_->setParent(this);
    connect(thread_, &QThread::finished, this, [this, found] {
        thread_->deleteLater();
        thread_ = nullptr;
        if (!cancelled_) {
            store(*found);
            return;
        }
        emit finished(0);
        // The catalogue connected now has rows of its own to describe.
        if (dm_->FDConnection1.connected()) {
            const QString database = QStringLiteral("Database=");
            for (const QString& line : dm_->FDConnection1.params()) {
                if (line.startsWith(database, Qt::CaseInsensitive))
                    start(*dm_, line.mid(database.size()));
            }
        }
    });
    thread_->start();
}

void InfoRepair::store(const std::vector<Found>& found) {
    int filled = 0;
    if (dm_ && dm_->FDConnection1.connected()) {
        QSqlQuery update(dm_->FDConnection1.database());
        update.prepare(QStringLiteral("update clips set INFO = ?, FORMATO = ? where ID = ? and "
                                      "(INFO is null or INFO = '')"));
        for (const Found& f : found) {
            update.addBindValue(f.info);
            update.addBindValue(f.resolution);
            update.addBindValue(f.id);
            // A catalogue that cannot be written now leaves the rows for the next start.
            if (update.exec())
                filled += update.numRowsAffected();
        }
        if (filled > 0 && !dm_->Sql_Clips.isEditing())
            dm_->Sql_Clips.refresh();
    }
    emit finished(filled);
}

} // namespace zj8
