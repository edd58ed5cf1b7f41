#pragma once

#include <QDate>
#include <QDateTime>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <algorithm>
#include <functional>
#include <memory>
#include <stdexcept>
#include <vector>

namespace sw::store {

class DataSource;
class Dataset;

// A failure of the data layer (engine error, conversion error, SQL error). what() is a
// complete sentence for a person; it names the table, field or statement.
class DatasetError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// Thrown by a before-post/edit/insert/delete handler to reject the step silently: the
// handler has already shown its own message; the dataset shows nothing more and keeps
// its state and every typed value.
struct SilentAbort
{
};

enum class DatasetState { Inactive, Browse, Edit, Insert };
// "Inactive", "Browse", "Edit", "Insert" (the names a status line shows).
QString stateName(DatasetState state);

enum class FieldKind { Text, Memo, Integer, Float, Money, Date, Time, DateTime, Boolean, AutoInc, Bytes, Blob, Bcd, Other };

// One field of a dataset's current record (or of the record being edited or inserted).
// Owned by its dataset; valid while the dataset is open. Reading an empty field gives
// empty text, 0, false or an invalid date as the accessor dictates, and isNull() is
// true. Setters require Edit or Insert state (else DatasetError) and emit the data
// source's data-change event naming the field; text is converted with the current
// default QLocale, and a text that does not convert raises DatasetError naming the
// field and leaves the old value. Text longer than an Alpha field is cut to its width.
class Field
{
public:
    virtual ~Field() = default;

    virtual QString name() const = 0;
    virtual FieldKind kind() const = 0;
    virtual int size() const = 0;  // Alpha width; Memo leader; 0 for the others

    virtual bool isNull() const = 0;
    virtual QVariant value() const = 0;
    virtual QString asString() const = 0;
    virtual qint64 asInteger() const = 0;
    virtual double asFloat() const = 0;
    virtual double asMoney() const = 0;
    virtual QDate asDate() const = 0;
    virtual QDateTime asDateTime() const = 0;
    virtual bool asBoolean() const = 0;

    virtual void setValue(const QVariant &value) = 0;  // null QVariant clears
    virtual void setString(const QString &text) = 0;
    virtual void setInteger(qint64 value) = 0;
    virtual void setFloat(double value) = 0;
    virtual void setMoney(double value) = 0;
    virtual void setDate(const QDate &value) = 0;
    virtual void setDateTime(const QDateTime &value) = 0;
    virtual void setBoolean(bool value) = 0;
    virtual void clear() = 0;

    // The text asString() gives for a value of this field (grids show rows other than
    // the current one with it; see Dataset::recordValues).
    virtual QString toText(const QVariant &value) const = 0;
};

// A position that survives changes elsewhere (see sw::pdx::Bookmark); opaque.
struct DatasetBookmark
{
    QByteArray data;
    bool isValid() const { return !data.isEmpty(); }
    bool operator==(const DatasetBookmark &) const = default;
};

// A table or query with a cursor and a current record, as the windows use them.
// Behaviour (states, post/cancel, moves that post first, delete, refresh, filters,
// master/detail, record counts, event order) follows the data-aware component model
// the windows were designed for; see the implementation file's header comment.
//
// Moves and post return false when a before-post handler rejected silently (the move
// did not happen, the state and typed values stay). Every other failure raises
// DatasetError. All calls happen on the GUI thread.
class Dataset : public QObject
{
    Q_OBJECT
public:
    ~Dataset() override;

    // The folder whose tables this dataset reads ("pointing the dataset at DataFolder").
    // Changing it closes the dataset.
    void setDatabaseName(const QString &folder);
    QString databaseName() const;

    void open();
    void close();
    bool isActive() const;
    DatasetState state() const;

