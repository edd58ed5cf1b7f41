// Table: a dataset over one Paradox table of the folder, through an engine cursor in
// the order asked for.
//
// What the view shows is decided record by record as the cursor walks (never by
// reading the whole table): a record is visible when its link fields equal the
// master's values and it passes the filter. A detail whose order starts with its link
// fields seeks to the first linked record and stops at the first one past them; the
// order is chosen that way on its own when none is given (primary key, else a
// secondary index starting with the link fields). Only a link that no index starts
// with is filtered by walking the whole order; none of the links of the standard
// tables needs that (customers, customersnotes, shipped_info, invoice_notes and
// invoice_result all have primary keys starting with their link fields).
//
// The engine shares one pager per folder between every dataset and the SQL engine, so
// re-reading through the cursor is all a refresh needs to see their changes.

#include "store/dataset/dataset.h"
#include "store/dataset/enginevalue.h"
#include "store/dataset/session.h"

#include "store/paradox/cursor.h"
#include "store/paradox/database.h"
#include "store/paradox/error.h"
#include "store/paradox/table.h"

#include <QPointer>
#include <QRegularExpression>

#include <climits>
#include <cmath>
#include <cstring>
#include <optional>

namespace sw::store {

namespace {

using pdx::FieldType;

bool isBlob(FieldType type)
{
    return type == FieldType::Memo || type == FieldType::Blob || type == FieldType::FmtMemo || type == FieldType::Ole
        || type == FieldType::Graphic;
}

FieldKind kindOf(FieldType type)
{
    switch (type) {
    case FieldType::Alpha:
        return FieldKind::Text;
    case FieldType::Memo:
    case FieldType::FmtMemo:
        return FieldKind::Memo;
    case FieldType::Short:
    case FieldType::Long:
        return FieldKind::Integer;
    case FieldType::AutoInc:
        return FieldKind::AutoInc;
    case FieldType::Money:
        return FieldKind::Money;
    case FieldType::Number:
        return FieldKind::Float;
    case FieldType::Bcd:
        return FieldKind::Bcd;
    case FieldType::Logical:
        return FieldKind::Boolean;
    case FieldType::Date:
        return FieldKind::Date;
    case FieldType::Time:
        return FieldKind::Time;
    case FieldType::Timestamp:
        return FieldKind::DateTime;
    case FieldType::Bytes:
        return FieldKind::Bytes;
    case FieldType::Blob:
    case FieldType::Ole:
    case FieldType::Graphic:
        return FieldKind::Blob;
    }
    return FieldKind::Other;
}

QByteArray toByteArray(const std::vector<std::byte> &bytes)
{
    return QByteArray(reinterpret_cast<const char *>(bytes.data()), qsizetype(bytes.size()));
}

std::vector<std::byte> toBytes(const QByteArray &a)
{
    const auto *p = reinterpret_cast<const std::byte *>(a.constData());
    return {p, p + a.size()};
}

QDate dateOf(std::int32_t dayNumber)
{
    const pdx::CivilDate c = pdx::civilFromDayNumber(dayNumber);
    return QDate(c.year, c.month, c.day);
}

std::int32_t dayNumberOf(const QDate &date) { return pdx::dayNumberFromCivil(date.year(), date.month(), date.day()); }

// An engine value as the dataset hooks carry it (see dataset.h).
QVariant fromValue(FieldType type, const pdx::Value &v)
{
    if (v.isNull())
        return {};
    switch (type) {
    case FieldType::Alpha:
    case FieldType::Memo:
    case FieldType::FmtMemo: {
        QString s = v.kind() == pdx::Value::Kind::Blob || v.kind() == pdx::Value::Kind::Bytes
            ? QString::fromStdString(std::string(reinterpret_cast<const char *>(v.bytes().data()), v.bytes().size()))
            : QString::fromStdString(v.toText());
        return s.isEmpty() ? QVariant() : QVariant(s);
    }
    case FieldType::Short:
    case FieldType::Long:
    case FieldType::AutoInc:
        return QVariant(qint64(v.toInt()));
    case FieldType::Money:
    case FieldType::Number:
        return QVariant(v.toDouble());
    case FieldType::Bcd:
        return QString::fromStdString(v.toText());
    case FieldType::Logical:
        return QVariant(v.toBool());
    case FieldType::Date:
        return dateOf(v.dayNumber());
    case FieldType::Time:
        return QTime::fromMSecsSinceStartOfDay(v.msOfDay());
    case FieldType::Timestamp: {
        const double ms = v.timestampMs();
        const double day = std::floor(ms / pdx::kMsPerDay);
        const int rest = int(ms - day * pdx::kMsPerDay);
        return QDateTime(dateOf(std::int32_t(day)), QTime::fromMSecsSinceStartOfDay(rest));
    }
    case FieldType::Bytes:
    case FieldType::Blob:
    case FieldType::Ole:
    case FieldType::Graphic:
        return toByteArray(v.bytes());
    }
    return {};
}


QStringList splitNames(const QString &list)
{
    QStringList out;
    for (const QString &part : list.split(QLatin1Char(';'), Qt::SkipEmptyParts))
        if (!part.trimmed().isEmpty())
            out.append(part.trimmed());
    return out;
}

struct FilterSpec {
    QString field;
    QString value;
};

// "FIELD='value'" with a quote inside the value doubled; spaces around the parts allowed.
std::optional<FilterSpec> parseFilter(const QString &expression)
{
    static const QRegularExpression re(QStringLiteral(R"(^\s*\[?([A-Za-z_][A-Za-z0-9_ ]*?)\]?\s*=\s*'((?:[^']|'')*)'\s*$)"));
    const QRegularExpressionMatch m = re.match(expression);
    if (!m.hasMatch())
        return std::nullopt;
    return FilterSpec{m.captured(1), m.captured(2).replace(QStringLiteral("''"), QStringLiteral("'"))};
}

} // namespace

pdx::Value engineValue(FieldType type, const QVariant &v)
{
    if (v.isNull())
        return {};
    switch (type) {
    case FieldType::Alpha:
    case FieldType::Memo:
    case FieldType::FmtMemo: {
        const QString s = v.toString();
        return s.isEmpty() ? pdx::Value() : pdx::Value::fromText(s.toStdString());
    }
    case FieldType::Short:
    case FieldType::Long:
    case FieldType::AutoInc:
        return pdx::Value::fromInt(v.toLongLong());
    case FieldType::Money:
    case FieldType::Number:
        return pdx::Value::fromDouble(v.toDouble());
    case FieldType::Bcd:
        return pdx::Value::fromBcd(v.toString().toStdString());
    case FieldType::Logical:
        return pdx::Value::fromBool(v.toBool());
    case FieldType::Date: {
        const QDate d = v.typeId() == QMetaType::QDateTime ? v.toDateTime().date() : v.toDate();
        return d.isValid() ? pdx::Value::fromDate(dayNumberOf(d)) : pdx::Value();
    }
    case FieldType::Time:
        return pdx::Value::fromTime(v.toTime().msecsSinceStartOfDay());
    case FieldType::Timestamp: {
        const QDateTime dt = v.typeId() == QMetaType::QDate ? v.toDate().startOfDay() : v.toDateTime();
        if (!dt.isValid())
            return {};
        return pdx::Value::fromTimestamp(double(dayNumberOf(dt.date())) * pdx::kMsPerDay + dt.time().msecsSinceStartOfDay());
    }
    case FieldType::Bytes:
        return pdx::Value::fromBytes(toBytes(v.toByteArray()));
    case FieldType::Blob:
    case FieldType::Ole:
    case FieldType::Graphic:
        return pdx::Value::fromBlob(toBytes(v.toByteArray()));
    }
    return {};
}

struct Table::TablePrivate {
    QString tableName;
    QString indexName;
    QString indexFields;
    QPointer<DataSource> master;
    QString masterFields;
    QString detailFields;
    QString filterText;
    bool filtered = false;
    bool ignoreCase = false;

