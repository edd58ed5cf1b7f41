#pragma once

#include <QDate>
#include <QDateTime>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariant>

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
    // Records visible through the filter and the detail link.
    int recordCount() const;
    // 1-based number of the current record in the view, 0 when unknown or empty.
    int recNo() const;
    // Moves to the n-th record of the view (1-based); false when out of range.
    bool setRecNo(int n);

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
    Dataset *m_dataset = nullptr;
};

} // namespace sw::store