    bool first();
    bool prior();
    bool next();
    bool last();
    int moveBy(int distance);  // returns the distance actually moved
    bool eof() const;          // after a move past the last record, or when empty
    bool bof() const;
    bool isEmpty() const;
    // Records visible through the filter and the detail link (a new record being
    // inserted is not counted).
    int recordCount() const;
    // The record count when it is at most `limit`, else `limit` + 1 ("more than that"),
    // reading no further than needed: a grid shows the first rows of a long view
    // without counting it to its end. An exact answer is cached like recordCount().
    int recordCountUpTo(int limit) const;
    // Whether recordCount() would answer from its cache, without reading anything.
    bool recordCountKnown() const;
    // Whether the current record is the last of the view (true when the view is empty),
    // found by looking one record ahead instead of counting the view.
    bool isLastRecord() const;
    // 1-based number of the current record in the view, 0 when inactive or empty. In
    // Insert state: the row the new record is shown at (the current record's number
    // after insert(), recordCount() + 1 after append()).
    int recNo() const;
    // Moves to the n-th record of the view (1-based); false when out of range.
    bool setRecNo(int n);

    // The values of the n-th row (1-based, numbered as recNo() numbers them, so in
    // Insert state the new record is row recNo()) without moving the current record and
    // without events: for grids painting rows. Empty when n is out of range.
    QVariantList recordValues(int n) const;

    QList<Field *> fields() const;
    Field *fieldByName(const QString &name) const;  // ignoring case; DatasetError when absent
    Field *findField(const QString &name) const;    // nullptr when absent

    void edit();     // Browse → Edit; on an empty view starts an insert
    void insert();   // new record before the current one
    void append();   // new record at the end
    bool post();     // false on a silent rejection
    void cancel();
    void remove();   // "Delete"; in Insert state cancels the insert
    bool refresh();  // settles the state like a move, then re-reads
    bool modified() const;

    DatasetBookmark bookmark() const;
    bool gotoBookmark(const DatasetBookmark &bookmark);

    // Handlers run in the order they were added; throw SilentAbort to reject.
    void addBeforePost(std::function<void(Dataset &)> handler);
    void addBeforeEdit(std::function<void(Dataset &)> handler);
    void addBeforeInsert(std::function<void(Dataset &)> handler);
    void addBeforeDelete(std::function<void(Dataset &)> handler);

signals:
    void stateChanged(sw::store::DatasetState state);
    void afterOpen();
    void afterClose();
    void afterScroll();
    void afterPost();
    void afterDelete();
    void afterCancel();
    // A field of the current record changed (field), or the record/set changed (nullptr).
    void recordChanged(sw::store::Field *field);

protected:
    explicit Dataset(QObject *parent = nullptr);

    // The cursor hooks a concrete dataset implements. The base class owns everything a
    // window sees: states, the edit buffer, the Field objects, before-handlers, events,
    // settling a pending edit before a move, eof/bof, and caches of the record count
    // and of record numbers (a sparse list of bookmarks, so a grid that jumps to the
    // last row never walks or holds the whole view). The hooks only move a cursor over
    // the visible records (through filter and detail link) and read or write them.
    //
    // A subclass calls close() in its destructor: ~Dataset cannot reach the hooks.
    //
    // Contract for every hook:
    // - Called only while the dataset is active (between openCursor and closeCursor),
    //   except openCursor itself. Never called re-entrantly.
    // - Failures raise DatasetError with a sentence for a person (engine errors
    //   translated); the base then leaves its state and edit buffer as they were.
    // - "Visible" means passing the filter and the detail link; a hook never stops on a
    //   hidden record.
    // - Values travel as QVariant typed by the field's FieldKind: Text/Memo QString,
    //   Integer/AutoInc qint64, Float/Money double, Bcd QString (decimal text, C locale),
    //   Date QDate, Time QTime, DateTime QDateTime (local time), Boolean bool,
    //   Bytes/Blob QByteArray; an empty field is a null QVariant.
    struct FieldInfo {
        QString name;
        FieldKind kind = FieldKind::Text;
        int size = 0;           // as Field::size()
        bool readOnly = false;  // AutoInc and computed columns; setters refuse
    };

