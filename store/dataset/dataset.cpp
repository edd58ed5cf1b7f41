// The dataset base: states, the edit buffer, fields and their conversions, events and
// the caches that keep record numbers cheap. Concrete datasets (Table, Query) only move
// a cursor over their visible records and read or write them (the hooks in dataset.h).
//
// The rules a window relies on:
// - edit() on an empty view starts an insert; in Edit or Insert it does nothing.
// - insert() shows the new record before the current one, append() at the end; the
//   cursor underneath does not move, so cancel() is back on the record that was current.
// - post() runs the before-post handlers; a SilentAbort leaves the state and every typed
//   value as they were and returns false. An engine error does the same but raises.
// - Every move, refresh and insert first settles a pending edit: a modified record is
//   posted (a rejection stops the move), an unmodified one is cancelled. Detail tables
//   of the dataset are settled before it moves, so their pending rows are never lost.
// - Events: before-handlers, the change, the after-signals, then recordChanged, which
//   every DataSource forwards as dataChange.

#include "store/dataset/dataset.h"

#include <QHash>
#include <QLocale>

#include <climits>
#include <cmath>
#include <map>
#include <optional>

namespace sw::store {

namespace {

// Every this many rows a bookmark is kept, so a record number is found by walking at
// most this far from a known one.
constexpr int kCheckpointStride = 256;
// Rows read ahead into the cache per miss of recordValues(), and the cache's bound.
constexpr int kRowWindow = 64;
// The bound is tested only before a read-ahead, so the cache can hold up to 1024 + 64 rows before
// it is emptied.
constexpr int kRowCacheLimit = 1024;

// Widens a two-digit year in a date pattern, so "M/d/yy" becomes "M/d/yyyy" and the century is
// shown. The test comes first because replacing "yy" inside "yyyy" would double it to eight
// letters.
QString fourDigitYear(QString format)
{
    if (!format.contains(QLatin1String("yyyy")))
        format.replace(QLatin1String("yy"), QLatin1String("yyyy"));
    return format;
}

QString dateFormat(const QLocale &locale) { return fourDigitYear(locale.dateFormat(QLocale::ShortFormat)); }

// Adds seconds to a short time pattern that has none, so "HH:mm" becomes "HH:mm:ss". Without them,
// a time shown as text and read back would lose its seconds.
QString timeFormat(const QLocale &locale)
{
    QString format = locale.timeFormat(QLocale::ShortFormat);
    if (!format.contains(QLatin1Char('s')))
        format.replace(QLatin1String("mm"), QLatin1String("mm:ss"));
    return format;
}

// Leaves out the thousands separator, so 1234567 is written as one run of digits while the decimal
// sign still follows the locale.
QLocale numberLocale()
{
    QLocale locale;
    locale.setNumberOptions(locale.numberOptions() | QLocale::OmitGroupSeparator);
    return locale;
}

// Tries the pattern asString() writes first, so a date shown by a field reads back as the same
// date. The locale's own short and long patterns follow, and ISO form (2024-03-05) comes last as
// the one that does not depend on the locale.
std::optional<QDate> parseDate(const QString &text)
{
    const QLocale locale;
    for (const QString &format : {dateFormat(locale), locale.dateFormat(QLocale::ShortFormat),
                                  locale.dateFormat(QLocale::LongFormat)}) {
        const QDate d = locale.toDate(text, format);
        if (d.isValid())
            return d;
    }
    const QDate iso = QDate::fromString(text, Qt::ISODate);
    if (iso.isValid())
        return iso;
    return std::nullopt;
}

// Works like parseDate(): the pattern with seconds that asString() writes, then the locale's
// patterns, then fixed 24-hour forms from the most to the least precise.
std::optional<QTime> parseTime(const QString &text)
{
    const QLocale locale;
    for (const QString &format : {timeFormat(locale), locale.timeFormat(QLocale::ShortFormat),
                                  locale.timeFormat(QLocale::LongFormat)}) {
        const QTime t = locale.toTime(text, format);
        if (t.isValid())
            return t;
    }
    for (const char *format : {"HH:mm:ss.zzz", "HH:mm:ss", "HH:mm"}) {
        const QTime t = QTime::fromString(text, QLatin1String(format));
        if (t.isValid())
            return t;
    }
    return std::nullopt;
}

std::optional<QDateTime> parseDateTime(const QString &text)
{
    // A date alone stands for the start of that day. This is the counterpart of toText(), which
    // leaves out a time of 00:00, so a midnight value survives being shown and typed back.
    if (const auto d = parseDate(text))
        return d->startOfDay();
    const QLocale locale;
    const QString date = dateFormat(locale);
    for (const QString &format : {date + QLatin1Char(' ') + timeFormat(locale),
                                  date + QLatin1Char(' ') + locale.timeFormat(QLocale::ShortFormat)}) {
        const QDateTime dt = locale.toDateTime(text, format);
        if (dt.isValid())
            return dt;
    }
    const QDateTime iso = QDateTime::fromString(text, Qt::ISODate);
    if (iso.isValid())
        return iso;
    return std::nullopt;
}

// Accepts fixed English words and 1 or 0 in any case, whatever the locale, which covers the "True"
// and "False" that toText() writes. Any other text gives no value, and convert() turns that into
// an error.
std::optional<bool> parseBoolean(const QString &text)
{
    const QString t = text.trimmed().toLower();
    if (t == QLatin1String("true") || t == QLatin1String("yes") || t == QLatin1String("1"))
        return true;
    if (t == QLatin1String("false") || t == QLatin1String("no") || t == QLatin1String("0"))
        return false;
    return std::nullopt;
}

// Supplies the middle of the sentence built by invalid(), as in "abc" is not a valid whole number
// for the field QTY.
const char *kindWord(FieldKind kind)
{
    switch (kind) {
    case FieldKind::Integer:
    case FieldKind::AutoInc:
        return "whole number";
    case FieldKind::Float:
    case FieldKind::Money:
    case FieldKind::Bcd:
        return "number";
    case FieldKind::Date:
        return "date";
    case FieldKind::Time:
        return "time";
    case FieldKind::DateTime:
        return "date and time";
    case FieldKind::Boolean:
        return "true/false value";
    default:
        return "value";
    }
}

bool isTextual(const QVariant &v) { return v.typeId() == QMetaType::QString; }

} // namespace

QString stateName(DatasetState state)
{
    switch (state) {
    case DatasetState::Inactive:
        return QStringLiteral("Inactive");
    case DatasetState::Browse:
        return QStringLiteral("Browse");
    case DatasetState::Edit:
        return QStringLiteral("Edit");
    case DatasetState::Insert:
        return QStringLiteral("Insert");
    }
    return {};
}

// A field holds no value of its own, only its position in the record. Reads go through raw(),
// which picks the edit buffer or the cursor's record, and writes go through convert() and then
// assign(). A Field pointer therefore follows the cursor and need not be fetched again after a
// move.
class FieldImpl final : public Field
{
public:
    FieldImpl(Dataset *dataset, int index, const QString &name, FieldKind kind, int size, bool readOnly)
        : m_dataset(dataset), m_index(index), m_name(name), m_kind(kind), m_size(size), m_readOnly(readOnly)
    {
    }