    std::shared_ptr<pdx::Database> db;
    std::shared_ptr<pdx::Table> table;
    std::unique_ptr<pdx::Cursor> cursor;
    pdx::Order order;
    bool on = false;  // the cursor stands on a visible record

    // Master/detail link: detail field indexes, the master's current values converted
    // to the detail fields' types, and whether the order allows seeking to them.
    std::vector<int> detailIdx;
    QStringList masterNames;
    pdx::Row linkValues;
    bool linkEmpty = false;
    bool seekLink = false;

    // The filter in effect (active only while filtered and not empty).
    bool filterActive = false;
    int filterField = -1;
    bool filterAlpha = false;
    std::string filterEncoded;
    QString filterValue;

    pdx::Record scratch;  // reused by raw scans

    bool linked() const { return !detailIdx.empty(); }
    const pdx::Field &field(int i) const { return table->fields()[std::size_t(i)]; }

    bool linkMatches(const pdx::Record &rec)
    {
        if (!linked())
            return true;
        if (linkEmpty)
            return false;
        for (std::size_t k = 0; k < detailIdx.size(); ++k)
            if (!(table->value(rec, detailIdx[k]) == linkValues[k]))
                return false;
        return true;
    }

    bool filterMatches(const pdx::Record &rec)
    {
        if (!filterActive)
            return true;
        if (filterAlpha)
            return table->alphaEquals(rec.bytes, filterField, filterEncoded, ignoreCase);
        return textOf(rec).compare(filterValue, ignoreCase ? Qt::CaseInsensitive : Qt::CaseSensitive) == 0;
    }