    // Names the dataset in error texts ("orders.DB", "the query").
    virtual QString displayName() const = 0;
    // Opens the data (databaseName() tells the folder) and describes the fields. The
    // cursor position afterwards does not matter: the base calls cursorFirst().
    virtual QList<FieldInfo> openCursor() = 0;
    // Releases the data; must not throw.
    virtual void closeCursor() = 0;

    // Moves. Each returns true when the cursor now stands on a visible record.
    // cursorFirst/cursorLast return false only for an empty view. cursorNext and
    // cursorPrior return false when there is no further visible record, and then the
    // cursor stays on the record it was on.
    virtual bool cursorFirst() = 0;
    virtual bool cursorLast() = 0;
    virtual bool cursorNext() = 0;
    virtual bool cursorPrior() = 0;
    // The current record's values, one per field in FieldInfo order. The base reads it
    // lazily (once per record it shows), never while walking past records.
    virtual QVariantList readRecord() = 0;
    // The number of visible records. Called only when someone asks; the base caches the
    // answer until the view changes (post, delete, refresh, viewChanged()).
    virtual int countRecords() = 0;
    // Counts visible records up to `limit` and stops there; a count known at no cost
    // may be returned whole, above `limit`. The default counts them all.
    virtual int countRecordsUpTo(int limit) { return std::min(countRecords(), limit); }
    // A stable position of the current record and a way back to it; false when the
    // record is gone or no longer visible (the cursor then does not move).
    virtual DatasetBookmark cursorBookmark() const = 0;
    virtual bool cursorGotoBookmark(const DatasetBookmark &bookmark) = 0;

    // Writing. canModify() false makes edit/insert/append/remove raise DatasetError
    // before any handler runs, and the write hooks are never called; their defaults
    // raise DatasetError.
    virtual bool canModify() const { return false; }
    // Defaults for a new record (a detail table puts its master's link values here).
    virtual void initRecord(QVariantList &values);
    // Writes the new record, then stands on it wherever the order puts it; when it is
    // not visible (filter, link), on the visible record after its place, else the one
    // before, else the view is empty.
    virtual void postInsert(const QVariantList &values);
    // Replaces the current record with the same rules of position afterwards.
    virtual void postEdit(const QVariantList &values);
    // Deletes the current record; the cursor moves to the next visible record, or the
    // previous one when it was the last.
    virtual void deleteRecord();
    // Re-reads the data (changes made through other datasets or SQL become visible) and
    // stands on the same record when it is still visible, else on its nearest visible
    // neighbour (the following one first).
    virtual void refreshCursor() = 0;

    // For subclasses. viewChanged(): the subclass changed the set of visible records or
    // moved the cursor on its own (filter switched, master moved): drops the cached
    // count, record numbers and values, then emits afterScroll and the data change.
    // The subclass calls settle() first: it posts a modified record (false when a
    // before-post handler rejected it) or cancels an unmodified new one, exactly as a
    // move does.
    void viewChanged();
    bool settle();
    // Raises DatasetError("<displayName()>: <message>").
    [[noreturn]] void fail(const QString &message) const;

private:
    friend class DataSource;
    friend class FieldImpl;

    struct Private;
    std::unique_ptr<Private> d;
};

// A table of the folder named by its file name ("orders.DB"; case does not matter).
class Table : public Dataset
{
    Q_OBJECT
public:
    explicit Table(QObject *parent = nullptr);
    ~Table() override;

    void setTableName(const QString &fileName);
    QString tableName() const;
    // Order by a named secondary index ("INVDATE"), or by indexed fields
    // ("INVOICE;ID;IDATE"); empty for the primary key. Changing it keeps the record.
    void setIndexName(const QString &name);
    void setIndexFieldNames(const QString &fieldNames);