    // Lets open() decide whether existing field objects can be kept. The position is not compared
    // here, because open() pairs old and new fields by position.
    bool sameShape(const QString &name, FieldKind kind, int size, bool readOnly) const
    {
        return m_name == name && m_kind == kind && m_size == size && m_readOnly == readOnly;
    }

    QString name() const override { return m_name; }
    FieldKind kind() const override { return m_kind; }
    int size() const override { return m_size; }

    bool isNull() const override { return raw().isNull(); }
    QVariant value() const override { return raw(); }
    QString asString() const override { return toText(raw()); }

    QString toText(const QVariant &v) const override
    {
        if (v.isNull())
            return {};
        const QLocale locale = numberLocale();
        switch (m_kind) {
        case FieldKind::Integer:
        case FieldKind::AutoInc:
            return locale.toString(v.toLongLong());
        case FieldKind::Float:
        case FieldKind::Money:
            // The shortest form that still reads back as the same double, so 0.1 is shown as 0.1
            // and not with the digits of its binary approximation.
            return locale.toString(v.toDouble(), 'g', QLocale::FloatingPointShortest);
        case FieldKind::Bcd:
            // Bcd values are kept as text with a point, whatever the locale (see convert()), so
            // only the decimal sign has to be exchanged: "1.5" is shown as "1,5" where the comma
            // is used.
            return v.toString().replace(QLatin1Char('.'), locale.decimalPoint());
        case FieldKind::Date:
            return locale.toString(v.toDate(), dateFormat(locale));
        case FieldKind::Time:
            return locale.toString(v.toTime(), timeFormat(locale));
        case FieldKind::DateTime: {
            const QDateTime dt = v.toDateTime();
            const QString date = locale.toString(dt.date(), dateFormat(locale));
            if (dt.time() == QTime(0, 0))
                return date;
            return date + QLatin1Char(' ') + locale.toString(dt.time(), timeFormat(locale));
        }
        case FieldKind::Boolean:
            return v.toBool() ? QStringLiteral("True") : QStringLiteral("False");
        case FieldKind::Bytes:
        case FieldKind::Blob:
            return QString::fromUtf8(v.toByteArray());
        default:
            return v.toString();
        }
    }

    // Fractions are rounded, so 2.6 reads as 3. Kinds without a case of their own go through
    // convert(), so merely reading a text field that holds "abc" as a number raises DatasetError,
    // while an empty one gives 0.
    qint64 asInteger() const override
    {
        const QVariant v = raw();
        if (v.isNull())
            return 0;
        switch (m_kind) {
        case FieldKind::Float:
        case FieldKind::Money:
            return qRound64(v.toDouble());
        case FieldKind::Boolean:
            return v.toBool() ? 1 : 0;
        case FieldKind::Integer:
        case FieldKind::AutoInc:
            return v.toLongLong();
        default:
            return convert(v, FieldKind::Integer).toLongLong();
        }
    }

    double asFloat() const override
    {
        const QVariant v = raw();
        if (v.isNull())
            return 0;
        switch (m_kind) {
        case FieldKind::Integer:
        case FieldKind::AutoInc:
        case FieldKind::Float:
        case FieldKind::Money:
        // The stored text of a Bcd value uses a point, so it is read without the locale; convert()
        // would expect the locale's decimal sign.
        case FieldKind::Bcd:
            return v.toDouble();
        case FieldKind::Boolean:
            return v.toBool() ? 1 : 0;
        default:
            return convert(v, FieldKind::Float).toDouble();
        }
    }

    // Money carries four decimals, as the currency type did.
    double asMoney() const override { return std::round(asFloat() * 10000.0) / 10000.0; }

    QDate asDate() const override
    {
        const QVariant v = raw();
        if (v.isNull())
            return {};
        if (m_kind == FieldKind::Date)
            return v.toDate();
        if (m_kind == FieldKind::DateTime)
            return v.toDateTime().date();
        return convert(v, FieldKind::Date).toDate();
    }

    QDateTime asDateTime() const override
    {
        const QVariant v = raw();
        if (v.isNull())
            return {};
        if (m_kind == FieldKind::DateTime)
            return v.toDateTime();
        if (m_kind == FieldKind::Date)
            return v.toDate().startOfDay();
        return convert(v, FieldKind::DateTime).toDateTime();
    }

    bool asBoolean() const override
    {
        const QVariant v = raw();
        if (v.isNull())
            return false;
        switch (m_kind) {
        case FieldKind::Boolean:
            return v.toBool();
        case FieldKind::Integer:
        case FieldKind::AutoInc:
        case FieldKind::Float:
        case FieldKind::Money:
            return v.toDouble() != 0;
        default:
            return convert(v, FieldKind::Boolean).toBool();
        }
    }

    // The other setters all end here, except clear(). convert() runs before assign(), so a value
    // that does not convert raises while the old value is still in the buffer.
    void setValue(const QVariant &value) override { assign(value.isNull() ? QVariant() : convert(value, m_kind)); }
    void setString(const QString &text) override { setValue(text); }
    void setInteger(qint64 value) override { setValue(QVariant(value)); }
    void setFloat(double value) override { setValue(QVariant(value)); }
    // Rounds to four decimals before storing, as asMoney() does on reading: 12.34567 is stored as
    // 12.3457.
    void setMoney(double value) override { setValue(QVariant(std::round(value * 10000.0) / 10000.0)); }
    // An invalid date clears the field and raises no error.
    void setDate(const QDate &value) override { setValue(value.isValid() ? QVariant(value) : QVariant()); }
    void setDateTime(const QDateTime &value) override { setValue(value.isValid() ? QVariant(value) : QVariant()); }
    void setBoolean(bool value) override { setValue(QVariant(value)); }
    void clear() override { assign(QVariant()); }

private:
    QVariant raw() const;
    void assign(const QVariant &value);

