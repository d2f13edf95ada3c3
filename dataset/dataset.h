#pragma once

#include <QFlags>
#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <vector>

namespace zj8 {

class Connection;
class Dataset;
class DataSource;

// Any failure of the catalogue layer: connection, SQL, conversion of a field value,
// an operation the dataset's state does not allow.
class DatabaseError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

enum class DatasetState { Inactive, Browse, Edit, Insert };

enum class FieldType { Integer, String, Memo, Float, Bcd, DateTime };

enum class LocateOption { CaseInsensitive = 0x1, PartialKey = 0x2 };
Q_DECLARE_FLAGS(LocateOptions, LocateOption)
Q_DECLARE_OPERATORS_FOR_FLAGS(LocateOptions)

// A row of the dataset, found again by its key after reopening or moving.
struct Bookmark {
    qint64 id = 0;
    bool valid = false;
};

// One column of a dataset, or a calculated value. Persistent fields are declared
// before the dataset opens and are named after the dataset and the column
// ("Sql_ClipsCODIGO"); they read and write the dataset's current row.
class Field {
    class Key {
        friend class Dataset;
        Key() = default;
    };

public:
    Field(Key, Dataset& dataset, QString name, QString fieldName, bool calculated);
    Field(const Field&) = delete;
    Field& operator=(const Field&) = delete;

    const QString& name() const { return name_; }
    const QString& fieldName() const { return fieldName_; }
    FieldType dataType() const { return type_; }
    // Characters a text may hold; 0 when unbounded.
    int size() const { return size_; }
    bool isCalculated() const { return calculated_; }
    bool isReadOnly() const { return readOnly_; }
    int tag() const { return tag_; }
    void setTag(int tag) { tag_ = tag; }
    Dataset& dataset() const { return dataset_; }

    // The value of the current row; null on a closed or empty dataset.
    QVariant value() const;
    bool isNull() const;
    QString asString() const;
    int asInteger() const;  // 0 for null; DatabaseError for a text that is no number
    qint64 asLargeInt() const;
    double asFloat() const; // 0 for null
    double asCurrency() const;

    // Writes need the dataset in edit or insert state (or a calculation for a
    // calculated field). A text longer than size() is refused, never cut.
    void setValue(const QVariant& value);
    void setAsString(const QString& value);
    void setAsInteger(qint64 value);
    void setAsFloat(double value);
    // Four decimal places, then the column's own scale; halves go to the even neighbour.
    void setAsCurrency(double value);
    void clear();

private:
    friend class Dataset;
    QVariant convert(const QVariant& value) const;

    Dataset& dataset_;
    QString name_;
    QString fieldName_;
    FieldType type_ = FieldType::String;
    int size_ = 0;
    int scale_ = -1; // decimal places kept by a Bcd column; -1 when not fixed
    bool calculated_ = false;
    bool readOnly_ = false;
    int tag_ = 0;
    int index_ = -1; // position in a row
};

// A query over one table of a Connection: SQL text as lines, a cursor with a 1-based
// record number, editing that writes the table's row by its ID, a client-side filter
// and events. Opening reads the keys of the first page; the rest are read on a thread of
// their own and arrive as a datasetChanged, unless a call needs them sooner (a count, the
// last row, a write), which reads them at once. The rows themselves are fetched in pages
// as the cursor or a grid reaches them, so large tables open fast.
class Dataset : public QObject {
    Q_OBJECT

public:
    Dataset(Connection& connection, const QString& name, QObject* parent = nullptr);
    ~Dataset() override;

    // The SQL text, one entry per line; a change takes effect at the next open.
    QStringList& sql() { return sql_; }
    const QStringList& sql() const { return sql_; }

    // Persistent fields; declared while the dataset is closed.
    Field& addField(const QString& fieldName);
    Field& addCalculatedField(const QString& fieldName, FieldType type, int size);
    Field& fieldByName(const QString& fieldName) const; // DatabaseError when unknown
    Field* findField(const QString& fieldName) const;
    QList<Field*> fields() const;

    void open();
    void close();
    bool isActive() const { return state_ != DatasetState::Inactive; }
    DatasetState state() const { return state_; }
    bool isEditing() const
    {
        return state_ == DatasetState::Edit || state_ == DatasetState::Insert;
    }
    bool isModified() const { return !modified_.isEmpty(); }

    bool isEmpty() const { return keys_.empty(); }
    int recordCount() const;
    // The rows whose keys are read so far, for a grid's length: recordCount() once the keys
    // read after opening have arrived, and never a reason to read them.
    int loadedRecordCount() const { return static_cast<int>(keys_.size()); }
    int recNo() const; // 1-based; 0 when empty or closed
    void setRecNo(int recNo);
    bool eof() const { return eof_; }
    bool bof() const { return bof_; }
    void first();
    void last();
    void next();
    void prior();
    // Moves to the first row, in list order, whose field matches; false leaves the cursor.
    bool locate(const QString& fieldName, const QVariant& value, LocateOptions options = {});

    Bookmark bookmark() const;
    bool bookmarkValid(const Bookmark& bookmark) const;
    void gotoBookmark(const Bookmark& bookmark); // DatabaseError when the row is gone

    void append();
    void insert();
    void edit();
    void post();
    void cancel();
    void remove();
    // Reads the rows again, keeping the cursor on its row where it still exists.
    void refresh();

    // While disabled, bound controls hear nothing; they catch up when re-enabled.
    void disableControls();
    void enableControls();
    bool controlsDisabled() const { return disableCount_ > 0; }

    // Client-side filter of the form "column='text'" (quotes inside doubled) or
    // "column=number"; applied while filtered() is on, kept across reopening.
    const QString& filter() const { return filter_; }
    void setFilter(const QString& filter);
    bool filtered() const { return filtered_; }
    void setFiltered(bool on);