    // The filter field of a non-Alpha filter as the Field would show it.
    std::function<QString(const pdx::Record &)> textOf;

    bool visible(const pdx::Record &rec) { return linkMatches(rec) && filterMatches(rec); }

    // In a seeking detail, a record past the linked ones ends every walk.
    bool outOfRange()
    {
        return seekLink && !linkEmpty && !linkMatches(cursor->record());
    }

    // Walks from the cursor's record (included) to a visible one, forwards or
    // backwards; false at the end of the order or of the linked records.
    bool walk(bool forwards)
    {
        while (cursor->hasRecord()) {
            if (outOfRange())
                return false;
            if (visible(cursor->record()))
                return true;
            if (!(forwards ? cursor->next() : cursor->prior()))
                return false;
        }
        return false;
    }
    bool forward() { return walk(true); }
    bool backward() { return walk(false); }

    bool seekFirst()
    {
        if (linked() && linkEmpty)
            return false;
        if (seekLink)
            return cursor->seek(linkValues, pdx::SeekMode::Exact) && forward();
        return cursor->first() && forward();
    }

    bool seekLast()
    {
        if (linked() && linkEmpty)
            return false;
        if (!seekLink)
            return cursor->last() && backward();
        // Past the linked records, then back onto them.
        if (!cursor->seek(linkValues, pdx::SeekMode::Exact))
            return false;
        while (cursor->next() && !outOfRange()) {
        }
        if (cursor->hasRecord() ? !cursor->prior() : !cursor->last())
            return false;
        return backward();
    }

    bool next()
    {
        if (!on)
            return false;
        if (cursor->next() && forward())
            return true;
        // Nothing visible follows, so the last visible record is the one we were on.
        if (cursor->hasRecord() ? cursor->prior() : cursor->last())
            backward();
        return false;
    }

    bool prior()
    {
        if (!on)
            return false;
        if (cursor->prior() && backward())
            return true;
        if (cursor->hasRecord() ? cursor->next() : cursor->first())
            forward();
        return false;
    }