    [[noreturn]] void invalid(const QVariant &value, FieldKind kind) const
    {
        m_dataset->fail(QStringLiteral("\"%1\" is not a valid %2 for the field %3.")
                            .arg(value.toString(), QLatin1String(kindWord(kind)), m_name));
    }

    // Converts a value to the representation of kind (see the hook contract in
    // dataset.h); text goes through the current default locale. Raises DatasetError
    // naming the field when it does not convert.
    QVariant convert(const QVariant &value, FieldKind kind) const
    {
        if (value.isNull())
            return {};
        const bool text = isTextual(value);
        const QString s = text ? value.toString().trimmed() : QString();
        // Blank text clears a number, date or other non-text field instead of failing to convert.
        // Text and Memo are left out of this because their spaces are content; they also use the
        // untrimmed value below.
        if (text && s.isEmpty() && kind != FieldKind::Text && kind != FieldKind::Memo)
            return {};
        const QLocale locale;
        bool ok = true;
        switch (kind) {
        case FieldKind::Text:
        case FieldKind::Memo:
        case FieldKind::Other: {
            QString out = text ? value.toString() : toText(value);
            // Only Text is cut to its width; a Memo's size is not a limit on its length.
            if (kind == FieldKind::Text && m_size > 0 && out.size() > m_size)
                out.truncate(m_size);
            // Empty text is stored as null, so a text field has a single empty state and isNull()
            // is true for it.
            if (out.isEmpty())
                return {};
            return out;
        }
        case FieldKind::Integer:
        case FieldKind::AutoInc: {
            qint64 n = 0;
            if (text) {
                n = locale.toLongLong(s, &ok);
            } else if (value.typeId() == QMetaType::Double || value.typeId() == QMetaType::Float) {
                const double d = value.toDouble();
                // A double is accepted only when it is a finite whole number: 3.0 gives 3, while
                // 3.5 raises instead of being rounded silently. The bound lies just under 2^63
                // (about 9.22e18), because casting a larger double to qint64 would be undefined.
                ok = std::isfinite(d) && d == std::floor(d) && std::abs(d) < 9.2e18;
                n = ok ? qint64(d) : 0;
            } else if (value.typeId() == QMetaType::Bool) {
                n = value.toBool() ? 1 : 0;
            } else {
                n = value.toLongLong(&ok);
            }
            if (!ok)
                invalid(value, kind);
            return QVariant(n);
        }
        case FieldKind::Float:
        case FieldKind::Money:
        case FieldKind::Bcd: {
            const double d = text ? locale.toDouble(s, &ok) : value.toDouble(&ok);
            if (!ok || !std::isfinite(d))
                invalid(value, kind);
            // Seventeen significant digits are enough to get the same double back from the text.
            // The text always has a point, which toText() and asFloat() rely on.
            if (kind == FieldKind::Bcd)
                return QString::number(d, 'g', 17);
            return QVariant(d);
        }
        case FieldKind::Date: {
            if (value.typeId() == QMetaType::QDate)
                return value;
            if (value.typeId() == QMetaType::QDateTime)
                return value.toDateTime().date();
            // Only text is parsed. A typed value that is neither a date nor a date and time, such
            // as a number, leaves this empty and is reported as invalid.
            const auto d = text ? parseDate(s) : std::nullopt;
            if (!d)
                invalid(value, kind);
            return *d;
        }
        case FieldKind::Time: {
            if (value.typeId() == QMetaType::QTime)
                return value;
            if (value.typeId() == QMetaType::QDateTime)
                return value.toDateTime().time();
            const auto t = text ? parseTime(s) : std::nullopt;
            if (!t)
                invalid(value, kind);
            return *t;
        }
        case FieldKind::DateTime: {
            if (value.typeId() == QMetaType::QDateTime)
                return value;
            if (value.typeId() == QMetaType::QDate)
                return value.toDate().startOfDay();
            const auto dt = text ? parseDateTime(s) : std::nullopt;
            if (!dt)
                invalid(value, kind);
            return *dt;
        }
        case FieldKind::Boolean: {
            if (value.typeId() == QMetaType::Bool)
                return value;
            if (!text) {
                const double d = value.toDouble(&ok);
                if (!ok)
                    invalid(value, kind);
                return QVariant(d != 0);
            }
            const auto b = parseBoolean(s);
            if (!b)
                invalid(value, kind);
            return QVariant(*b);
        }
        case FieldKind::Bytes:
        case FieldKind::Blob:
            return text ? QVariant(value.toString().toUtf8()) : QVariant(value.toByteArray());
        }
        return value;
    }

    Dataset *m_dataset;
    int m_index;
    QString m_name;
    FieldKind m_kind;
    int m_size;
    bool m_readOnly;
};

// State shared by the dataset and its fields. The record under the cursor (current) and the record
// being typed (buffer) are kept apart, so dropping the buffer is enough to undo an edit. The
// buffer has meaning only while editing() is true. Entries of fields and infos have the same
// positions as the values in a record.
struct Dataset::Private {
    QString folder;
    DatasetState state = DatasetState::Inactive;
    QList<FieldInfo> infos;
    std::vector<std::unique_ptr<FieldImpl>> fields;
    QHash<QString, int> byName;  // lower-case name → index

    bool onRecord = false;  // the cursor stands on a record (the view is not empty)
    bool bof = true;
    bool eof = true;
    QVariantList current;
    bool currentLoaded = false;

    QVariantList buffer;  // the record in Edit or Insert
    // Set by assign(); it decides whether settle() posts the record or cancels it.
    bool modified = false;
    bool appending = false;

    int count = -1;  // cached record count, -1 unknown
    int recNo = 0;   // record number of the cursor, 0 unknown
    // Bookmarks by record number, at 1, 257, 513 and so on. They hold only while the order and set
    // of visible records stay the same.
    std::map<int, DatasetBookmark> checkpoints;
    std::map<int, QVariantList> rows;  // cache of recordValues()

    std::vector<std::function<void(Dataset &)>> beforePost, beforeEdit, beforeInsert, beforeDelete;
    QList<DataSource *> sources;
    // True while settle() is running on this dataset, to stop it from entering itself again.
    bool settling = false;