    int tag() const { return tag_; }
    void setTag(int tag) { tag_ = tag; }

    // The table that posts write; taken from the SQL text's "from".
    const QString& updateTable() const { return table_; }

    // A row's value by position (1-based) without moving the cursor: grids, look-up lists.
    QVariant valueAt(int recNo, const Field& field) const;
    // Rows held in memory; a grid over a large table keeps this small.
    int fetchedRowCount() const { return static_cast<int>(cache_.size()); }

    // Events, one handler each. A "before" handler stops the action by throwing.
    std::function<void(Dataset&)> beforeEdit;
    std::function<void(Dataset&)> afterPost;
    std::function<void(Dataset&)> afterRefresh;
    std::function<void(Dataset&)> beforeDelete;
    std::function<void(Dataset&)> afterDelete;
    std::function<void(Dataset&)> onCalcFields;

private:
    friend class Field;
    friend class DataSource;
    using Row = QList<QVariant>;
    struct Column {
        QString name;
        QString declaredType;
    };
    struct FilterTerm {
        QString column;
        QVariant literal;
    };
    enum class Event { State, Dataset, Record, Scroll };

    QString sqlText() const;
    QVariant currentValue(int index) const;
    void setCurrentValue(const Field& field, const QVariant& value);
    Row rowAt(int index) const;
    void fetchPage(int index) const;
    void calculate(Row& row) const;
    [[noreturn]] void rowGone() const;
    void bindFields(const QList<Column>& columns, const QStringList& resultColumns);
    enum class Keys { All, FirstPage };
    struct KeyRead;
    struct KeyStatement {
        QByteArray sql;
        QVariant literal; // bound to the filter's "?" when valid
    };
    KeyStatement keyStatement() const;
    // On this thread, at most `limit` keys (-1: all).
    std::vector<qint64> selectKeys(const KeyStatement& statement, qint64 limit) const;
    void readKeys(Keys keys = Keys::All);
    void startKeyRead(const KeyStatement& statement);
    void keysArrived(const std::shared_ptr<KeyRead>& read, std::optional<std::vector<qint64>> keys);
    void cancelKeyRead() const;
    // Takes a full list of keys, the cursor staying on its row.
    void adoptKeys(std::vector<qint64> keys) const;
    // Reads every key now when only the first page's are known.
    void completeKeys() const;
    // Whether row `index` exists, reading every key when it lies beyond those known.
    bool hasIndex(int index) const;
    std::optional<FilterTerm> parseFilter() const;
    void checkActive() const;
    void checkBrowseMode();
    void moveTo(int index);
    Row emptyRow() const;
    void refetch(qint64 id);
    void setState(DatasetState state);
    void notify(Event event);
    void attach(DataSource* source);
    void detach(DataSource* source);
    int indexOfKey(qint64 id) const;
    // The key of row `index`: one read, or the cursor's own past them.
    qint64 keyAt(int index) const;
    struct Place {
        qint64 key = 0;
        int index = -1; // -1: none of the candidates is in the list
    };
    // Where a row lies in the list, asked of the catalogue's indexes rather than read from
    // every key: the first of `candidates` in list order, or the last row when empty.
    // Nothing when the list's text is not a plain table in the order of one column.
    std::optional<Place> placeOf(const QSet<qint64>& candidates, bool lastRow) const;
    // Puts the cursor on a row past the keys read so far; their arrival finds its index again.
    void moveFar(const Place& place);

    Connection& connection_;
    QStringList sql_;
    QString fetchSql_;
    std::vector<std::unique_ptr<Field>> fields_;
    int persistentCount_ = 0;
    QString table_;
    QString key_ = QStringLiteral("ID");
    int keyIndex_ = -1;
    DatasetState state_ = DatasetState::Inactive;
    mutable std::vector<qint64> keys_;
    mutable bool keysComplete_ = true;
    mutable bool keysNotice_ = false; // the views are yet to hear of keys read on this thread
    mutable std::shared_ptr<KeyRead> keyRead_;
    // Indices into keys_, kept on their rows when the keys arrive late.
    mutable int pos_ = -1;
    // The cursor's key while it stands past the keys read so far.
    mutable std::optional<qint64> farKey_;
    bool bof_ = true;
    bool eof_ = true;
    mutable QHash<qint64, Row> cache_;
    mutable Row* calcRow_ = nullptr;
    Row buffer_;
    qint64 editKey_ = 0; // the row an edit writes, whatever the cursor's index becomes
    QSet<int> modified_;
    mutable int insertAt_ = 0;
    mutable int returnTo_ = -1;
    int disableCount_ = 0;
    DatasetState disabledState_ = DatasetState::Inactive;
    QString filter_;
    bool filtered_ = false;
    int tag_ = 0;
    QList<DataSource*> sources_;
};

// Binds controls to a dataset and tells them what changed.
class DataSource : public QObject {
    Q_OBJECT

public:
    explicit DataSource(const QString& name, QObject* parent = nullptr);
    DataSource(Dataset& dataset, const QString& name, QObject* parent = nullptr);
    ~DataSource() override;

    Dataset* dataset() const { return dataset_; }
    void setDataset(Dataset* dataset);
    DatasetState state() const
    {
        return dataset_ ? dataset_->state() : DatasetState::Inactive;
    }

signals:
    void stateChanged();
    // The rows changed as a whole: opened, closed, reopened, refreshed, filtered, a row
    // added or removed.
    void datasetChanged();
    // The current row's values changed.
    void recordChanged();
    // The cursor moved to another row.
    void scrolled();

private:
    friend class Dataset;
    Dataset* dataset_ = nullptr;
};

} // namespace zj8
