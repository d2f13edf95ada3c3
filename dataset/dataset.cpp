/*
 * Serves the catalogue's tables as cursor-style record sets. A Dataset runs its SQL, keeps the
 * ordered list of row keys, and reads the rows themselves in pages of 128 into a cache keyed by
 * row key. Fields read and convert values of the current row, and DataSources pass the dataset's
 * notices on to views. Opening reads only the first page of keys and starts a pool thread that
 * reads the rest over its own read-only connection; the result returns through a queued call,
 * while any operation that needs the whole list reads it at once and cancels the thread. Edits go
 * into a buffer row that post() writes by key, and onCalcFields fills calculated fields of every
 * row read or changed.
 */
#include "dataset.h"

#include "connection.h"

#include <QCollator>
#include <QDateTime>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QThreadPool>

#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>
#include <memory>
#include <mutex>

namespace zj8 {

namespace {

// Rows read per fetch, and the size of the first page of keys; opening asks for 129 keys, one more
// than the page, to learn whether more follow.
constexpr int kPageRows = 128;
// Cache bound: once adding a page would pass 4096 rows, the whole cache is dropped rather than
// trimmed row by row, so it holds about 32 pages at most.
constexpr int kCacheRows = 4096;

// Double-quotes an SQL identifier and doubles any quote inside it, so a"b becomes "a""b"; the copy
// is needed because replace works in place.
QString quoted(const QString& identifier)
{
    QString text = identifier;
    return QLatin1Char('"') + text.replace(QLatin1Char('"'), QLatin1String("\"\"")) +
           QLatin1Char('"');
}

// Every failure in this file surfaces as DatabaseError carrying a text; keysArrived catches
// exactly that type.
[[noreturn]] void fail(const QString& message)
{
    throw DatabaseError(message.toStdString());
}

// Appends the driver's last error text to the caller's context, for example the dataset's object
// name.
[[noreturn]] void fail(const QString& what, const QSqlQuery& query)
{
    fail(what + QLatin1String(": ") + query.lastError().text());
}

// Halves go to the even neighbour: 6.5 -> 6, 7.5 -> 8.
double roundHalfEven(double value, int decimals)
{
    // Scales to the wanted decimals, then rounds the whole part by hand: 0.125 at 2 decimals
    // scales to 12.5, whole 12, fraction 0.5, and 12 is even, so the result is 0.12; -2.5 at 0
    // decimals floors to -3, which is odd, so it becomes -2.
    const double scale = std::pow(10.0, decimals);
    const double scaled = value * scale;
    double whole = std::floor(scaled);
    const double fraction = scaled - whole;
    if (fraction > 0.5 || (fraction == 0.5 && std::fmod(whole, 2.0) != 0.0))
        whole += 1.0;
    return whole / scale;
}

// The backslash is escaped first, so the backslashes added for % and _ are not doubled afterwards:
// "10%_a" becomes "10\%\_a", matching the "escape '\'" clause that locate uses.
QString escapeLike(QString text)
{
    text.replace(QLatin1Char('\\'), QLatin1String("\\\\"));
    text.replace(QLatin1Char('%'), QLatin1String("\\%"));
    text.replace(QLatin1Char('_'), QLatin1String("\\_"));
    return text;
}

// Used by locate to decide whether LIKE, which folds only ASCII letters, may narrow a
// case-insensitive search.
bool isAscii(const QString& text)
{
    return std::all_of(text.begin(), text.end(), [](QChar c) { return c.unicode() < 0x80; });
}

// Whether some character of the text has another case (digits and signs have none).
bool hasCase(const QString& text)
{
    return text.toUpper() != text || text.toLower() != text || text.toCaseFolded() != text;
}

// String and Memo values are kept and compared as text; every other type must parse from text.
bool isTextType(FieldType type)
{
    return type == FieldType::String || type == FieldType::Memo;
}

} // namespace

// ---------------------------------------------------------------------------- Field

Field::Field(Key, Dataset& dataset, QString name, QString fieldName, bool calculated)
    : dataset_(dataset), name_(std::move(name)), fieldName_(std::move(fieldName)),
      calculated_(calculated)
{
}

// A field not yet bound (index_ below 0, before the dataset opens) reads as null; otherwise the
// dataset picks the row: the one being calculated, the edit buffer, or the cursor's cached row.
QVariant Field::value() const
{
    return index_ < 0 ? QVariant() : dataset_.currentValue(index_);
}

bool Field::isNull() const
{
    return value().isNull();
}

// Doubles print with 15 significant digits, so 0.1 shows as "0.1" and not as its binary expansion;
// date-times use ISO 8601 form; null gives an empty text.
QString Field::asString() const
{
    const QVariant v = value();
    if (v.isNull())
        return {};
    if (v.typeId() == QMetaType::Double)
        return QString::number(v.toDouble(), 'g', 15);
    if (v.typeId() == QMetaType::QDateTime)
        return v.toDateTime().toString(Qt::ISODate);
    return v.toString();
}

// Null reads as 0; a double rounds to the nearest whole, halves away from zero, so 2.5 gives 3;
// any other value must parse as a whole number after trimming, so the text "12.0" throws.
qint64 Field::asLargeInt() const
{
    const QVariant v = value();
    if (v.isNull())
        return 0;
    if (v.typeId() == QMetaType::Double)
        return static_cast<qint64>(std::llround(v.toDouble()));
    bool ok = false;
    const qint64 n = v.toString().trimmed().toLongLong(&ok);
    if (!ok)
        fail(QStringLiteral("'%1' is not a valid whole number (%2)").arg(v.toString(), name_));
    return n;
}

// Narrows to int and throws instead of wrapping, so 3000000000 fails here even though asLargeInt
// accepts it.
int Field::asInteger() const
{
    const qint64 n = asLargeInt();
    if (n < std::numeric_limits<int>::min() || n > std::numeric_limits<int>::max())
        fail(QStringLiteral("%1 is out of range for %2").arg(n).arg(name_));
    return static_cast<int>(n);
}

// Null reads as 0; any value that QVariant cannot turn into a double throws with the field's name.
double Field::asFloat() const
{
    const QVariant v = value();
    if (v.isNull())
        return 0;
    bool ok = false;
    const double d = v.toDouble(&ok);
    if (!ok)
        fail(QStringLiteral("'%1' is not a valid number (%2)").arg(v.toString(), name_));
    return d;
}

// Currency keeps four decimals, rounded half to even, on top of whatever asFloat returns.
double Field::asCurrency() const
{
    return roundHalfEven(asFloat(), 4);
}

// Checks and normalises a value to the field's type before it reaches a row; null always passes.
// Each case either returns or breaks out to the shared failure at the end of the switch.
QVariant Field::convert(const QVariant& value) const
{
    if (value.isNull())
        return {};
    bool ok = true;
    switch (type_) {
    case FieldType::String:
    case FieldType::Memo: {
        const QString text = value.toString();
        // size_ 0 means no limit (TEXT columns and CHAR without a length); a VARCHAR(10) field
        // refuses an 11-character text.
        if (size_ > 0 && text.size() > size_)
            fail(QStringLiteral("Value too long for %1 (at most %2 characters)")
                     .arg(name_)
                     .arg(size_));
        return text;
    }
    case FieldType::Integer: {
        qint64 n = 0;
        // A double rounds to the nearest whole; text parses after trimming, and a failed parse
        // leaves ok false.
        if (value.typeId() == QMetaType::Double)
            n = static_cast<qint64>(std::llround(value.toDouble()));
        else
            n = value.toString().trimmed().toLongLong(&ok);
        if (!ok)
            break;
        return QVariant::fromValue(n);
    }
    case FieldType::Float: {
        const double d = value.toDouble(&ok);
        // NaN and infinities are refused along with text that does not parse.
        if (!ok || !std::isfinite(d))
            break;
        return d;
    }
    case FieldType::Bcd: {
        double d = value.toDouble(&ok);
        if (!ok || !std::isfinite(d))
            break;
        // scale_ is -1 when the declared type gives no "(p,s)", and then the double is kept as it
        // is; for NUMERIC(10,2), 0.125 becomes 0.12.
        if (scale_ >= 0)
            d = roundHalfEven(d, scale_);
        // With scale 0 the value is stored as a whole number, as long as it stays well inside the
        // qint64 range; beyond 9e18 it stays a double.
        if (scale_ == 0 && std::fabs(d) < 9.0e18)
            return QVariant::fromValue(static_cast<qint64>(d));
        return d;
    }
    case FieldType::DateTime: {
        // Text that QVariant cannot read as a date-time gives an invalid value, which fails below.
        const QDateTime when = value.toDateTime();
        if (!when.isValid())
            break;
        return when;
    }
    }
    fail(QStringLiteral("'%1' is not a valid value for %2").arg(value.toString(), name_));
}

void Field::setValue(const QVariant& value)
{
    // Every setter passes through convert, so an unfit value throws before the row changes.
    dataset_.setCurrentValue(*this, convert(value));
}

void Field::setAsString(const QString& value)
{
    // An empty text clears a number or a date, as nothing was typed.
    if (value.isEmpty() && !isTextType(type_))
        setValue(QVariant());
    else
        setValue(value);
}

void Field::setAsInteger(qint64 value)
{
    setValue(QVariant::fromValue(value));
}

void Field::setAsFloat(double value)
{
    setValue(value);
}

// Rounded to four decimals first; for a Bcd field convert then rounds again to the column's own
// scale.
void Field::setAsCurrency(double value)
{
    setValue(roundHalfEven(value, 4));
}

void Field::clear()
{
    setValue(QVariant());
}

// -------------------------------------------------------------------------- Dataset

Dataset::Dataset(Connection& connection, const QString& name, QObject* parent)
    : QObject(parent), connection_(connection)
{
    // Registers with the connection, whose close closes every registered dataset; the destructor
    // takes it out again.
    setObjectName(name);
    connection_.datasets_.append(this);
}

Dataset::~Dataset()
{
    // The pool read is cancelled first, so its worker posts no result to a dataset being
    // destroyed.
    cancelKeyRead();
    connection_.datasets_.removeAll(this);
    // Attached sources still hold this dataset; clearing their pointer keeps their destructors
    // from detaching from freed memory.
    for (DataSource* source : std::as_const(sources_))
        source->dataset_ = nullptr;
}

QString Dataset::sqlText() const
{
    // sql_ holds the statement line by line; every use goes through this joined text.
    return sql_.join(QLatin1Char('\n'));
}

Field& Dataset::addField(const QString& fieldName)
{
    // Fields may be declared only while closed, since bindFields assigns their row slots at open.
    if (isActive())
        fail(objectName() + QLatin1String(": fields are declared while the dataset is closed"));
    fields_.push_back(
        std::make_unique<Field>(Field::Key{}, *this, objectName() + fieldName, fieldName, false));
    // Declared fields are counted as persistent and sit at the front of fields_, so
    // fields_.resize(persistentCount_) drops only those made from the result columns.
    ++persistentCount_;
    return *fields_.back();
}

Field& Dataset::addCalculatedField(const QString& fieldName, FieldType type, int size)
{
    // A calculated field has no column, so its type and size are given here instead of read from
    // the table.
    Field& field = addField(fieldName);
    field.calculated_ = true;
    field.type_ = type;
    field.size_ = size;
    return field;
}

Field* Dataset::findField(const QString& fieldName) const
{
    // Case-insensitive linear search; the first field with that name wins.
    for (const auto& field : fields_) {
        if (field->fieldName_.compare(fieldName, Qt::CaseInsensitive) == 0)
            return field.get();
    }
    return nullptr;
}

Field& Dataset::fieldByName(const QString& fieldName) const
{
    Field* field = findField(fieldName);
    if (!field)
        fail(objectName() + QLatin1String(": no field ") + fieldName);
    return *field;
}

QList<Field*> Dataset::fields() const
{
    QList<Field*> list;
    for (const auto& field : fields_)
        list << field.get();
    return list;
}

// Binds each field to a slot in the rows and takes its type from the table's declared column type.
// With no declared fields, one field is made per result column. Each non-calculated field must be
// both a column of the table and a column of the result, or open fails; the key field must be
// among them.
void Dataset::bindFields(const QList<Column>& columns, const QStringList& resultColumns)
{
    const auto column = [&](const QString& name) -> const Column* {
        for (const Column& c : columns) {
            if (c.name.compare(name, Qt::CaseInsensitive) == 0)
                return &c;
        }
        return nullptr;
    };
    // Only when nothing was declared; declared fields limit the dataset to those columns.
    if (persistentCount_ == 0) {
        for (const QString& name : resultColumns)
            fields_.push_back(
                std::make_unique<Field>(Field::Key{}, *this, objectName() + name, name, false));
    }

    // Captures "(40)" or "(12,2)" in a declared type; group 2 is empty when no scale is given.
    static const QRegularExpression sizes(QStringLiteral("\\(\\s*(\\d+)\\s*(?:,\\s*(\\d+)\\s*)?\\)"));
    keyIndex_ = -1;
    for (int i = 0; i < static_cast<int>(fields_.size()); ++i) {
        Field& field = *fields_[i];
        // index_ is the field's slot in a Row; calculated fields take slots too, so a row has one
        // slot per field.
        field.index_ = i;
        if (field.calculated_)
            continue;
        const Column* c = column(field.fieldName_);
        const bool inResult = std::any_of(resultColumns.begin(), resultColumns.end(), [&](const QString& r) {
            return r.compare(field.fieldName_, Qt::CaseInsensitive) == 0;
        });
        if (!c || !inResult)
            fail(objectName() + QLatin1String(": field not found: ") + field.fieldName_);
        const QString type = c->declaredType.toUpper();
        const QRegularExpressionMatch m = sizes.match(type);
        field.size_ = 0;
        field.scale_ = -1;
        // The checks run in this order: "BIGINT" is Integer, "VARCHAR(40)" String of size 40,
        // "DECIMAL(12,2)" Bcd with scale 2, "NUMERIC(8)" Bcd with scale 0, "DATETIME" DateTime,
        // and a type matching none of them, an empty one included, String.
        if (type.contains(QLatin1String("INT"))) {
            field.type_ = FieldType::Integer;
        } else if (type.contains(QLatin1String("CHAR"))) {
            field.type_ = FieldType::String;
            field.size_ = m.hasMatch() ? m.captured(1).toInt() : 0;
        } else if (type.contains(QLatin1String("TEXT")) || type.contains(QLatin1String("CLOB"))) {
            field.type_ = FieldType::Memo;
        } else if (type.contains(QLatin1String("DEC")) || type.contains(QLatin1String("NUMERIC"))) {
            field.type_ = FieldType::Bcd;
            if (m.hasMatch())
                field.scale_ = m.captured(2).isEmpty() ? 0 : m.captured(2).toInt();
        } else if (type.contains(QLatin1String("REAL")) || type.contains(QLatin1String("FLOA")) ||
                   type.contains(QLatin1String("DOUB"))) {
            field.type_ = FieldType::Float;
        } else if (type.contains(QLatin1String("DATE")) || type.contains(QLatin1String("TIME"))) {
            field.type_ = FieldType::DateTime;
        } else {
            field.type_ = FieldType::String;
        }
        // The key column is read-only and its slot becomes keyIndex_, which fetchPage uses to
        // store each row under its key.
        field.readOnly_ = field.fieldName_.compare(key_, Qt::CaseInsensitive) == 0;
        if (field.readOnly_)
            keyIndex_ = i;
    }
    if (keyIndex_ < 0)
        fail(objectName() + QLatin1String(": the key field ") + key_ + QLatin1String(" is missing"));

    // The fetch statement lists the non-calculated fields in fields_ order, the order in which
    // fetchPage fills each row. It ends with "in (", which fetchPage completes with one
    // placeholder per wanted key.
    QStringList names;
    for (const auto& field : fields_) {
        if (!field->calculated_)
            names << quoted(field->fieldName_);
    }
    fetchSql_ = QLatin1String("select ") + names.join(QLatin1String(", ")) + QLatin1String(" from ") +
                quoted(table_) + QLatin1String(" where ") + quoted(key_) + QLatin1String(" in (");
}

std::optional<Dataset::FilterTerm> Dataset::parseFilter() const
{
    // Nothing to apply when filtering is off or the filter text is blank.
    if (!filtered_ || filter_.trimmed().isEmpty())
        return std::nullopt;
    // Only one form is read: a column, "=", and a quoted text or a number. "tipo = 'a''b'" gives
    // column tipo and text a'b; "valor = -3.5" gives the number -3.5. Anything else throws.
    static const QRegularExpression form(QStringLiteral(
        "^\\s*([A-Za-z_][A-Za-z0-9_]*)\\s*=\\s*(?:'((?:[^']|'')*)'|(-?\\d+(?:\\.\\d+)?))\\s*$"));
    const QRegularExpressionMatch m = form.match(filter_);
    if (!m.hasMatch())
        fail(objectName() + QLatin1String(": cannot read the filter ") + filter_);
    FilterTerm term;
    term.column = m.captured(1);
    // A start position of 0 or more shows that the quoted form matched, even when the quotes hold
    // nothing.
    if (m.capturedStart(2) >= 0)
        term.literal = m.captured(2).replace(QLatin1String("''"), QLatin1String("'"));
    else
        term.literal = m.captured(3).toDouble();
    return term;
}

namespace {

// Every key the statement gives, at most `limit` (-1: all). Stops early, with false, once
// `stop` is set.
bool stepKeys(sqlite3* db, const QByteArray& sql, const QVariant& literal, qint64 limit,
              const std::atomic<bool>* stop, std::vector<qint64>& keys, QString& error)
{
    // The limit is appended as text, so the statement must accept a trailing limit clause, which
    // the subquery form from keyStatement does.
    const QByteArray text = limit < 0 ? sql : sql + " limit " + QByteArray::number(limit);
    sqlite3_stmt* raw = nullptr;
    if (sqlite3_prepare_v2(db, text.constData(), int(text.size()), &raw, nullptr) != SQLITE_OK) {
        error = QString::fromUtf8(sqlite3_errmsg(db));
        return false;
    }
    // The statement is finalized on every return path, early ones included.
    const std::unique_ptr<sqlite3_stmt, int (*)(sqlite3_stmt*)> statement(raw, sqlite3_finalize);
    // One placeholder is bound only when the filter gave a literal; an invalid QVariant means the
    // statement has none. The UTF-8 bytes are copied by SQLite (SQLITE_TRANSIENT), since value
    // goes out of scope at the end of the block.
    if (literal.typeId() == QMetaType::QString) {
        const QByteArray value = literal.toString().toUtf8();
        sqlite3_bind_text(raw, 1, value.constData(), int(value.size()), SQLITE_TRANSIENT);
    } else if (literal.isValid()) {
        sqlite3_bind_double(raw, 1, literal.toDouble());
    }
    int step = SQLITE_ROW;
    while ((step = sqlite3_step(raw)) == SQLITE_ROW) {
        keys.push_back(sqlite3_column_int64(raw, 0));
        // The stop flag is read once per 4096 keys, so a cancelled read may step up to that many
        // more rows; it then returns false and leaves error empty.
        if (stop && keys.size() % 4096 == 0 && stop->load())
            return false;
    }
    // Any end other than SQLITE_DONE, for example a busy database, is an error with SQLite's
    // message.
    if (step != SQLITE_DONE) {
        error = QString::fromUtf8(sqlite3_errmsg(db));
        return false;
    }
    return true;
}

} // namespace

// The keys past the first page, read on a pool thread over a read-only connection of its own.
struct Dataset::KeyRead {
    // Guards target between the worker's posting and cancelKeyRead, so after cancelKeyRead returns
    // no new result gets posted.
    std::mutex mutex;
    Dataset* target = nullptr; // null once the dataset no longer waits for these keys
    // Read without the lock by stepKeys on the worker thread.
    std::atomic<bool> cancelled{false};
};

Dataset::KeyStatement Dataset::keyStatement() const
{
    // The filter runs in the statement, where an index can serve it; the keys are read
    // straight from SQLite, since a value object per row is what makes a large list slow.
    const std::optional<FilterTerm> term = parseFilter();
    // The dataset's SQL becomes a subquery, so keys come in the SQL's own order: for "select *
    // from t order by nome" with filter "uf = 'x'" the statement selects the key from that
    // subquery where "uf" = ?.
    QString sql = QLatin1String("select ") + quoted(key_) + QLatin1String(" from (") + sqlText() +
                  QLatin1Char(')');
    if (term)
        sql += QLatin1String(" where ") + quoted(term->column) + QLatin1String(" = ?");
    return {sql.toUtf8(), term ? term->literal : QVariant()};
}

std::vector<qint64> Dataset::selectKeys(const KeyStatement& statement, qint64 limit) const
{
    // Reads synchronously over the connection's own handle; limit -1 reads every key, and any
    // error throws.
    std::vector<qint64> keys;
    QString error;
    if (!stepKeys(connection_.handle(), statement.sql, statement.literal, limit, nullptr, keys,
                  error))
        fail(objectName() + QLatin1String(": ") + error);
    return keys;
}

void Dataset::readKeys(Keys scope)
{
    // A read under way and a far position both belong to the old list, so both are dropped before
    // the new one is read.
    cancelKeyRead();
    farKey_.reset();
    const KeyStatement statement = keyStatement();
    // One key past the page tells whether there are more.
    const qint64 limit = scope == Keys::FirstPage ? kPageRows + 1 : -1;
    keys_ = selectKeys(statement, limit);
    // With 129 keys back, 129 < 129 is false and the rest is read on the thread; with 60 back, the
    // list is already whole.
    keysComplete_ = limit < 0 || static_cast<qint64>(keys_.size()) < limit;
    if (!keysComplete_)
        startKeyRead(statement);
}

void Dataset::startKeyRead(const KeyStatement& statement)
{
    // The shared KeyRead lives as long as either side holds it; keyRead_ marks the current read,
    // so keysArrived can drop results of an older one.
    auto read = std::make_shared<KeyRead>();
    read->target = this;
    keyRead_ = read;
    // The worker opens the same file on a connection of its own, so the path is made absolute here
    // on the calling thread.
    const QString path =
        QFileInfo(connection_.param(QStringLiteral("Database"))).absoluteFilePath();
    QThreadPool::globalInstance()->start([read, path, statement] {
        std::optional<std::vector<qint64>> keys;
        sqlite3* raw = nullptr;
        // NOMUTEX suits a handle used by this one thread only; READONLY keeps the worker from
        // writing to the catalogue.
        const int opened = sqlite3_open_v2(path.toUtf8().constData(), &raw,
                                           SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, nullptr);
        const std::unique_ptr<sqlite3, int (*)(sqlite3*)> db(raw, sqlite3_close);
        // The statement may sort with the name collation ("collate nome"), so this connection
        // registers it as well, with a collator of its own.
        const std::unique_ptr<QCollator> collator = Connection::nameCollator();
        std::vector<qint64> found;
        QString error;
        // Any failure (open, busy timeout, collation, stepping, cancellation) leaves keys empty,
        // which tells keysArrived to read the keys on its own thread instead; the 5-second timeout
        // lets writers finish first.
        if (opened == SQLITE_OK && sqlite3_busy_timeout(raw, 5000) == SQLITE_OK &&
            Connection::addNameCollation(raw, collator.get()) &&
            stepKeys(raw, statement.sql, statement.literal, -1, &read->cancelled, found, error))
            keys = std::move(found);
        // The lock is held while posting, so cancelKeyRead either runs first (target is null,
        // nothing posted) or after the call is queued, and then keysArrived sees a read that is no
        // longer current.
        std::lock_guard lock(read->mutex);
        if (read->target)
            QMetaObject::invokeMethod(
                read->target,
                [target = read->target, read, keys = std::move(keys)]() mutable {
                    target->keysArrived(read, std::move(keys));
                },
                Qt::QueuedConnection);
    });
}

void Dataset::cancelKeyRead() const
{
    if (!keyRead_)
        return;
    {
        // Clearing target stops the worker from posting and setting cancelled stops stepKeys
        // early; both happen under the worker's lock.
        std::lock_guard lock(keyRead_->mutex);
        keyRead_->target = nullptr;
        keyRead_->cancelled = true;
    }
    // Only the dataset's share is dropped; the worker keeps its own until it ends.
    keyRead_.reset();
}

void Dataset::keysArrived(const std::shared_ptr<KeyRead>& read,
                          std::optional<std::vector<qint64>> keys)
{
    // A result from a read that was cancelled or replaced since is ignored by comparing the shared
    // pointers.
    if (read != keyRead_)
        return;
    keyRead_.reset();
    if (keys) {
        adoptKeys(std::move(*keys));
    } else {
        // The thread could not read them: read here, as before; a failure stays with the
        // first page's keys and is reported by the next call that needs the rest.
        try {
            completeKeys();
        } catch (const DatabaseError&) {
            return;
        }
    }
    // Attached sources hear of the longer list, for example to resize a grid.
    notify(Event::Dataset);
}

void Dataset::adoptKeys(std::vector<qint64> keys) const
{
    // The first page's keys lead the full list unless the table changed in between.
    const auto follow = [&](int index) {
        if (index < 0 || index >= static_cast<int>(keys_.size()) ||
            (index < static_cast<int>(keys.size()) && keys[index] == keys_[index]))
            return index;
        const auto it = std::find(keys.begin(), keys.end(), keys_[index]);
        return it == keys.end() ? std::min(index, static_cast<int>(keys.size()) - 1)
                                : static_cast<int>(it - keys.begin());
    };
    // A far position is known only by key, so it is found by key; returnTo_ moves with it when
    // both pointed at the same place.
    if (farKey_) {
        const auto it = std::find(keys.begin(), keys.end(), *farKey_);
        const int found = it == keys.end() ? std::min(pos_, static_cast<int>(keys.size()) - 1)
                                           : static_cast<int>(it - keys.begin());
        if (returnTo_ == pos_)
            returnTo_ = found;
        pos_ = found;
        farKey_.reset();
    } else {
        pos_ = follow(pos_);
    }
    insertAt_ = follow(insertAt_);
    returnTo_ = follow(returnTo_);
    // Swapped only after every follow, since follow reads both the old and the new list.
    keys_.swap(keys);
    keysComplete_ = true;
}

void Dataset::completeKeys() const
{
    if (keysComplete_)
        return;
    // The synchronous path: the thread is cancelled and every key is read on the connection here.
    cancelKeyRead();
    adoptKeys(selectKeys(keyStatement(), -1));
    // The views still show the first page. They hear of the whole list once the call that
    // needed it is over, since this may run inside a view's own painting.
    if (!keysNotice_) {
        keysNotice_ = true;
        auto* self = const_cast<Dataset*>(this);
        QMetaObject::invokeMethod(
            self,
            [self] {
                self->keysNotice_ = false;
                if (self->isActive())
                    self->notify(Event::Dataset);
            },
            Qt::QueuedConnection);
    }
}

bool Dataset::hasIndex(int index) const
{
    // An index inside the keys read answers at once; beyond them the whole list is read first.
    // Negative indexes are always false.
    if (index < static_cast<int>(keys_.size()))
        return index >= 0;
    completeKeys();
    return index >= 0 && index < static_cast<int>(keys_.size());
}

int Dataset::recordCount() const
{
    // A count needs every key, so the rest is read now if the thread has not delivered it yet.
    completeKeys();
    return static_cast<int>(keys_.size());
}

void Dataset::open()
{
    if (isActive())
        return;
    QSqlDatabase db = connection_.database();
    static const QRegularExpression from(
        QStringLiteral("\\bfrom\\s+\"?([A-Za-z_][A-Za-z0-9_]*)"),
        QRegularExpression::CaseInsensitiveOption);
    // The table is the first name after a "from" in the text, so for "select * from clientes c
    // join pedidos p ..." it is clientes; writes and lookups all go to that table.
    const QRegularExpressionMatch m = from.match(sqlText());
    if (!m.hasMatch())
        fail(objectName() + QLatin1String(": no table in the SQL text"));
    table_ = m.captured(1);

    QSqlQuery probe(db);
    // Limit 0 runs the statement only for its column names, reading no rows.
    if (!probe.exec(QLatin1String("select * from (") + sqlText() + QLatin1String(") limit 0")))
        fail(objectName(), probe);
    QStringList resultColumns;
    const QSqlRecord record = probe.record();
    for (int i = 0; i < record.count(); ++i)
        resultColumns << record.fieldName(i);
    probe.finish();

    QSqlQuery info(db);
    if (!info.exec(QLatin1String("pragma table_info(") + quoted(table_) + QLatin1Char(')')))
        fail(objectName(), info);
    QList<Column> columns;
    while (info.next())
        columns.append({info.value(1).toString(), info.value(2).toString()});

    try {
        bindFields(columns, resultColumns);
        readKeys(Keys::FirstPage);
    } catch (...) {
        // On a failure, fields made from the result columns are dropped, so the next open starts
        // again from the declared ones.
        fields_.resize(persistentCount_);
        throw;
    }
    cache_.clear();
    buffer_.clear();
    modified_.clear();
    // The cursor starts on the first row, or at -1 when there are no rows; eof is set only when
    // the list is empty.
    pos_ = keys_.empty() ? -1 : 0;
    bof_ = true;
    eof_ = keys_.empty();
    setState(DatasetState::Browse);
    notify(Event::Dataset);
}

void Dataset::close()
{
    if (!isActive())
        return;
    cancelKeyRead();
    farKey_.reset();
    keys_.clear();
    // Marked complete so nothing tries to read more keys while closed.
    keysComplete_ = true;
    cache_.clear();
    buffer_.clear();
    modified_.clear();
    pos_ = -1;
    bof_ = eof_ = true;
    // Keeps only the declared fields, as open began.
    fields_.resize(persistentCount_);
    setState(DatasetState::Inactive);
    notify(Event::Dataset);
}

Dataset::Row Dataset::emptyRow() const
{
    // One null slot per field, calculated ones included.
    return Row(static_cast<qsizetype>(fields_.size()));
}

void Dataset::calculate(Row& row) const
{
    // Nothing to do without a handler; rows then keep calculated slots null.
    if (!onCalcFields)
        return;
    // calcRow_ points at the row while the handler runs, so Field reads and writes go to that row
    // and not to the cursor's; Restore puts back the previous pointer even when the handler
    // throws, which also allows nested calls.
    struct Restore {
        Row*& slot;
        Row* previous;
        ~Restore() { slot = previous; }
    } restore{calcRow_, calcRow_};
    calcRow_ = &row;
    onCalcFields(const_cast<Dataset&>(*this));
}

void Dataset::fetchPage(int index) const
{
    // The page holding the index: index 300 gives 300 - 44 = 256, so rows 256 to 383, cut at the
    // key count.
    const int start = index - index % kPageRows;
    const int end = std::min<int>(start + kPageRows, static_cast<int>(keys_.size()));
    // Checked before reading, so the page just read always stays cached.
    if (cache_.size() + kPageRows > kCacheRows)
        cache_.clear();
    QList<qint64> wanted;
    for (int i = start; i < end; ++i) {
        if (!cache_.contains(keys_[i]))
            wanted << keys_[i];
    }
    // An index past the keys read is the far position, whose key comes from farKey_ through keyAt.
    if (index >= static_cast<int>(keys_.size()) && !cache_.contains(keyAt(index)))
        wanted << keyAt(index);
    if (wanted.isEmpty())
        return;

    QSqlQuery query(connection_.database());
    query.setForwardOnly(true);
    QString sql = fetchSql_;
    for (qsizetype i = 0; i < wanted.size(); ++i)
        sql += i == 0 ? QLatin1String("?") : QLatin1String(",?");
    query.prepare(sql + QLatin1Char(')'));
    for (qint64 id : std::as_const(wanted))
        query.addBindValue(id);
    if (!query.exec())
        fail(objectName(), query);
    // Rows come back in any order; each one is stored under the value in its key slot.
    while (query.next()) {
        Row row = emptyRow();
        int column = 0;
        for (const auto& field : fields_) {
            if (!field->calculated_)
                row[field->index_] = query.value(column++);
        }
        // Calculated fields are filled once per fetch and cached with the row.
        calculate(row);
        cache_.insert(row[keyIndex_].toLongLong(), row);
    }
    // A row deleted behind our back reads as empty rather than failing every paint.
    for (qint64 id : std::as_const(wanted)) {
        if (!cache_.contains(id)) {
            Row row = emptyRow();
            row[keyIndex_] = id;
            cache_.insert(id, row);
        }
    }
}

Dataset::Row Dataset::rowAt(int index) const
{
    // Throws when the index has no key; a cache miss fetches the whole page around the index.
    const qint64 id = keyAt(index);
    auto it = cache_.constFind(id);
    if (it == cache_.constEnd()) {
        fetchPage(index);
        it = cache_.constFind(id);
        // An empty row answers when the key is still not cached after the fetch.
        if (it == cache_.constEnd())
            return emptyRow();
    }
    return *it;
}

QVariant Dataset::currentValue(int index) const
{
    // The order matters: inside onCalcFields the row being calculated wins, then the edit buffer,
    // then the cursor's cached row.
    if (calcRow_)
        return calcRow_->value(index);
    if (isEditing())
        return buffer_.value(index);
    // A closed or empty dataset gives null.
    if (!isActive() || pos_ < 0)
        return {};
    return rowAt(pos_).value(index);
}

void Dataset::setCurrentValue(const Field& field, const QVariant& value)
{
    // During calculation only calculated fields may be written, and they go into the row being
    // calculated.
    if (calcRow_) {
        if (!field.calculated_)
            fail(field.name_ + QLatin1String(" cannot be changed while calculating"));
        (*calcRow_)[field.index_] = value;
        return;
    }
    if (!isEditing())
        fail(objectName() + QLatin1String(" is not in edit or insert state"));
    // Outside calculation the key field and calculated fields refuse writes; only table columns
    // are edited.
    if (field.readOnly_ || field.calculated_)
        fail(field.name_ + QLatin1String(" cannot be modified"));
    buffer_[field.index_] = value;
    // modified_ lists the slots that post() writes; untouched columns keep their stored values.
    modified_.insert(field.index_);
    // Calculated fields follow each change of the buffer.
    calculate(buffer_);
    notify(Event::Record);
}

QVariant Dataset::valueAt(int recNo, const Field& field) const
{
    // recNo counts from 1; an index past the keys read may make hasIndex read the whole list.
    if (!isActive() || !hasIndex(recNo - 1) || field.index_ < 0)
        return {};
    // Only Edit shows the buffer; during Insert the indexes still show stored rows.
    if (state_ == DatasetState::Edit && recNo - 1 == pos_)
        return buffer_.value(field.index_);
    return rowAt(recNo - 1).value(field.index_);
}

void Dataset::rowGone() const
{
    // Told to the operator as it stands, hence in the station's language.
    fail(objectName() + QStringLiteral(": o registro não existe mais"));
}

void Dataset::checkActive() const
{
    if (!isActive())
        fail(objectName() + QLatin1String(": the dataset is closed"));
}

void Dataset::checkBrowseMode()
{
    // Before moving, a pending edit is posted if anything changed, and dropped otherwise.
    checkActive();
    if (isEditing()) {
        if (isModified())
            post();
        else
            cancel();
    }
}

int Dataset::recNo() const
{
    // Counts from 1; 0 when closed or empty.
    return isActive() && pos_ >= 0 ? pos_ + 1 : 0;
}

void Dataset::moveTo(int index)
{
    // Moving to an index inside the keys read just drops the far key; the far row's neighbours
    // past them are known only through the whole list.
    if (farKey_ && index != pos_) {
        // From a row past the keys read, a neighbour needs them all.
        if (index >= static_cast<int>(keys_.size()))
            completeKeys();
        farKey_.reset();
    }
    // Any move clears both bof and eof; Scroll is sent only when the index changes.
    bof_ = eof_ = false;
    if (index != pos_) {
        pos_ = index;
        notify(Event::Scroll);
    }
}

void Dataset::setRecNo(int recNo)
{
    checkBrowseMode();
    if (keys_.empty())
        return;
    // Below 1 goes to the first row and past the end to the last (reading every key): recNo 0
    // gives index 0; recNo 99999 with 500 rows gives 499.
    moveTo(recNo < 1 ? 0 : hasIndex(recNo - 1) ? recNo - 1 : recordCount() - 1);
}

void Dataset::first()
{
    checkBrowseMode();
    const int previous = pos_;
    // The first row is always among the keys read, so no far key is needed.
    farKey_.reset();
    pos_ = keys_.empty() ? -1 : 0;
    bof_ = true;
    eof_ = keys_.empty();
    if (pos_ != previous)
        notify(Event::Scroll);
}

void Dataset::last()
{
    checkBrowseMode();
    // While keys are still coming, the table is asked for the last row (placeOf with lastRow)
    // instead of waiting; that works only for SQL that placeOf accepts, otherwise every key is
    // read below.
    if (!keysComplete_) {
        if (const std::optional<Place> place = placeOf({}, true); place && place->index >= 0) {
            moveFar(*place);
            eof_ = true;
            return;
        }
    }
    const int previous = pos_;
    pos_ = recordCount() - 1;
    eof_ = true;
    bof_ = keys_.empty();
    if (pos_ != previous)
        notify(Event::Scroll);
}

void Dataset::next()
{
    checkBrowseMode();
    // At the last row, next only sets eof; hasIndex reads the whole list when the next index
    // passes the keys read.
    if (pos_ >= 0 && hasIndex(pos_ + 1))
        moveTo(pos_ + 1);
    else
        eof_ = true;
}

void Dataset::prior()
{
    checkBrowseMode();
    // At the first row, prior only sets bof.
    if (pos_ > 0)
        moveTo(pos_ - 1);
    else
        bof_ = true;
}

qint64 Dataset::keyAt(int index) const {
    // Inside the keys read, the list answers; the far key stands for the cursor's index and no
    // other.
    if (index >= 0 && index < static_cast<int>(keys_.size()))
        return keys_[index];
    if (farKey_ && index == pos_)
        return *farKey_;
    fail(objectName() + QLatin1String(": no row ") + QString::number(index + 1));
}

void Dataset::moveFar(const Place& place) {
    // A place already found at its index in the keys read is an ordinary move.
    if (place.index < static_cast<int>(keys_.size()) && keys_[place.index] == place.key) {
        moveTo(place.index);
        return;
    }
    // Otherwise the cursor sits at that index known only by its key, until the whole list arrives
    // or the cursor leaves.
    farKey_ = place.key;
    bof_ = eof_ = false;
    pos_ = place.index;
    notify(Event::Scroll);
}

// Finds where a row lies in the full list by counting rows in the table, so a search past the keys
// read need not wait for them. Only SQL of the exact form "select * from t order by c", with "asc"
// optional, and at most 64 candidates are handled; otherwise it gives nothing and callers read
// every key. With lastRow it finds the list's final row; with no matching row it gives an empty
// Place.
std::optional<Dataset::Place> Dataset::placeOf(const QSet<qint64>& candidates, bool lastRow) const {
    static const QRegularExpression plain(
        QStringLiteral("^\\s*select\\s+\\*\\s+from\\s+\"?([A-Za-z_][A-Za-z0-9_]*)\"?\\s+"
                       "order\\s+by\\s+\"?([A-Za-z_][A-Za-z0-9_]*)\"?(?:\\s+asc)?\\s*$"),
        QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch m = plain.match(sqlText());
    if (!m.hasMatch() || candidates.size() > 64)
        return std::nullopt;
    const QString table = quoted(m.captured(1));
    const QString key = quoted(key_);
    // Sorting by the key itself needs no second sort column.
    const bool byKey = m.captured(2).compare(key_, Qt::CaseInsensitive) == 0;
    const QString column = quoted(m.captured(2));
    const std::optional<FilterTerm> term = parseFilter();
    const QString filter = term ? quoted(term->column) + QLatin1String(" = ?") : QString();
    const auto run = [&](QSqlQuery& query, const QString& sql, const QVariantList& values) {
        query.setForwardOnly(true);
        query.prepare(sql);
        for (const QVariant& v : values)
            query.addBindValue(v);
        if (term)
            query.addBindValue(term->literal);
        if (!query.exec())
            fail(objectName(), query);
    };
    const QString order = byKey ? key : column + QLatin1String(", ") + key;

    // Ties of the column fall in key order, as the list's own index or sort gives them.
    QSqlQuery query(connection_.database());
    QString sql = QLatin1String("select ") + key + QLatin1String(", ") + column +
                  QLatin1String(" from ") + table;
    QVariantList values;
    QStringList where;
    // The candidates go in as an "in" list; ordered by the list's order with limit 1, the first
    // candidate in list order comes back.
    if (!lastRow) {
        QStringList marks;
        for (qint64 id : candidates) {
            marks << QStringLiteral("?");
            values << id;
        }
        where << key + QLatin1String(" in (") + marks.join(QLatin1Char(',')) + QLatin1Char(')');
    }
    if (term)
        where << filter;
    if (!where.isEmpty())
        sql += QLatin1String(" where ") + where.join(QLatin1String(" and "));
    // lastRow reverses both sort columns, so limit 1 gives the final row of the list.
    sql += QLatin1String(" order by ") +
           (lastRow ? (byKey ? key + QLatin1String(" desc")
                             : column + QLatin1String(" desc, ") + key + QLatin1String(" desc"))
                    : order) +
           QLatin1String(" limit 1");
    run(query, sql, values);
    if (!query.next())
        return Place{};
    Place place{query.value(0).toLongLong(), -1};
    const QVariant value = query.value(1);
    query.finish();

    // Its index: every row less those after it, both counted on an index.
    // Each count a single range of one index: an "or" of ranges is counted row by row.
    const auto count = [&](const QString& condition, const QVariantList& bound) {
        // Every count also applies the filter, so indexes count only the rows the dataset shows.
        run(query,
            QLatin1String("select count(*) from ") + table + QLatin1String(" where ") + condition +
                (term ? QLatin1String(" and ") + filter : QString()),
            bound);
        query.next();
        const qint64 n = query.value(0).toLongLong();
        query.finish();
        return n;
    };
    if (byKey && !lastRow) {
        // Keys run nearly dense: a row in the front half counts the rows before it, which
        // spares counting the whole list.
        QSqlQuery ends(connection_.database());
        // The key is compared with the midpoint of the key range: with keys 1 to 1000 and key 300,
        // 299 < 700, so its index is the number of keys below 300; rows past the midpoint take the
        // total-minus-after path below.
        if (ends.exec(QLatin1String("select min(") + key + QLatin1String("), max(") + key +
                      QLatin1String(") from ") + table) &&
            ends.next() &&
            place.key - ends.value(0).toLongLong() < ends.value(1).toLongLong() - place.key) {
            place.index = static_cast<int>(count(key + QLatin1String(" < ?"), {place.key}));
            return place;
        }
    }
    sql = QLatin1String("select count(*) from ") + table;
    if (term)
        sql += QLatin1String(" where ") + filter;
    run(query, sql, {});
    query.next();
    const qint64 total = query.value(0).toLongLong();
    query.finish();
    // after counts the rows that follow the found row in list order. SQLite sorts nulls first in
    // ascending order, so after a null value come every non-null row and the nulls with a greater
    // key; after a value come greater values and equal values with a greater key.
    qint64 after = 0;
    if (lastRow)
        after = 0;
    else if (byKey)
        after = count(key + QLatin1String(" > ?"), {place.key});
    else if (value.isNull())
        after = count(column + QLatin1String(" is not null"), {}) +
                count(column + QLatin1String(" is null and ") + key + QLatin1String(" > ?"),
                      {place.key});
    else
        after = count(column + QLatin1String(" > ?"), {value}) +
                count(column + QLatin1String(" = ? and ") + key + QLatin1String(" > ?"),
                      {value, place.key});
    // Example: 1000 rows and 250 after the found one give index 749; lastRow gives total - 1.
    place.index = static_cast<int>(total - after - 1);
    return place;
}

int Dataset::indexOfKey(qint64 id) const
{
    // The far key maps to the cursor's own index.
    if (farKey_ && *farKey_ == id)
        return pos_;
    auto it = std::find(keys_.begin(), keys_.end(), id);
    // A key missing from a partial list makes the whole list be read before -1 is given.
    if (it == keys_.end() && !keysComplete_) {
        completeKeys();
        it = std::find(keys_.begin(), keys_.end(), id);
    }
    return it == keys_.end() ? -1 : static_cast<int>(it - keys_.begin());
}

bool Dataset::locate(const QString& fieldName, const QVariant& value, LocateOptions options)
{
    checkBrowseMode();
    const Field& field = fieldByName(fieldName);
    if (keys_.empty())
        return false;
    // PartialKey matches a prefix; CaseInsensitive ignores case; otherwise the whole value must
    // match exactly.
    const bool partial = options.testFlag(LocateOption::PartialKey);
    const Qt::CaseSensitivity cs =
        options.testFlag(LocateOption::CaseInsensitive) ? Qt::CaseInsensitive : Qt::CaseSensitive;
    // Prefix or case-insensitive searches compare as text even for number fields; otherwise
    // numbers compare as doubles, so 5 matches 5.0.
    const bool asText = isTextType(field.type_) || partial || cs == Qt::CaseInsensitive;
    const QString text = value.toString();
    const auto matches = [&](const QVariant& v) {
        // Null matches null and nothing else.
        if (value.isNull() || v.isNull())
            return value.isNull() && v.isNull();
        if (asText) {
            const QString s = v.toString();
            return partial ? s.startsWith(text, cs) : s.compare(text, cs) == 0;
        }
        bool ok = false;
        const double wanted = value.toDouble(&ok);
        return ok && v.toDouble() == wanted;
    };

    if (field.calculated_) {
        // A calculated field has no column to query, so every row is read and checked in list
        // order.
        for (int i = 0; i < recordCount(); ++i) {
            if (matches(rowAt(i).value(field.index_))) {
                moveTo(i);
                return true;
            }
        }
        return false;
    }

    // The table narrows the candidates; the rows this dataset holds decide the order.
    const QString column = quoted(field.fieldName_);
    QString sql = QLatin1String("select ") + quoted(key_) + QLatin1String(", ") + column +
                  QLatin1String(" from ") + quoted(table_);
    QVariantList bound;
    // caseless holds for a case-sensitive search or text without cased characters (such as "123"),
    // where SQL comparison is already exact enough.
    const bool caseless = cs == Qt::CaseSensitive || !hasCase(text);
    if (value.isNull()) {
        sql += QLatin1String(" where ") + column + QLatin1String(" is null");
    } else if (!asText || (caseless && !partial)) {
        sql += QLatin1String(" where ") + column + QLatin1String(" = ?");
        bound << (isTextType(field.type_) ? QVariant(text) : value);
    } else if (isTextType(field.type_) && caseless && !text.isEmpty() &&
               text.back().unicode() < 0x7F) {
        // A prefix as a range of the column's own order, which an index serves.
        sql += QLatin1String(" where ") + column + QLatin1String(" >= ? and ") + column +
               QLatin1String(" < ?");
        bound << text << text.chopped(1) + QChar(text.back().unicode() + 1);
    } else if (isTextType(field.type_) && isAscii(text)) {
        // LIKE folds ASCII letters only, hence the check above; the match is decided below.
        sql += QLatin1String(" where ") + column + QLatin1String(" like ? escape '\\'");
        bound << escapeLike(text) + (partial ? QLatin1String("%") : QLatin1String(""));
    }
    QSqlQuery query(connection_.database());
    query.setForwardOnly(true);
    query.prepare(sql);
    for (const QVariant& v : std::as_const(bound))
        query.addBindValue(v);
    if (!query.exec())
        fail(objectName(), query);
    // Keys come from the whole table, filter and SQL aside; the dataset's list decides which of
    // them count and in what order.
    QSet<qint64> found;
    while (query.next()) {
        if (matches(query.value(1)))
            found.insert(query.value(0).toLongLong());
    }
    if (found.isEmpty())
        return false;
    // The rows read so far come first in the list: a match there is the first.
    if (!keysComplete_) {
        for (int i = 0; i < static_cast<int>(keys_.size()); ++i) {
            if (found.contains(keys_[i])) {
                moveTo(i);
                return true;
            }
        }
        // Past them, the catalogue says where the row lies; the keys still come from the
        // thread, so the window never waits for every key.
        if (const std::optional<Place> place = placeOf(found, false)) {
            // None of the candidates is among the filtered rows, so nothing matches.
            if (place->index < 0)
                return false;
            moveFar(*place);
            return true;
        }
    }
    // A single match needs only its index.
    if (found.size() == 1) {
        const int index = indexOfKey(*found.cbegin());
        if (index >= 0)
            moveTo(index);
        return index >= 0;
    }
    // With several matches the first in list order wins; recordCount reads every key.
    for (int i = 0; i < recordCount(); ++i) {
        if (found.contains(keys_[i])) {
            moveTo(i);
            return true;
        }
    }
    return false;
}

Bookmark Dataset::bookmark() const
{
    if (!isActive() || pos_ < 0)
        return {};
    // A bookmark is the row's key, so it outlives reordering and refreshes while the row exists.
    return {keyAt(pos_), true};
}

bool Dataset::bookmarkValid(const Bookmark& bookmark) const
{
    // May read the whole list to find the key.
    return isActive() && bookmark.valid && indexOfKey(bookmark.id) >= 0;
}

void Dataset::gotoBookmark(const Bookmark& bookmark)
{
    checkBrowseMode();
    const int index = bookmark.valid ? indexOfKey(bookmark.id) : -1;
    // A key the list no longer holds throws.
    if (index < 0)
        fail(objectName() + QLatin1String(": record not found"));
    cache_.remove(bookmark.id); // read the row afresh
    moveTo(index);
    // Record follows the move, so views repaint the freshly read row.
    notify(Event::Record);
}

void Dataset::append()
{
    checkBrowseMode();
    // returnTo_ is where cancel puts the cursor back; insertAt_ is where post places the new key,
    // here the end of the list, which reads every key.
    returnTo_ = pos_;
    insertAt_ = recordCount();
    buffer_ = emptyRow();
    modified_.clear();
    // Calculated fields of the blank row are filled before the views see it.
    calculate(buffer_);
    setState(DatasetState::Insert);
    notify(Event::Record);
}

void Dataset::insert()
{
    checkBrowseMode();
    returnTo_ = pos_;
    // Inserts at the cursor, or at 0 in an empty list.
    insertAt_ = std::max(pos_, 0);
    buffer_ = emptyRow();
    modified_.clear();
    calculate(buffer_);
    setState(DatasetState::Insert);
    notify(Event::Record);
}

void Dataset::edit()
{
    checkActive();
    if (isEditing())
        return;
    // Editing an empty dataset becomes an insert.
    if (keys_.empty()) {
        insert();
        return;
    }
    // beforeEdit may throw to refuse, before the buffer or state change.
    if (beforeEdit)
        beforeEdit(*this);
    buffer_ = rowAt(pos_);
    // editKey_ keeps the row's key, so post and remove find it even when indexes shift.
    editKey_ = keyAt(pos_);
    modified_.clear();
    setState(DatasetState::Edit);
}

void Dataset::post()
{
    checkActive();
    if (!isEditing())
        return;
    // A key read still under way would not know the row written now.
    completeKeys();
    // Sorted so that columns and bound values line up in a steady order.
    QList<int> changed = modified_.values();
    std::sort(changed.begin(), changed.end());
    QSqlQuery query(connection_.database());
    const bool inserting = state_ == DatasetState::Insert;
    qint64 id = 0;
    if (!inserting) {
        // By its key: the full list may have moved the cursor's index off a row that went.
        id = editKey_;
        // With nothing changed, no update runs; only the cursor is placed.
        if (!changed.isEmpty()) {
            QStringList assignments;
            for (int i : changed)
                assignments << quoted(fields_[i]->fieldName_) + QLatin1String(" = ?");
            query.prepare(QLatin1String("update ") + quoted(table_) + QLatin1String(" set ") +
                          assignments.join(QLatin1String(", ")) + QLatin1String(" where ") +
                          quoted(key_) + QLatin1String(" = ?"));
            for (int i : changed)
                query.addBindValue(buffer_[i]);
            query.addBindValue(id);
            if (!query.exec())
                fail(objectName(), query);
            // No row changed means it was deleted meanwhile; rowGone throws and the dataset stays
            // in Edit.
            if (query.numRowsAffected() == 0)
                rowGone();
        }
        if (const int index = indexOfKey(id); index >= 0)
            pos_ = index;
    } else {
        // With no field typed, the table fills every column with its defaults.
        if (changed.isEmpty()) {
            query.prepare(QLatin1String("insert into ") + quoted(table_) +
                          QLatin1String(" default values"));
        } else {
            QStringList names;
            QStringList marks;
            for (int i : changed) {
                names << quoted(fields_[i]->fieldName_);
                marks << QStringLiteral("?");
            }
            query.prepare(QLatin1String("insert into ") + quoted(table_) + QLatin1String(" (") +
                          names.join(QLatin1String(", ")) + QLatin1String(") values (") +
                          marks.join(QLatin1String(", ")) + QLatin1Char(')'));
            for (int i : changed)
                query.addBindValue(buffer_[i]);
        }
        if (!query.exec())
            fail(objectName(), query);
        // The new row's key is placed at insertAt_ (already moved into the whole list by
        // completeKeys above), so it shows where it was inserted and not where the SQL's order
        // puts it, until the keys are read again.
        id = query.lastInsertId().toLongLong();
        keys_.insert(keys_.begin() + insertAt_, id);
        pos_ = insertAt_;
    }
    cache_.remove(id); // read back what the table kept
    buffer_.clear();
    modified_.clear();
    bof_ = eof_ = false;
    setState(DatasetState::Browse);
    // An insert changes the list's length and signals Dataset; an edit changes one row and signals
    // Record.
    notify(inserting ? Event::Dataset : Event::Record);
    if (afterPost)
        afterPost(*this);
}

void Dataset::cancel()
{
    if (!isEditing())
        return;
    // An inserted row never entered the list: the cursor goes back to where it stood, clamped into
    // range. An edit keeps its index.
    if (state_ == DatasetState::Insert)
        pos_ = keys_.empty() ? -1 : std::clamp(returnTo_, 0, recordCount() - 1);
    buffer_.clear();
    modified_.clear();
    setState(DatasetState::Browse);
    notify(Event::Record);
}

void Dataset::remove()
{
    checkActive();
    // Deleting a row not yet posted is the same as cancelling it.
    if (state_ == DatasetState::Insert) {
        cancel();
        return;
    }
    if (keys_.empty())
        fail(objectName() + QLatin1String(": cannot delete from an empty dataset"));
    // The row the operator sees, by its key: reading the rest of the keys may find it gone.
    const qint64 id = isEditing() ? editKey_ : keyAt(pos_);
    completeKeys();
    // The rules before a delete see the row as stored, not half-typed changes.
    cancel();
    // Taken after the whole list is read, so the index fits the final list.
    const int index = indexOfKey(id);
    QSqlQuery query(connection_.database());
    // The row must still exist before beforeDelete runs; a missing row or key throws through
    // rowGone.
    query.prepare(QLatin1String("select 1 from ") + quoted(table_) + QLatin1String(" where ") +
                  quoted(key_) + QLatin1String(" = ?"));
    query.addBindValue(id);
    if (!query.exec())
        fail(objectName(), query);
    if (index < 0 || !query.next())
        rowGone();
    query.finish();
    // The cursor is put on the row so that beforeDelete reads its fields; beforeDelete may throw
    // to refuse.
    pos_ = index;
    if (beforeDelete)
        beforeDelete(*this);
    query.prepare(QLatin1String("delete from ") + quoted(table_) + QLatin1String(" where ") +
                  quoted(key_) + QLatin1String(" = ?"));
    query.addBindValue(id);
    if (!query.exec())
        fail(objectName(), query);
    if (query.numRowsAffected() == 0)
        rowGone();
    // The key leaves the list, and the cursor stays at the same index, which now holds the next
    // row; after the last row it moves back one.
    keys_.erase(keys_.begin() + pos_);
    cache_.remove(id);
    if (keys_.empty()) {
        pos_ = -1;
        bof_ = eof_ = true;
    } else if (pos_ >= recordCount()) {
        pos_ = recordCount() - 1;
        bof_ = false;
        eof_ = true;
    } else {
        bof_ = eof_ = false;
    }
    notify(Event::Dataset);
    if (afterDelete)
        afterDelete(*this);
}

void Dataset::refresh()
{
    // Rereads the keys and drops the cache; the cursor follows its row's key, and when that row is
    // gone stays near the old index: index 10 in a list now 8 long gives 7.
    checkBrowseMode();
    const int previous = pos_;
    const qint64 id = pos_ >= 0 ? keyAt(pos_) : 0;
    readKeys();
    cache_.clear();
    int index = previous >= 0 ? indexOfKey(id) : -1;
    if (index < 0)
        index = std::min(previous, recordCount() - 1);
    pos_ = keys_.empty() ? -1 : std::max(index, 0);
    bof_ = eof_ = keys_.empty();
    notify(Event::Dataset);
    if (afterRefresh)
        afterRefresh(*this);
}

void Dataset::setFilter(const QString& filter)
{
    // The text is always stored; the rows change only while the dataset is active and filtered,
    // then the first page is reread and the cursor goes to the first row.
    if (filter == filter_)
        return;
    filter_ = filter;
    if (isActive() && filtered_) {
        checkBrowseMode();
        readKeys(Keys::FirstPage);
        first();
        notify(Event::Dataset);
    }
}

void Dataset::setFiltered(bool on)
{
    if (on == filtered_)
        return;
    filtered_ = on;
    // Without a filter text the rows are the same either way.
    if (isActive() && !filter_.trimmed().isEmpty()) {
        checkBrowseMode();
        readKeys(Keys::FirstPage);
        first();
        notify(Event::Dataset);
    }
}

void Dataset::disableControls()
{
    // Calls nest; the first records the state, and notify sends nothing while the count is above
    // 0.
    if (disableCount_++ == 0)
        disabledState_ = state_;
}

void Dataset::enableControls()
{
    // An enable without a matching disable is ignored; the last one sends State if the state
    // changed meanwhile, then always Dataset, since every notice in between was dropped.
    if (disableCount_ == 0 || --disableCount_ > 0)
        return;
    if (disabledState_ != state_)
        notify(Event::State);
    notify(Event::Dataset);
}

void Dataset::setState(DatasetState state)
{
    // No notice when the state stays the same.
    if (state == state_)
        return;
    state_ = state;
    notify(Event::State);
}

void Dataset::notify(Event event)
{
    if (disableCount_ > 0)
        return;
    // Sent over a copy, so a handler that attaches or detaches a source does not disturb the loop.
    const QList<DataSource*> sources = sources_;
    for (DataSource* source : sources) {
        switch (event) {
        case Event::State:
            emit source->stateChanged();
            break;
        case Event::Dataset:
            emit source->datasetChanged();
            break;
        case Event::Record:
            emit source->recordChanged();
            break;
        case Event::Scroll:
            emit source->scrolled();
            break;
        }
    }
}

void Dataset::attach(DataSource* source)
{
    // A source is held at most once, so it hears each notice once.
    if (!sources_.contains(source))
        sources_.append(source);
}

void Dataset::detach(DataSource* source)
{
    sources_.removeAll(source);
}

// ----------------------------------------------------------------------- DataSource

DataSource::DataSource(const QString& name, QObject* parent) : QObject(parent)
{
    setObjectName(name);
}

DataSource::DataSource(Dataset& dataset, const QString& name, QObject* parent)
    : DataSource(name, parent)
{
    setDataset(&dataset);
}

DataSource::~DataSource()
{
    // The pointer is null once the dataset is gone, since its destructor clears it.
    if (dataset_)
        dataset_->detach(this);
}

void DataSource::setDataset(Dataset* dataset)
{
    // Setting the same dataset again does nothing; a change detaches from the old, attaches to the
    // new and emits both signals so views rebind and recheck the state.
    if (dataset == dataset_)
        return;
    if (dataset_)
        dataset_->detach(this);
    dataset_ = dataset;
    if (dataset_)
        dataset_->attach(this);
    emit datasetChanged();
    emit stateChanged();
}

} // namespace zj8