    // Drops everything derived from the order and set of visible records. It leaves onRecord, bof
    // and eof alone, so a caller has to set them again from where the cursor now stands.
    void forgetView()
    {
        count = -1;
        recNo = 0;
        checkpoints.clear();
        rows.clear();
        currentLoaded = false;
        current.clear();
        atLast = false;
    }
    // Forgets the typed record but does not touch state; callers change it themselves.
    void endEdit()
    {
        buffer.clear();
        modified = false;
        appending = false;
    }
    bool editing() const { return state == DatasetState::Edit || state == DatasetState::Insert; }

    void noteCheckpoint(Dataset *ds);
    int computeRecNo(Dataset *ds);
    bool walkTo(Dataset *ds, int n);
    QVariantList readAhead(Dataset *ds, int n, int current);
    bool runHandlers(Dataset *ds, const std::vector<std::function<void(Dataset &)>> &handlers);
    void beginInsert(Dataset *ds, bool append);

    // A concrete dataset should raise DatasetError, but anything else it lets through
    // still reaches the caller as one, naming the dataset.
    template <class F>
    static auto guard(const Dataset *ds, F &&f) -> decltype(f())
    {
        try {
            return f();
        } catch (const DatasetError &) {
            throw;
        } catch (const std::exception &e) {
            throw DatasetError((ds->displayName() + QStringLiteral(": ") + QString::fromStdString(e.what())).toStdString());
        }
    }
    bool atLast = false;  // the cursor was put on the last record by last()
};

// Where a field's value comes from: nothing while closed, the buffer in Edit or Insert, otherwise
// the record under the cursor. That record is read on first use after a move, so passing over
// records whose fields are not looked at costs no read here. A position past the end of the stored
// values reads as null.
QVariant FieldImpl::raw() const
{
    Dataset::Private &p = *m_dataset->d;
    if (p.state == DatasetState::Inactive)
        return {};
    if (p.editing())
        return m_index < p.buffer.size() ? p.buffer.at(m_index) : QVariant();
    if (!p.onRecord)
        return {};
    if (!p.currentLoaded) {
        p.current = m_dataset->readRecord();
        p.currentLoaded = true;
    }
    return m_index < p.current.size() ? p.current.at(m_index) : QVariant();
}

// Writes to the buffer only; the stored record changes at post(). The record counts as modified
// even when the new value equals the old one, so a later move posts it and does not cancel it.
void FieldImpl::assign(const QVariant &value)
{
    Dataset::Private &p = *m_dataset->d;
    if (!p.editing())
        m_dataset->fail(QStringLiteral("the field %1 can only be changed while a record is edited or inserted.").arg(m_name));
    if (m_readOnly)
        m_dataset->fail(QStringLiteral("the field %1 cannot be changed.").arg(m_name));
    p.buffer[m_index] = value;
    p.modified = true;
    emit m_dataset->recordChanged(this);
}

// Wraps a call to a cursor hook so that an ordinary exception leaves as a DatasetError carrying
// the dataset's name. The lambda uses this, so the macro works only inside Dataset members.
#define GUARD(expr) Private::guard(this, [&] { return expr; })

Dataset::Dataset(QObject *parent) : QObject(parent), d(std::make_unique<Private>()) {}

Dataset::~Dataset()
{
    // Data sources must not point at a dead dataset; their controls and details see an
    // empty record.
    const QList<DataSource *> sources = d->sources;
    // Each source's pointer is cleared before its signal goes out, so a slot that asks the source
    // for its dataset gets nullptr and not an object half destroyed.
    for (DataSource *s : sources) {
        s->m_dataset = nullptr;
        emit s->dataChange(nullptr);
    }
}

void Dataset::fail(const QString &message) const
{
    throw DatasetError((displayName() + QStringLiteral(": ") + message).toStdString());
}

// Naming the folder already set leaves an open dataset open. A different folder closes it first,
// which drops a pending edit.
void Dataset::setDatabaseName(const QString &folder)
{
    if (folder == d->folder)
        return;
    close();
    d->folder = folder;
}

QString Dataset::databaseName() const { return d->folder; }

void Dataset::open()
{
    if (d->state != DatasetState::Inactive)
        return;
    const QList<FieldInfo> infos = GUARD(openCursor());
    // Field objects survive a reopen with the same structure, so controls bound to them
    // stay valid across close/open.
    bool same = infos.size() == int(d->fields.size());
    for (int i = 0; same && i < infos.size(); ++i)
        same = d->fields[std::size_t(i)]->sameShape(infos[i].name, infos[i].kind, infos[i].size, infos[i].readOnly);
    // A changed structure replaces all the field objects, so Field pointers taken before the
    // reopen are no longer valid.
    if (!same) {
        d->fields.clear();
        d->byName.clear();
        for (int i = 0; i < infos.size(); ++i) {
            const FieldInfo &f = infos[i];
            d->fields.push_back(std::make_unique<FieldImpl>(this, i, f.name, f.kind, f.size, f.readOnly));
            d->byName.insert(f.name.toLower(), i);
        }
    }
    d->infos = infos;
    d->forgetView();
    d->endEdit();
    // The state is still Inactive here. When the first record cannot be reached, the cursor is
    // closed again and the dataset stays closed, with no signal sent.
    try {
        d->onRecord = GUARD(cursorFirst());
    } catch (...) {
        closeCursor();
        throw;
    }
    d->bof = true;
    d->eof = !d->onRecord;
    // The number of the first record is known without counting, and moveBy() keeps it up to date
    // from here on.
    d->recNo = d->onRecord ? 1 : 0;
    d->state = DatasetState::Browse;
    emit stateChanged(d->state);
    emit afterOpen();
    emit recordChanged(nullptr);
}

// Does not settle: a record in Edit or Insert is dropped without running the before-post handlers,
// so a caller that wants to keep it must post first. The state turns Inactive before the signals,
// so slots already read the fields as empty.
void Dataset::close()
{
    if (d->state == DatasetState::Inactive)
        return;
    d->endEdit();
    closeCursor();
    d->state = DatasetState::Inactive;
    d->forgetView();
    d->onRecord = false;
    d->bof = d->eof = true;
    emit stateChanged(d->state);
    emit afterClose();
    emit recordChanged(nullptr);
}

bool Dataset::isActive() const { return d->state != DatasetState::Inactive; }
DatasetState Dataset::state() const { return d->state; }

// Finishes pending work before the cursor may move, and returns false when a before-post handler
// refused. Details go first, each settling its own details in turn, because their rows belong to
// the master record that is about to be left. A call that comes back to this dataset during the
// process returns true at once, which ends cycles.
bool Dataset::settle()
{
    if (d->state == DatasetState::Inactive || d->settling)
        return true;
    d->settling = true;
    // Clears the flag on every way out, including an exception from post(). If it stayed set,
    // later calls would report success without posting anything.
    struct Reset {
        bool &flag;
        ~Reset() { flag = false; }
    } reset{d->settling};
    for (DataSource *s : std::as_const(d->sources))
        for (Dataset *detail : std::as_const(s->m_details))
            if (detail && detail != this && !detail->settle())
                return false;
    if (!d->editing())
        return true;
    if (d->modified)
        return post();
    cancel();
    return true;
}

// Starts afresh from wherever the cursor now stands, after the set of visible records has changed
// underneath. It neither settles nor ends an edit, so the buffer and the state stay as they are.
void Dataset::viewChanged()
{
    d->forgetView();
    d->onRecord = d->state != DatasetState::Inactive && GUARD(cursorBookmark()).isValid();
    d->bof = !d->onRecord;
    d->eof = !d->onRecord;
    emit afterScroll();
    emit recordChanged(nullptr);
}

// Keeps a bookmark at records 1, 257, 513 and so on. A recNo of 0 means the number is unknown, and
// a bookmark without its number would be useless.
void Dataset::Private::noteCheckpoint(Dataset *ds)
{
    if (recNo > 0 && (recNo - 1) % kCheckpointStride == 0 && !checkpoints.contains(recNo))
        checkpoints.emplace(recNo, ds->cursorBookmark());
}

// On a view with records bof() becomes true and eof() false; on an empty one both are true. The
// return value is false for an empty view as well as for a rejected pending record.
bool Dataset::first()
{
    if (!isActive())
        fail(QStringLiteral("the dataset is not open."));
    if (!settle())
        return false;
    d->onRecord = GUARD(cursorFirst());
    d->currentLoaded = false;
    d->atLast = false;
    d->bof = true;
    d->eof = !d->onRecord;
    d->recNo = d->onRecord ? 1 : 0;
    GUARD(d->noteCheckpoint(this));
    emit afterScroll();
    emit recordChanged(nullptr);
    return d->onRecord;
}

bool Dataset::last()
{
    if (!isActive())
        fail(QStringLiteral("the dataset is not open."));
    if (!settle())
        return false;
    d->onRecord = GUARD(cursorLast());
    d->currentLoaded = false;
    // Remembers that this is the last record even when the count is unknown. recNo() can then take
    // the number from recordCount() instead of walking back through the view, and the count is
    // made only if somebody asks.
    d->atLast = d->onRecord;
    d->bof = !d->onRecord;
    d->eof = true;
    d->recNo = d->onRecord && d->count >= 0 ? d->count : 0;
    emit afterScroll();
    emit recordChanged(nullptr);
    return d->onRecord;
}

bool Dataset::next() { return moveBy(1) == 1; }
bool Dataset::prior() { return moveBy(-1) == -1; }

// Moves one record at a time and stops at either end, staying on the last record it reached. From
// record 8 of 10, moveBy(5) ends on 10 and returns 2. A result of 0 can mean an empty view, an end
// already reached or a rejected pending record.
int Dataset::moveBy(int distance)
{
    if (!isActive())
        fail(QStringLiteral("the dataset is not open."));
    if (!settle())
        return 0;
    if (!d->onRecord) {
        d->bof = d->eof = true;
        return 0;
    }
    int moved = 0;
    const int step = distance > 0 ? 1 : -1;
    while (moved != distance) {
        const bool ok = step > 0 ? GUARD(cursorNext()) : GUARD(cursorPrior());
        if (!ok)
            break;
        moved += step;
        if (d->recNo > 0)
            d->recNo += step;
        GUARD(d->noteCheckpoint(this));
    }
    // The end flags record an attempt to go past the end, not arrival at it. From record 8 of 10,
    // moveBy(2) stands on 10 with eof() false; one more next() stays there and makes it true. This
    // lets a loop over next() and eof() handle the last record.
    if (distance > 0) {
        d->bof = false;
        d->eof = moved != distance;
    } else if (distance < 0) {
        d->eof = false;
        d->bof = moved != distance;
    }
    // When nothing moved, the shown record is the same, so no signals are sent even though eof or
    // bof may have changed.
    if (moved != 0) {
        d->atLast = false;
        d->currentLoaded = false;
        emit afterScroll();
        emit recordChanged(nullptr);
    }
    return moved;
}

bool Dataset::eof() const { return d->eof; }
bool Dataset::bof() const { return d->bof; }

// A new record being typed counts as something to show, even when the view holds no stored record.
bool Dataset::isEmpty() const
{
    if (d->state == DatasetState::Insert)
        return false;
    return !d->onRecord;
}

// Counts on first request and keeps the result until the view changes. A record still in Insert is
// not included.
int Dataset::recordCount() const
{
    if (d->state == DatasetState::Inactive)
        return 0;
    if (d->count < 0) {
        auto *self = const_cast<Dataset *>(this);
        d->count = d->onRecord ? Private::guard(this, [self] { return self->countRecords(); }) : 0;
    }
    return d->count;
}

// Answers "how many, or more than limit" without counting a large table to its end. With limit
// 100, a view of 40 records gives 40, and one of 5000 gives 101, meaning more than 100. The
// special case for INT_MAX keeps limit + 1 from overflowing.
int Dataset::recordCountUpTo(int limit) const
{
    if (d->state == DatasetState::Inactive || limit < 0)
        return 0;
    const int beyond = limit == INT_MAX ? INT_MAX : limit + 1;
    if (d->count >= 0)
        return std::min(d->count, beyond);
    if (!d->onRecord) {
        d->count = 0;
        return 0;
    }
    auto *self = const_cast<Dataset *>(this);
    const int n = Private::guard(this, [self, beyond] { return self->countRecordsUpTo(beyond); });
    // Fewer than asked for, or more (counted at no cost): the whole count.
    if (n != beyond || beyond == INT_MAX)
        d->count = n;
    return std::min(n, beyond);
}

bool Dataset::recordCountKnown() const
{
    return d->state == DatasetState::Inactive || d->count >= 0;
}

// Also true when the dataset is closed or empty, as there is nothing after the current record. The
// remembered flag and the known numbers are tried first. Failing those, the cursor steps forward
// once and returns by bookmark, without any signal.
bool Dataset::isLastRecord() const
{
    if (d->state == DatasetState::Inactive || !d->onRecord || d->atLast)
        return true;
    if (d->count >= 0 && d->recNo > 0)
        return d->recNo >= d->count;
    auto *self = const_cast<Dataset *>(this);
    return Private::guard(this, [self] {
        const DatasetBookmark here = self->cursorBookmark();
        if (!self->cursorNext())
            return true;  // the cursor stayed where it was
        self->cursorGotoBookmark(here);
        return false;
    });
}

// Walks back from the current record to one whose number is known (a checkpoint or the
// first record), then returns to it. Notes checkpoints on the way.
int Dataset::Private::computeRecNo(Dataset *ds)
{
    const DatasetBookmark here = ds->cursorBookmark();
    QHash<QByteArray, int> known;
    for (const auto &[n, b] : checkpoints)
        known.insert(b.data, n);
    std::vector<std::pair<int, DatasetBookmark>> seen;  // steps back → bookmark
    int steps = 0;
    int number = 0;
    for (;;) {
        // While no number is known there is nothing to compare with, so a bookmark is taken only
        // at every 256th step. Once a checkpoint exists, each step has to be compared with it.
        if (!known.isEmpty() || steps % kCheckpointStride == 0) {
            const DatasetBookmark b = steps == 0 ? here : ds->cursorBookmark();
            const auto it = known.constFind(b.data);
            if (it != known.constEnd()) {
                // Standing on record 300 with a checkpoint at 257, the walk meets it after 43
                // steps back, and 257 + 43 gives 300.
                number = it.value() + steps;
                break;
            }
            if (steps % kCheckpointStride == 0)
                seen.emplace_back(steps, b);
        }
        if (!ds->cursorPrior()) {
            // The first record was reached without meeting a checkpoint. From record 300 that
            // takes 299 steps, so the number is one more than the steps.
            number = steps + 1;
            break;
        }
        ++steps;
    }
    if (steps > 0)
        ds->cursorGotoBookmark(here);
    // The bookmarks seen on the way get their numbers only now. From record 513 they were taken at
    // 513, 257 and 1, and all are kept. From record 300 they were at 300 and 44, which are not
    // checkpoint numbers, so neither is.
    for (const auto &[back, b] : seen) {
        const int n = number - back;
        if ((n - 1) % kCheckpointStride == 0)
            checkpoints.emplace(n, b);
    }
    return number;
}

int Dataset::recNo() const
{
    if (d->state == DatasetState::Inactive)
        return 0;
    // An appended record, or one inserted into an empty view, is numbered after all the others: 11
    // when there are 10. One inserted before record 5 is shown as 5, which is still the number of
    // the record under the cursor.
    if (d->state == DatasetState::Insert) {
        if (d->appending || !d->onRecord)
            return recordCount() + 1;
    } else if (!d->onRecord) {
        return 0;
    }
    if (d->recNo == 0) {
        auto *self = const_cast<Dataset *>(this);
        if (d->atLast)
            d->recNo = recordCount();
        else
            d->recNo = Private::guard(this, [self] { return self->d->computeRecNo(self); });
    }
    return d->recNo;
}

// Moves the cursor to record n from the nearest known place (the current record, a
// checkpoint, the first or the last record). On false the cursor is wherever the walk
// ended and recNo is unknown; the caller puts it back.
bool Dataset::Private::walkTo(Dataset *ds, int n)
{
    int at = recNo;
    int cost = at > 0 ? std::abs(n - at) : INT_MAX;
    enum class From { Here, First, Last, Checkpoint } from = From::Here;
    // With the current number unknown, the walk cannot start from here, so the first record is the
    // starting place to beat.
    if (at <= 0) {
        from = From::First;
        cost = n - 1;
    }
    if (n - 1 < cost) {
        cost = n - 1;
        from = From::First;
    }
    // Far from every known place, the count is worth asking for: the end may be near.
    if (count < 0 && cost > kCheckpointStride)
        count = ds->countRecords();
    // With the count known, a number past the end is refused before the cursor is touched.
    if (count >= 0 && n > count)
        return false;
    // In a view of 10000 records, number 9990 is ten steps from the end but far from the start, so
    // the walk begins at the last record.
    if (count > 0 && count - n < cost) {
        cost = count - n;
        from = From::Last;
    }
    DatasetBookmark via;
    int viaNumber = 0;
    // The nearest checkpoints on both sides are weighed against the best place so far. For record
    // 300, the one at 257 costs 43 steps and the one at 513 costs 213.
    const auto above = checkpoints.upper_bound(n);
    if (above != checkpoints.begin() && n - std::prev(above)->first < cost) {
        cost = n - std::prev(above)->first;
        from = From::Checkpoint;
        via = std::prev(above)->second;
        viaNumber = std::prev(above)->first;
    }
    if (above != checkpoints.end() && above->first - n < cost) {
        from = From::Checkpoint;
        via = above->second;
        viaNumber = above->first;
    }
    // The number counts as unknown while the cursor is on its way, so a failure at any point below
    // does not leave a wrong number behind.
    recNo = 0;
    switch (from) {
    case From::Here:
        break;
    case From::First:
        if (!ds->cursorFirst())
            return false;
        at = 1;
        break;
    case From::Last:
        if (!ds->cursorLast())
            return false;
        at = count;
        break;
    case From::Checkpoint:
        if (ds->cursorGotoBookmark(via)) {
            at = viaNumber;
            break;
        }
        // The cursor could not return to this bookmark, so it is forgotten and the walk starts
        // from the first record.
        checkpoints.erase(viaNumber);
        if (!ds->cursorFirst())
            return false;
        at = 1;
        break;
    }
    while (at < n) {
        if (!ds->cursorNext())
            return false;
        // recNo has to follow each step here because noteCheckpoint() reads it to decide whether
        // to keep a bookmark.
        recNo = ++at;
        noteCheckpoint(ds);
    }
    while (at > n) {
        if (!ds->cursorPrior())
            return false;
        --at;
    }
    recNo = n;
    return true;
}

// Asking for the current number succeeds without moving or sending signals. A number out of range
// returns false with the cursor back on the record it came from, though a pending edit has been
// settled by then.
bool Dataset::setRecNo(int n)
{
    if (!isActive())
        fail(QStringLiteral("the dataset is not open."));
    if (!settle())
        return false;
    if (n < 1 || !d->onRecord)
        return false;
    // Found before the walk, because walkTo() overwrites recNo and a failed walk has to restore
    // it.
    const int current = recNo();
    if (n == current)
        return true;
    if (d->count >= 0 && n > d->count)
        return false;
    const DatasetBookmark here = GUARD(cursorBookmark());
    if (!GUARD(d->walkTo(this, n))) {
        GUARD(cursorGotoBookmark(here));
        d->recNo = current;
        return false;
    }
    d->atLast = false;
    d->bof = d->eof = false;
    d->currentLoaded = false;
    emit afterScroll();
    emit recordChanged(nullptr);
    return true;
}

// Reads record n and the rows after it into the row cache, then puts the cursor back on
// the current record, whose number is current (0 when unknown).
QVariantList Dataset::Private::readAhead(Dataset *ds, int n, int current)
{
    // The whole cache is emptied when it is over its bound, which is simpler than tracking which
    // rows were used last.
    if (rows.size() > std::size_t(kRowCacheLimit))
        rows.clear();
    const DatasetBookmark here = ds->cursorBookmark();
    QVariantList wanted;
    if (walkTo(ds, n)) {
        wanted = ds->readRecord();
        rows[n] = wanted;
        // Asking for record 100 fills the cache with rows 100 to 163, or fewer at the end of the
        // view, so a grid drawing consecutive rows walks the cursor once for the whole block.
        for (int i = 1; i < kRowWindow && ds->cursorNext(); ++i) {
            recNo = n + i;
            noteCheckpoint(ds);
            rows[n + i] = ds->readRecord();
        }
    }
    ds->cursorGotoBookmark(here);
    // The walk changed recNo, so the number belonging to the restored cursor is put back,
    // including 0 for unknown.
    recNo = current;
    return wanted;
}

// Gives the values of any row by its displayed number without sending signals or moving the
// current record as seen from outside. Rows come from the edit buffer, the current record, the
// cache or a read-ahead, in that order. A number past the end gives an empty list.
QVariantList Dataset::recordValues(int n) const
{
    if (d->state == DatasetState::Inactive || n < 1)
        return {};
    const int current = recNo();
    if (d->editing() && n == current)
        return d->buffer;
    // The new record takes up a number of its own, so the stored ones after it are shown one
    // higher. While inserting before record 5, row 5 is the buffer and row 6 is stored record 5.
    if (d->state == DatasetState::Insert && n > current)
        --n;
    if (!d->onRecord)
        return {};
    auto *self = const_cast<Dataset *>(this);
    if (d->state != DatasetState::Insert && n == current) {
        if (!d->currentLoaded) {
            d->current = Private::guard(this, [self] { return self->readRecord(); });
            d->currentLoaded = true;
        }
        return d->current;
    }
    if (const auto it = d->rows.find(n); it != d->rows.end())
        return it->second;
    // The cursor's own number, which can differ from what recNo() returned: when appending to 10
    // records, that was 11. It is the number readAhead() must put back.
    const int physical = d->recNo;
    return Private::guard(this, [self, n, physical] { return self->d->readAhead(self, n, physical); });
}

QList<Field *> Dataset::fields() const
{
    QList<Field *> out;
    for (const auto &f : d->fields)
        out.append(f.get());
    return out;
}

Field *Dataset::findField(const QString &name) const
{
    const auto it = d->byName.constFind(name.toLower());
    return it == d->byName.constEnd() ? nullptr : d->fields[std::size_t(it.value())].get();
}

Field *Dataset::fieldByName(const QString &name) const
{
    if (Field *f = findField(name))
        return f;
    // fail() throws, so the function does not run off its end without a value.
    fail(QStringLiteral("there is no field named %1.").arg(name));
}

// The first SilentAbort ends the run, and handlers added later are not called. Only SilentAbort
// turns into false; any other exception goes on to the caller.
bool Dataset::Private::runHandlers(Dataset *ds, const std::vector<std::function<void(Dataset &)>> &handlers)
{
    try {
        for (const auto &h : handlers)
            h(*ds);
    } catch (const SilentAbort &) {
        return false;
    }
    return true;
}

void Dataset::edit()
{
    if (!isActive())
        fail(QStringLiteral("the dataset is not open."));
    if (d->editing())
        return;
    if (!canModify())
        fail(QStringLiteral("the data cannot be changed."));
    if (!d->onRecord) {
        insert();
        return;
    }
    // A rejection leaves the dataset in Browse and edit() returns normally, so a caller that needs
    // to know has to look at state().
    if (!d->runHandlers(this, d->beforeEdit))
        return;
    // Edit starts from the stored record as it is now, not from what was last shown.
    d->current = GUARD(readRecord());
    d->currentLoaded = true;
    d->buffer = d->current;
    d->modified = false;
    d->appending = false;
    d->state = DatasetState::Edit;
    emit stateChanged(d->state);
}

// Prepares an all-null record, which initRecord() may give starting values, and shows it in place
// of the cursor's record. Those values do not count as a change, so a new record the user never
// touched is cancelled by the next move and not posted.
void Dataset::Private::beginInsert(Dataset *ds, bool append)
{
    QVariantList values;
    for (int i = 0; i < infos.size(); ++i)
        values.append(QVariant());
    guard(ds, [&] { ds->initRecord(values); });
    buffer = values;
    modified = false;
    appending = append;
    state = DatasetState::Insert;
    emit ds->stateChanged(state);
    emit ds->afterScroll();
    emit ds->recordChanged(nullptr);
}

void Dataset::insert()
{
    if (!isActive())
        fail(QStringLiteral("the dataset is not open."));
    if (!canModify())
        fail(QStringLiteral("the data cannot be changed."));
    // The pending record is settled before the handlers run, so they see a finished one. When
    // either step refuses, no insert starts and no error is raised.
    if (!settle() || !d->runHandlers(this, d->beforeInsert))
        return;
    d->beginInsert(this, false);
}

// Differs from insert() only in the flag passed at the end, which affects the number recNo()
// reports for the new record.
void Dataset::append()
{
    if (!isActive())
        fail(QStringLiteral("the dataset is not open."));
    if (!canModify())
        fail(QStringLiteral("the data cannot be changed."));
    if (!settle() || !d->runHandlers(this, d->beforeInsert))
        return;
    d->beginInsert(this, true);
}

bool Dataset::post()
{
    if (!isActive())
        fail(QStringLiteral("the dataset is not open."));
    if (!d->editing())
        return true;
    // The handlers run while the record is still in Edit or Insert, so they may change fields, and
    // what they set is part of what is stored below.
    if (!d->runHandlers(this, d->beforePost))
        return false;
    if (d->state == DatasetState::Edit)
        GUARD(postEdit(d->buffer));
    else
        GUARD(postInsert(d->buffer));
    // Reached only when the record was stored; an exception above skips all this and keeps the
    // state and the typed values.
    d->state = DatasetState::Browse;
    d->endEdit();
    // The stored values may have changed the record's place in the order or whether the filter
    // shows it, so numbers, count and cached rows are dropped and the cursor is asked where it
    // stands.
    d->forgetView();
    d->onRecord = GUARD(cursorBookmark()).isValid();
    d->bof = d->eof = !d->onRecord;
    emit stateChanged(d->state);
    emit afterPost();
    emit recordChanged(nullptr);
    return true;
}

// Nothing stored has changed, so the count, numbers and cached rows stay valid; only the current
// record is read again when next needed. No before-handlers run, so a cancel cannot be refused by
// them.
void Dataset::cancel()
{
    if (!d->editing())
        return;
    d->endEdit();
    d->state = DatasetState::Browse;
    d->currentLoaded = false;
    emit stateChanged(d->state);
    emit afterCancel();
    emit recordChanged(nullptr);
}

void Dataset::remove()
{
    if (!isActive())
        fail(QStringLiteral("the dataset is not open."));
    if (d->state == DatasetState::Insert) {
        cancel();
        return;
    }
    if (!canModify())
        fail(QStringLiteral("the data cannot be changed."));
    if (!d->onRecord)
        fail(QStringLiteral("there is no record to delete."));
    if (!d->runHandlers(this, d->beforeDelete))
        return;
    // Number and count are taken before the deletion, since the place of a deleted record cannot
    // be worked out afterwards.
    const int number = recNo();
    const int count = d->count;
    GUARD(deleteRecord());
    // A pending edit of the deleted record is dropped only after the deletion succeeded, so a
    // failure leaves the typed values in place.
    if (d->state == DatasetState::Edit) {
        d->endEdit();
        d->state = DatasetState::Browse;
        emit stateChanged(d->state);
    }
    // Records before the deleted one keep their numbers.
    d->checkpoints.erase(d->checkpoints.lower_bound(number), d->checkpoints.end());
    d->rows.clear();
    d->currentLoaded = false;
    d->atLast = false;
    d->onRecord = GUARD(cursorBookmark()).isValid();
    d->bof = d->eof = !d->onRecord;
    // With the count known, the new number follows without a walk. Deleting record 4 of 10 leaves
    // the cursor on number 4, while deleting record 10 leaves it on 9.
    if (count >= 0) {
        d->count = count - 1;
        d->recNo = !d->onRecord ? 0 : number > d->count ? d->count : number;
    } else {
        // Without the count it cannot be told whether the last record was deleted, so the number
        // is left to be found on demand.
        d->count = -1;
        d->recNo = 0;
    }
    emit afterDelete();
    emit afterScroll();
    emit recordChanged(nullptr);
}

// Returns false when a pending record was rejected, and then nothing is re-read. The count and the
// record number are forgotten and worked out again when asked for.
bool Dataset::refresh()
{
    if (!isActive())
        fail(QStringLiteral("the dataset is not open."));
    if (!settle())
        return false;
    GUARD(refreshCursor());
    d->forgetView();
    d->onRecord = GUARD(cursorBookmark()).isValid();
    d->bof = d->eof = !d->onRecord;
    emit recordChanged(nullptr);
    return true;
}

bool Dataset::modified() const { return d->modified; }

// Describes the record under the cursor. During an insert that is the stored record the cursor
// stayed on, not the new one.
DatasetBookmark Dataset::bookmark() const
{
    if (d->state == DatasetState::Inactive || !d->onRecord)
        return {};
    return GUARD(cursorBookmark());
}

bool Dataset::gotoBookmark(const DatasetBookmark &bookmark)
{
    if (!isActive())
        fail(QStringLiteral("the dataset is not open."));
    if (!bookmark.isValid() || !settle())
        return false;
    if (!GUARD(cursorGotoBookmark(bookmark)))
        return false;
    d->onRecord = true;
    d->bof = d->eof = false;
    // A bookmark does not carry a record number, so recNo() works it out when it is next called.
    d->recNo = 0;
    d->atLast = false;
    d->currentLoaded = false;
    emit afterScroll();
    emit recordChanged(nullptr);
    return true;
}

// There is no way to take a handler off again, so whatever a handler captures must live as long as
// the dataset.
void Dataset::addBeforePost(std::function<void(Dataset &)> handler) { d->beforePost.push_back(std::move(handler)); }
void Dataset::addBeforeEdit(std::function<void(Dataset &)> handler) { d->beforeEdit.push_back(std::move(handler)); }
void Dataset::addBeforeInsert(std::function<void(Dataset &)> handler) { d->beforeInsert.push_back(std::move(handler)); }
void Dataset::addBeforeDelete(std::function<void(Dataset &)> handler) { d->beforeDelete.push_back(std::move(handler)); }

// Does nothing by default, so a new record starts with all fields null.
void Dataset::initRecord(QVariantList &) {}
// These defaults serve datasets that cannot be written. edit(), insert(), append() and remove()
// ask canModify() first, so they are reached only when a class allows changes without overriding
// the matching hook.
void Dataset::postInsert(const QVariantList &) { fail(QStringLiteral("the data cannot be changed.")); }
void Dataset::postEdit(const QVariantList &) { fail(QStringLiteral("the data cannot be changed.")); }
void Dataset::deleteRecord() { fail(QStringLiteral("the data cannot be changed.")); }

DataSource::DataSource(QObject *parent) : QObject(parent) {}

// Takes itself off the dataset's list, which settle() and the dataset's destructor walk through
// and would otherwise follow to a dead source.
DataSource::~DataSource()
{
    if (m_dataset)
        m_dataset->d->sources.removeAll(this);
}

// Source and dataset know each other: the source forwards the dataset's signals, and the dataset
// finds its detail tables through its list of sources. Both directions are undone for the old
// dataset before the new one is joined.
void DataSource::setDataset(Dataset *dataset)
{
    if (dataset == m_dataset)
        return;
    if (m_dataset) {
        disconnect(m_dataset, nullptr, this, nullptr);
        m_dataset->d->sources.removeAll(this);
    }
    m_dataset = dataset;
    if (m_dataset) {
        m_dataset->d->sources.append(this);
        connect(m_dataset, &Dataset::recordChanged, this, &DataSource::dataChange);
        connect(m_dataset, &Dataset::stateChanged, this, &DataSource::stateChange);
    }
    // Sent also when the dataset is now nullptr, so controls stop showing the old record.
    emit dataChange(nullptr);
}

Dataset *DataSource::dataset() const { return m_dataset; }

} // namespace sw::store