    // Master/detail: show only records whose detail fields equal the master's current
    // values; follows every move, refresh and post of the master; inserting fills them.
    // masterFields and detailFields are ";"-separated lists of equal length.
    void setMasterSource(DataSource *master);
    void setMasterFields(const QString &masterFields);
    void setDetailFields(const QString &detailFields);

    // Filter "FIELD='value'" (a quote inside the value doubled); switched by
    // setFiltered; setFilterIgnoreCase compares without regard to case.
    void setFilter(const QString &expression);
    QString filter() const;
    void setFiltered(bool on);
    bool filtered() const;
    void setFilterIgnoreCase(bool on);
    bool filterIgnoreCase() const;

protected:
    QString displayName() const override;
    QList<FieldInfo> openCursor() override;
    void closeCursor() override;
    bool cursorFirst() override;
    bool cursorLast() override;
    bool cursorNext() override;
    bool cursorPrior() override;
    QVariantList readRecord() override;
    int countRecords() override;
    int countRecordsUpTo(int limit) override;
    DatasetBookmark cursorBookmark() const override;
    bool cursorGotoBookmark(const DatasetBookmark &bookmark) override;
    bool canModify() const override;
    void initRecord(QVariantList &values) override;
    void postInsert(const QVariantList &values) override;
    void postEdit(const QVariantList &values) override;
    void deleteRecord() override;
    void refreshCursor() override;

private:
    void masterChanged();
    void readLink();
    void relink();
    void reorder();
    void applyFilter(const QString &text, bool on);
    void refilter(const QString &text, bool on, bool ignoreCase);

    struct TablePrivate;
    std::unique_ptr<TablePrivate> t;
};

// Local SQL over the tables of the folder (table names written as file names, quoted
// or not). Named parameters ":NAME" are bound by name with typed values, never
// spliced into the text. A SELECT is opened and read like a read-only table; other
// statements run with execSql() and report rowsAffected(). Changing the SQL closes the
// query and drops its parameters' values.
class Query : public Dataset
{
    Q_OBJECT
public:
    explicit Query(QObject *parent = nullptr);
    ~Query() override;

    void setSql(const QString &sql);
    QString sql() const;
    QStringList paramNames() const;
    void setParam(const QString &name, const QVariant &value);  // DatasetError when unknown
    QVariant param(const QString &name) const;

    void prepare();
    void unprepare();
    bool prepared() const;
    // Runs an INSERT/UPDATE/DELETE as one atomic statement: a failure part way leaves
    // every table as it was. Returns the rows changed.
    int execSql();
    int rowsAffected() const;

protected:
    QString displayName() const override;
    QList<FieldInfo> openCursor() override;
    void closeCursor() override;
    bool cursorFirst() override;
    bool cursorLast() override;
    bool cursorNext() override;
    bool cursorPrior() override;
    QVariantList readRecord() override;
    int countRecords() override;
    DatasetBookmark cursorBookmark() const override;
    bool cursorGotoBookmark(const DatasetBookmark &bookmark) override;
    void refreshCursor() override;

private:
    struct QueryPrivate;
    std::unique_ptr<QueryPrivate> q;
};

// Joins one dataset to the controls and detail tables that show it.
class DataSource : public QObject
{
    Q_OBJECT
public:
    explicit DataSource(QObject *parent = nullptr);
    ~DataSource() override;

    void setDataset(Dataset *dataset);
    Dataset *dataset() const;

signals:
    // The cursor moved to another record, the dataset opened, was refreshed or its
    // filter changed (field == nullptr), or a field of the current record changed.
    void dataChange(sw::store::Field *field);
    void stateChange(sw::store::DatasetState state);

private:
    friend class Dataset;
    friend class Table;

    Dataset *m_dataset = nullptr;
    // Detail tables linked to this source: a move of the master settles them first, so
    // a detail's rejected post stops the master's move instead of being lost.
    QList<Dataset *> m_details;
};

} // namespace sw::store