    // After a change moved or removed the current record: stay when it is visible, else
    // the next visible record after its place, else the one before, else the first.
    bool placeNear()
    {
        if (cursor->hasRecord() && !cursor->eof()) {
            const pdx::Bookmark here = cursor->bookmark();
            if (forward())
                return true;
            if (cursor->gotoBookmark(here) && backward())
                return true;
        } else if (cursor->last() && backward()) {
            return true;
        }
        return seekFirst();
    }

    // Stops once `limit` records are found.
    int countVisible(int limit = INT_MAX)
    {
        if (linked() && linkEmpty)
            return 0;
        if (!linked() && !filterActive)
            return int(table->recordCount());
        if (seekLink) {
            std::unique_ptr<pdx::Cursor> probe = table->cursor(order);
            int n = 0;
            for (bool ok = probe->seek(linkValues, pdx::SeekMode::Exact);
                 ok && n < limit && linkMatches(probe->record()); ok = probe->next())
                if (filterMatches(probe->record()))
                    ++n;
            return n;
        }
        int n = 0;
        table->scan([&](std::span<const std::byte> raw) {
            if (filterActive && filterAlpha && !table->alphaEquals(raw, filterField, filterEncoded, ignoreCase))
                return true;
            if (linked() || (filterActive && !filterAlpha)) {
                scratch.bytes.assign(raw.begin(), raw.end());
                if (!visible(scratch))
                    return true;
            }
            ++n;
            return n < limit;
        });
        return n;
    }

    pdx::Row toRow(const QVariantList &values)
    {
        pdx::Row row;
        const auto &fs = table->fields();
        row.reserve(fs.size());
        for (std::size_t i = 0; i < fs.size(); ++i)
            row.push_back(i < std::size_t(values.size()) ? engineValue(fs[i].type, values[qsizetype(i)]) : pdx::Value());
        return row;
    }
};

// Engine failures reach the caller as DatasetError carrying the engine's own sentence,
// which already names the table and the fault.
template <class F>
static auto engine(F &&f) -> decltype(f())
{
    try {
        return f();
    } catch (const pdx::TableError &e) {
        throw DatasetError(e.what());
    } catch (const pdx::StorageError &e) {
        throw DatasetError(e.what());
    }
}

Table::Table(QObject *parent) : Dataset(parent), t(std::make_unique<TablePrivate>()) {}

Table::~Table()
{
    close();
    if (t->master)
        t->master->m_details.removeAll(this);
}

void Table::setTableName(const QString &fileName)
{
    if (fileName == t->tableName)
        return;
    close();
    t->tableName = fileName;
}

QString Table::tableName() const { return t->tableName; }

QString Table::displayName() const
{
    if (t->table)
        return QString::fromStdString(t->table->name());
    return t->tableName.isEmpty() ? QStringLiteral("table") : t->tableName;
}

static pdx::Order orderFor(const QString &indexName, const QString &indexFields)
{
    if (!indexFields.isEmpty()) {
        std::vector<std::string> names;
        for (const QString &n : splitNames(indexFields))
            names.push_back(n.toStdString());
        return pdx::Order::byFields(std::move(names));
    }
    if (!indexName.isEmpty())
        return pdx::Order::byIndex(indexName.toStdString());
    return pdx::Order::primary();
}

// The fields an order sorts by first, as field indexes.
static std::vector<int> leadingFields(pdx::Table &table, const pdx::Order &order)
{
    std::vector<int> out;
    switch (order.kind) {
    case pdx::Order::Kind::Primary:
        for (int i = 0; i < table.keyFieldCount(); ++i)
            out.push_back(i);
        break;
    case pdx::Order::Kind::Fields:
        for (const std::string &n : order.fields)
            out.push_back(table.fieldIndex(n));
        break;
    case pdx::Order::Kind::Index:
        for (const pdx::IndexInfo &info : table.indexes())
            if (QString::fromStdString(info.name).compare(QString::fromStdString(order.index), Qt::CaseInsensitive) == 0)
                out = info.fields;
        if (out.empty() && QString::fromStdString(order.index).compare(QLatin1String("PrimaryIndex"), Qt::CaseInsensitive) == 0)
            for (int i = 0; i < table.keyFieldCount(); ++i)
                out.push_back(i);
        break;
    }
    return out;
}

static bool startsWith(const std::vector<int> &fields, const std::vector<int> &prefix)
{
    return fields.size() >= prefix.size() && std::equal(prefix.begin(), prefix.end(), fields.begin());
}

QList<Dataset::FieldInfo> Table::openCursor()
{
    if (t->tableName.isEmpty())
        fail(QStringLiteral("no table name is set."));
    t->db = databaseFor(databaseName());
    try {
        engine([&] {
            t->table = t->db->open(t->tableName.toStdString());
            pdx::Table &tab = *t->table;

            t->detailIdx.clear();
            t->masterNames.clear();
            const QStringList details = splitNames(t->detailFields);
            if (t->master && !details.isEmpty()) {
                t->masterNames = splitNames(t->masterFields);
                if (t->masterNames.size() != details.size())
                    fail(QStringLiteral("the master fields %1 and the detail fields %2 do not pair up.")
                             .arg(t->masterFields, t->detailFields));
                for (const QString &n : details)
                    t->detailIdx.push_back(tab.requireField(n.toStdString()));
            }

            t->order = orderFor(t->indexName, t->indexFields);
            if (t->linked() && t->order.kind == pdx::Order::Kind::Primary && !startsWith(leadingFields(tab, t->order), t->detailIdx)) {
                for (const pdx::IndexInfo &info : tab.indexes())
                    if (info.usable && startsWith(info.fields, t->detailIdx)) {
                        t->order = pdx::Order::byIndex(info.name);
                        break;
                    }
            }
            t->cursor = tab.cursor(t->order);
            t->seekLink = t->linked() && startsWith(leadingFields(tab, t->order), t->detailIdx);
        });
        applyFilter(t->filterText, t->filtered);
        readLink();
    } catch (...) {
        closeCursor();
        throw;
    }

    QList<FieldInfo> infos;
    for (const pdx::Field &f : t->table->fields()) {
        FieldInfo info;
        info.name = QString::fromStdString(f.name);
        info.kind = kindOf(f.type);
        info.size = f.type == FieldType::Alpha ? f.size : isBlob(f.type) ? std::max(0, f.size - 10) : 0;
        info.readOnly = f.type == FieldType::AutoInc || !t->table->writable();
        infos.append(info);
    }
    return infos;
}

void Table::closeCursor()
{
    t->on = false;
    t->cursor.reset();
    t->table.reset();
    t->db.reset();
    t->filterActive = false;
    t->textOf = nullptr;
}

// Parses and switches on the filter (when on is true and the text is not empty);
// raises DatasetError for a text of another form or an unknown field, changing nothing.
void Table::applyFilter(const QString &text, bool on)
{
    if (!on || text.trimmed().isEmpty()) {
        t->filterActive = false;
        return;
    }
    const std::optional<FilterSpec> parsed = parseFilter(text);
    if (!parsed)
        fail(QStringLiteral("the filter %1 is not of the form FIELD='value'.").arg(text));
    const int field = t->table->fieldIndex(parsed->field.toStdString());
    if (field < 0)
        fail(QStringLiteral("the filter names the field %1, which the table does not have.").arg(parsed->field));
    const FieldType type = t->field(field).type;
    t->filterField = field;
    t->filterAlpha = type == FieldType::Alpha;
    t->filterEncoded = t->filterAlpha ? t->table->encodeText(parsed->value.toStdString()) : std::string();
    t->filterValue = parsed->value;
    t->textOf = [this, field, type](const pdx::Record &rec) {
        const QVariant v = fromValue(type, t->table->value(rec, field));
        const QList<Field *> fs = fields();
        return field < fs.size() ? fs[field]->toText(v) : v.toString();
    };
    t->filterActive = true;
}

// Takes the master's current link values; an inactive or empty master, or a master
// record with an empty link value, links to nothing.
void Table::readLink()
{
    t->linkValues.clear();
    t->linkEmpty = false;
    if (!t->linked())
        return;
    Dataset *m = t->master ? t->master->dataset() : nullptr;
    if (!m || !m->isActive() || m->isEmpty()) {
        t->linkEmpty = true;
        return;
    }
    for (std::size_t k = 0; k < t->detailIdx.size(); ++k) {
        const QVariant v = m->fieldByName(t->masterNames[qsizetype(k)])->value();
        if (v.isNull()) {
            t->linkEmpty = true;
            return;
        }
        t->linkValues.push_back(engineValue(t->field(t->detailIdx[k]).type, v));
    }
}

bool Table::cursorFirst() { return t->on = engine([&] { return t->seekFirst(); }); }
bool Table::cursorLast() { return t->on = engine([&] { return t->seekLast(); }); }
bool Table::cursorNext() { return engine([&] { return t->next(); }); }
bool Table::cursorPrior() { return engine([&] { return t->prior(); }); }

QVariantList Table::readRecord()
{
    QVariantList out;
    if (!t->on)
        return out;
    engine([&] {
        const pdx::Record &rec = t->cursor->record();
        const auto &fs = t->table->fields();
        out.reserve(qsizetype(fs.size()));
        for (std::size_t i = 0; i < fs.size(); ++i)
            out.append(fromValue(fs[i].type, t->table->value(rec, int(i))));
    });
    return out;
}

int Table::countRecords() { return engine([&] { return t->countVisible(); }); }
int Table::countRecordsUpTo(int limit) { return engine([&] { return t->countVisible(limit); }); }

DatasetBookmark Table::cursorBookmark() const
{
    if (!t->on)
        return {};
    const pdx::Bookmark b = engine([&] { return t->cursor->bookmark(); });
    if (!b.valid())
        return {};
    DatasetBookmark out;
    out.data.resize(4);
    std::memcpy(out.data.data(), &b.ordinal, 4);
    out.data.append(toByteArray(b.key));
    return out;
}

bool Table::cursorGotoBookmark(const DatasetBookmark &bookmark)
{
    if (bookmark.data.size() <= 4)
        return false;
    pdx::Bookmark b;
    std::memcpy(&b.ordinal, bookmark.data.constData(), 4);
    b.key = toBytes(bookmark.data.mid(4));
    return engine([&] {
        const pdx::Bookmark here = t->on ? t->cursor->bookmark() : pdx::Bookmark();
        if (t->cursor->gotoBookmark(b) && t->visible(t->cursor->record())) {
            t->on = true;
            return true;
        }
        if (here.valid())
            t->cursor->gotoBookmark(here);
        return false;
    });
}

bool Table::canModify() const { return !t->table || t->table->writable(); }

void Table::initRecord(QVariantList &values)
{
    if (!t->linked() || t->linkEmpty)
        return;
    for (std::size_t k = 0; k < t->detailIdx.size(); ++k) {
        const int f = t->detailIdx[k];
        if (f < values.size())
            values[f] = fromValue(t->field(f).type, t->linkValues[k]);
    }
}

void Table::postInsert(const QVariantList &values)
{
    engine([&] {
        const pdx::Bookmark b = t->table->insert(t->toRow(values));
        t->cursor->gotoBookmark(b);
        t->on = t->placeNear();
    });
}

void Table::postEdit(const QVariantList &values)
{
    if (!t->on)
        fail(QStringLiteral("there is no record to change."));
    engine([&] {
        t->cursor->update(t->toRow(values));
        t->on = t->placeNear();
    });
}

void Table::deleteRecord()
{
    if (!t->on)
        fail(QStringLiteral("there is no record to delete."));
    engine([&] {
        t->cursor->remove();
        t->on = t->placeNear();
    });
}

void Table::refreshCursor()
{
    engine([&] {
        if (!t->on) {
            t->on = t->seekFirst();
            return;
        }
        t->cursor->refresh();
        // A vanished record leaves the cursor on its follower in a provisional state;
        // standing on that record properly keeps later moves exact.
        if (t->cursor->hasRecord())
            t->cursor->gotoBookmark(t->cursor->bookmark());
        t->on = t->placeNear();
    });
}

void Table::setIndexName(const QString &name)
{
    if (name == t->indexName && t->indexFields.isEmpty())
        return;
    t->indexName = name;
    t->indexFields.clear();
    reorder();
}

void Table::setIndexFieldNames(const QString &fieldNames)
{
    if (fieldNames == t->indexFields && t->indexName.isEmpty())
        return;
    t->indexFields = fieldNames;
    t->indexName.clear();
    reorder();
}

// A new order while open: the same record stays current when there is one.
void Table::reorder()
{
    if (!isActive())
        return;
    if (!settle())
        return;
    const DatasetBookmark here = cursorBookmark();
    close();
    open();
    if (here.isValid() && cursorGotoBookmark(here))
        viewChanged();
}

void Table::setMasterSource(DataSource *master)
{
    if (master == t->master)
        return;
    if (t->master) {
        disconnect(t->master, nullptr, this, nullptr);
        t->master->m_details.removeAll(this);
    }
    t->master = master;
    if (master) {
        master->m_details.append(this);
        connect(master, &DataSource::dataChange, this, [this](Field *field) {
            if (!field)
                masterChanged();
        });
    }
    relink();
}

void Table::setMasterFields(const QString &masterFields)
{
    t->masterFields = masterFields;
    relink();
}

void Table::setDetailFields(const QString &detailFields)
{
    t->detailFields = detailFields;
    relink();
}

// The link itself changed while open: the order may change with it, so reopen.
void Table::relink()
{
    if (!isActive())
        return;
    close();
    open();
}

void Table::masterChanged()
{
    if (!isActive() || !t->linked())
        return;
    // A detail whose pending row is rejected keeps it (and its old link) rather than
    // losing what was typed; the master settles its details before it moves, so this
    // only happens when the master changed without moving (a post, a refresh).
    if (!settle())
        return;
    const pdx::Row before = t->linkValues;
    const bool wasEmpty = t->linkEmpty;
    readLink();
    if (before == t->linkValues && wasEmpty == t->linkEmpty) {
        refresh();
        return;
    }
    t->on = engine([&] { return t->seekFirst(); });
    viewChanged();
}

void Table::setFilter(const QString &expression)
{
    if (expression == t->filterText)
        return;
    refilter(expression, t->filtered, t->ignoreCase);
}

QString Table::filter() const { return t->filterText; }

void Table::setFiltered(bool on)
{
    if (on == t->filtered)
        return;
    refilter(t->filterText, on, t->ignoreCase);
}

bool Table::filtered() const { return t->filtered; }

void Table::setFilterIgnoreCase(bool on)
{
    if (on == t->ignoreCase)
        return;
    refilter(t->filterText, t->filtered, on);
}

bool Table::filterIgnoreCase() const { return t->ignoreCase; }

// Switches the filter; the current record stays when it is still visible, else the
// first visible record becomes current. A text that does not parse raises and
// changes nothing.
void Table::refilter(const QString &text, bool on, bool ignoreCase)
{
    if (!isActive()) {
        t->filterText = text;
        t->filtered = on;
        t->ignoreCase = ignoreCase;
        return;
    }
    if (!settle())
        return;
    const bool oldCase = t->ignoreCase;
    t->ignoreCase = ignoreCase;
    try {
        applyFilter(text, on);
    } catch (...) {
        t->ignoreCase = oldCase;
        throw;
    }
    t->filterText = text;
    t->filtered = on;
    engine([&] {
        if (!(t->on && t->visible(t->cursor->record())))
            t->on = t->seekFirst();
    });
    viewChanged();
}

} // namespace sw::store
