/*
 * Stores the files of a kept retrieval in the data folder: orders, invoice pages, accounts, notes,
 * marks and statuses, in that order. Orders come first because the page step writes only pages of
 * orders that were received and not rejected, and marks update order rows. A bad line goes through
 * reject to a file and a summary while the rest go on, but a full disk raises out of run. snapshot
 * records which keys exist before an import, and a repeated run uses it to recognise what an
 * interrupted attempt stored. finishPendingRetrieval runs an import left pending.
 */
#include "sync/retrievalimport.h"

#include "sync/sessionlog.h"
#include "sync/siteprotocol.h"

#include "common/prompts.h"
#include "store/datamodule/maindata.h"
#include "store/dataset/dataset.h"
#include "store/dataset/session.h"
#include "store/paradox/database.h"
#include "store/paradox/error.h"
#include "store/schema/columns.h"
#include "store/schema/tabledefs.h"
#include "store/schema/vocabulary.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QHash>
#include <QLocale>
#include <QStorageInfo>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <stdexcept>

namespace sw::sync {

namespace {

// Lines per engine transaction: few enough that a crash loses little work, many enough
// that the commits do not dominate.
constexpr int kLinesPerCommit = 400;
// Below this the data folder's disk counts as full: a failing line is then a storage
// fault that stops the import, not a bad line.
constexpr qint64 kFullDiskBytes = 1 << 20;

// A value from the site that cannot be read as what its column needs. The message names
// the column, never the value: it may be a card number.
class ConversionError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// The text is kept as UTF-8, which is how the handlers read what() back. Because the function
// never returns, callers may use an optional right after the failed test.
[[noreturn]] void failConversion(const QString &what, const char *column)
{
    throw ConversionError(QStringLiteral("%1 is not a valid %2.").arg(QString::fromLatin1(column), what).toStdString());
}

qint32 wholeNumber(const QString &text, const char *column)
{
    const auto value = strictWholeNumber(text);
    if (!value)
        failConversion(QStringLiteral("whole number"), column);
    return *value;
}

QString methodName(const QString &code)
{
    const std::string_view method = vocabulary::methodForSiteCode(trimmedText(code).toStdString());
    return QString::fromLatin1(method.data(), qsizetype(method.size()));
}

QStringList trimmedFields(const QString &line)
{
    QStringList fields = SplitFields(line, QLatin1Char('|'));
    for (QString &field : fields)
        field = trimmedText(field);
    return fields;
}

QString name(const char *column)
{
    return QString::fromLatin1(column);
}

// An INSERT with one parameter per column, named like the column.
QString insertStatement(const char *table, const char *const *columns, int count)
{
    // Table T with columns A and B gives "INSERT INTO T (A, B) VALUES (:A, :B)", so callers bind
    // values by column name.
    QStringList names, params;
    for (int i = 0; i < count; ++i) {
        names << name(columns[i]);
        params << QLatin1Char(':') + name(columns[i]);
    }
    return QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
        .arg(name(table), names.join(QStringLiteral(", ")), params.join(QStringLiteral(", ")));
}

// Puts a query back to its idle state on every path out of a scope.
struct QueryCloser
{
    store::Query &query;
    ~QueryCloser()
    {
        // Nothing may leave this destructor: it also runs while another exception unwinds the
        // scope, and a second one would end the program.
        try {
            query.close();
            query.unprepare();
        } catch (...) {
        }
    }
};

// The Alpha widths of a standard table, by column name.
QHash<QString, int> alphaWidths(const char *table)
{
    // Columns of other types, and the columns of an unknown table, are simply absent, so a look-up
    // gives 0 and checkStored skips them.
    QHash<QString, int> widths;
    if (const StandardTable *t = findStandardTable(table))
        for (const pdx::FieldDef &f : t->definition.fields)
            if (f.type == pdx::FieldType::Alpha)
                widths.insert(QString::fromStdString(f.name), f.size);
    return widths;
}

// Writes `content` beside `path` and renames it over `path`, so a reader or a crash
// never sees half a page. Unlike QSaveFile it does not flush each page to the disk: a
// retrieval writes thousands of them, and a page lost to a power cut is written again
// when the kept retrieval is imported again.
bool replacePage(const QString &path, QByteArrayView content, QString *failure)
{
    // In the same folder, so the rename stays within one file system. The content is followed by a
    // line end, so an empty page gives a file of two bytes.
    const QString temporary = path + QStringLiteral(".part");
    QFile out(temporary);
    // Pages show shoppers' addresses: readable by the merchant only.
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate)
        || !out.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner)
        || (!content.isEmpty() && out.write(content.data(), content.size()) != content.size())
        || out.write("\r\n", 2) != 2) {
        *failure = out.errorString();
        out.close();
        QFile::remove(temporary);
        return false;
    }
    out.close();
    // The system call replaces an existing page in one step, where QFile::rename refuses when the
    // target exists.
    if (::rename(QFile::encodeName(temporary).constData(), QFile::encodeName(path).constData()) != 0) {
        *failure = QString::fromLocal8Bit(std::strerror(errno));
        QFile::remove(temporary);
        return false;
    }
    return true;
}

// The lines of a kept file, read one at a time from its mapping rather than held as a
// list: a retrieval may bring hundreds of thousands of them.
class KeptLines
{
public:
    // The view must exist before the reader that takes its bytes, and must live as long as the
    // reader is used. Members are initialised in declaration order, so m_view has to stay declared
    // above m_reader.
    KeptLines(const KeptRetrieval &files, const char *fileName)
        : m_view(files.view(fileName)), m_reader(m_view->bytes())
    {
    }
    bool next(QString *line) { return m_reader.next(line); }

private:
    std::unique_ptr<KeptRetrieval::View> m_view;
    SectionLineReader m_reader;
};

} // namespace

bool windows1252Holds(const QString &text)
{
    // The characters Windows-1252 puts at 0x80-0x9F instead of Latin-1's controls.
    static const char16_t extra[] = {0x20AC, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030,
                                     0x0160, 0x2039, 0x0152, 0x017D, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
                                     0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x017E, 0x0178};
    for (QChar c : text) {
        const char16_t u = c.unicode();
        // Plain ASCII and 0xA0 to 0xFF have the same codes as in Unicode. The rest must be in the
        // table: U+20AC passes, U+0081 does not, and neither half of a surrogate pair does.
        if (u < 0x80 || (u >= 0xA0 && u <= 0xFF))
            continue;
        if (std::find(std::begin(extra), std::end(extra), u) == std::end(extra))
            return false;
    }
    return true;
}

namespace {

RetrievalImport::Probe g_probe = nullptr;

void probe(const char *step, int lines)
{
    if (g_probe)
        g_probe(step, lines);
}

} // namespace

void RetrievalImport::setProbe(Probe probe)
{
    g_probe = probe;
}

// The engine transaction of a run of lines: committed every kLinesPerCommit lines and at
// the end; what is not committed when the batch goes away is rolled back.
class RetrievalImport::Batch
{
public:
    // The transaction starts here. If begin raises, the object was never built, so its destructor
    // does not try a rollback.
    Batch(const QString &dataFolder, const char *step) : m_db(store::databaseFor(dataFolder)), m_step(step)
    {
        m_db->begin();
    }
    ~Batch()
    {
        // Still set when an exception left the importer before its last commit. A failure of the
        // rollback is swallowed, so the first exception goes on.
        if (m_open) {
            try {
                m_db->rollback();
            } catch (...) {
            }
        }
    }
    void lineDone()
    {
        // The 400th counted line commits what came before it and opens the next transaction.
        // m_open is set only after begin succeeds, so there is no rollback without a transaction.
        if (++m_lines % kLinesPerCommit == 0) {
            commit();
            m_db->begin();
            m_open = true;
        }
        probe(m_step, m_lines);
    }
    void commit()
    {
        // Cleared first, so a commit that raises is not followed by a rollback from the
        // destructor.
        m_open = false;
        m_db->commit();
    }

private:
    std::shared_ptr<pdx::Database> m_db;
    const char *m_step;
    bool m_open = true;
    int m_lines = 0;
};

RetrievalImport::RetrievalImport(Prompts &prompts, SessionLog &log, store::TMainDataMod &data,
                                 const KeptRetrieval &files, const QString &programFolder, const QString &dataFolder,
                                 std::function<void()> processEvents)
    : m_prompts(prompts),
      m_log(log),
      m_data(data),
      m_files(files),
      m_programFolder(programFolder),
      m_dataFolder(dataFolder),
      m_processEvents(std::move(processEvents))
{
}

RetrievalImport::~RetrievalImport() = default;

// Gives the query kept in `slot`, made on first use. LOOKUP serves several statements in turn, so
// the text behind a reference obtained earlier changes with the next call for the same slot; do
// not keep a LOOKUP result open across a call of exists.
store::Query &RetrievalImport::query(std::unique_ptr<store::Query> &slot, const char *objectName, const QString &sql)
{
    if (!slot) {
        slot = std::make_unique<store::Query>();
        slot->setObjectName(QString::fromLatin1(objectName));
    }
    slot->setDatabaseName(m_dataFolder);
    if (slot->sql() != sql)
        slot->setSql(sql);
    return *slot;
}


// `sql` must have a parameter named KEY. Runs in the LOOKUP slot and leaves it closed, so it can
// be called for line after line within one import.
bool RetrievalImport::exists(const QString &sql, qint32 key)
{
    store::Query &q = query(LOOKUP, "LOOKUP", sql);
    q.close();
    q.setParam(QStringLiteral("KEY"), qint64(key));
    q.open();
    const bool found = !q.isEmpty();
    q.close();
    return found;
}

// Looks up the keys named in the order and status files, not whole tables, and takes the highest
// note id. It has to run before anything of the retrieval is stored: a key stored earlier would
// pass for older data, and a resumed import would try to insert it again.
ResumeBase RetrievalImport::snapshot()
{
    ResumeBase base;
    // The empty text only obtains the query object for the closer; the calls below put their own
    // statements in it.
    QueryCloser closer{query(LOOKUP, "LOOKUP", QString())};
    const QString orderSql = QStringLiteral("SELECT %1 FROM %2 WHERE %1 = :KEY").arg(name(schema::kInv), name(schema::kOrdersTable));
    KeptLines orderLines(m_files, KeptRetrieval::kOrdersFile);
    for (QString line; orderLines.next(&line);) {
        const QStringList fields = trimmedFields(line);
        if (fields.size() < schema::kOrderLineFields)
            continue;
        if (const auto inv = strictWholeNumber(fields[0]); inv && exists(orderSql, *inv))
            base.ordersBefore.insert(*inv);
    }
    const QString statusSql =
        QStringLiteral("SELECT %1 FROM %2 WHERE %1 = :KEY").arg(name(schema::kInvoice), name(schema::kInvoiceResultTable));
    KeptLines statusLines(m_files, KeptRetrieval::kStatusFile);
    for (QString line; statusLines.next(&line);) {
        const QStringList fields = trimmedFields(line);
        if (fields.size() < 2)
            continue;
        if (const auto invoice = strictWholeNumber(fields[0]); invoice && exists(statusSql, *invoice))
            base.statusesBefore.insert(*invoice);
    }
    store::Query &maxId = query(LOOKUP, "LOOKUP",
                                QStringLiteral("SELECT MAX(%1) AS LASTID FROM %2")
                                    .arg(name(schema::kNoteId), name(schema::kInvoiceNotesTable)));
    maxId.open();
    // With 120 as the highest id, a resumed import takes notes from 121 on for its own earlier
    // work.
    base.notesAfterId = maxId.fieldByName(QStringLiteral("LASTID"))->asInteger();
    maxId.close();
    return base;
}

void RetrievalImport::run(const ResumeBase &base, bool firstAttempt)
{
    m_base = base;
    m_firstAttempt = firstAttempt;
    // Cleared so that a second run on the same object does not write pages or count lines for the
    // first.
    m_received.clear();
    m_rejected.clear();
    m_rejectedLines = 0;
    m_reasons.clear();
    ImportOrders();
    // The function must hold something callable: it is invoked without a test, so a caller with
    // nothing to do passes an empty lambda.
    m_processEvents();
    // The temporary view lives until the end of this statement, so the mapping outlasts the call
    // that reads it.
    WriteInvoicePages(m_files.view(KeptRetrieval::kPagesFile)->bytes());
    m_processEvents();
    ImportAccounts();
    m_processEvents();
    ImportOrderNotes();
    ImportInvoiceMarks();
    ImportInvoiceStatus();
    m_processEvents();
    showSummary();
    probe("finished", 0);
}

// Adds one entry to the rejected file: time, source file, reason and the line itself, parted by
// tabs. The disk test comes first and raises instead; since callers sit in catch blocks or outside
// a try, that exception leaves the importer and an open batch is rolled back.
void RetrievalImport::reject(const char *fileName, const QString &line, const QString &reason)
{
    // A line that failed because the disk filled up is not a bad line: stop, so the
    // import runs again once there is room.
    const QStorageInfo storage(m_dataFolder);
    // The threshold is 1 << 20, or 1,048,576 bytes. bytesAvailable gives a negative number when
    // the size is unknown, and that must not pass for a full disk.
    if (storage.isValid() && storage.bytesAvailable() >= 0 && storage.bytesAvailable() < kFullDiskBytes)
        throw std::runtime_error(QStringLiteral("The disk of the data folder %1 is full. Free some space; the "
                                                "retrieval's data is kept and its import is finished at the next start.")
                                     .arg(QDir::toNativeSeparators(m_dataFolder))
                                     .toStdString());
    ++m_rejectedLines;
    if (m_reasons.size() < kReasonsShown)
        m_reasons << reason;
    const QString path = QDir(m_programFolder).filePath(QString::fromLatin1(kRejectedFile));
    QFile out(path);
    // Asked before open, which creates the file: afterwards it would exist either way and the
    // permissions below would not be set.
    const bool created = !out.exists();
    if (!out.open(QIODevice::WriteOnly | QIODevice::Append))
        return; // the summary still counts it; the kept .dat file holds the line
    // The lines carry card numbers and shoppers' passwords.
    if (created)
        out.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    const QString entry = QDateTime::currentDateTime().toString(Qt::ISODate) + QLatin1Char('\t')
        + QString::fromLatin1(fileName) + QLatin1Char('\t') + reason + QLatin1Char('\t') + line + QLatin1Char('\n');
    out.write(entry.toUtf8());
}

void RetrievalImport::warn(const QString &text)
{
    m_log.AddLogEntry(QStringLiteral("Important"), text);
}

// Only warns: the row is already stored when this is called. fields[i] belongs to columns[i]. For
// a width of 30, a value of 35 characters logs that it was cut to 30.
void RetrievalImport::checkStored(const QString &who, const char *table, const QStringList &fields,
                                  const char *const *columns, int count)
{
    static const QHash<QString, int> orderWidths = alphaWidths("orders");
    static const QHash<QString, int> customerWidths = alphaWidths("customers");
    // Any table other than orders is measured against the customers widths, so a further table
    // needs its own entry here.
    const QHash<QString, int> &widths = QByteArrayView(table) == QByteArrayView(schema::kOrdersTable) ? orderWidths
                                                                                                        : customerWidths;
    for (int i = 0; i < count && i < fields.size(); ++i) {
        const QString column = name(columns[i]);
        const int width = widths.value(column);
        if (width == 0)
            continue;
        // Tested before the length, so a column gives one warning at most.
        if (!windows1252Holds(fields[i]))
            warn(QStringLiteral("%1: %2 holds characters the table cannot store.").arg(who, column));
        else if (fields[i].size() > width)
            warn(QStringLiteral("%1: %2 was cut to %3 characters.").arg(who, column).arg(width));
    }
}

void RetrievalImport::showSummary()
{
    if (m_rejectedLines == 0)
        return;
    QString text = QStringLiteral("%1 line(s) of this retrieval could not be stored.").arg(m_rejectedLines);
    for (const QString &reason : std::as_const(m_reasons))
        text += QStringLiteral("\n- ") + reason;
    if (m_rejectedLines > m_reasons.size())
        text += QStringLiteral("\n- ...");
    text += QStringLiteral("\n\nEvery rejected line is kept with its reason in %1.")
                .arg(QDir::toNativeSeparators(QDir(m_programFolder).filePath(QString::fromLatin1(kRejectedFile))));
    m_prompts.notice(text);
}

void RetrievalImport::ImportOrders()
{
    using namespace schema;
    KeptLines all(m_files, KeptRetrieval::kOrdersFile);
    store::Query &insert = query(ORDERSPOST, "ORDERSPOST", insertStatement(kOrdersTable, kOrderColumns, kOrderColumnCount));
    {
        QueryCloser closer{insert};
        Batch batch(m_dataFolder, "orders");
        const QLocale locale;
        const QDateTime now = QDateTime::currentDateTime();
        const QString existsSql = QStringLiteral("SELECT %1 FROM %2 WHERE %1 = :KEY").arg(name(kInv), name(kOrdersTable));
        QueryCloser closeLookup{query(LOOKUP, "LOOKUP", existsSql)};
        // Numbers this run has inserted. Without it, a number occurring twice in a resumed file
        // would pass at its second line for a row of the earlier attempt; with it, the line goes
        // on to the INSERT as on a first attempt.
        QSet<qint32> storedNow;
        for (QString line; all.next(&line);) {
            const QStringList fields = trimmedFields(line);
            if (fields.isEmpty())
                continue;
            const QString invoice = fields[0];
            const QString who = QStringLiteral("Invoice ") + invoice;
            // A line with too many fields is only warned about and stored from its first
            // kOrderLineFields. One with too few is also rejected below, before its number is
            // added to m_received, so it brings no page with it.
            if (fields.size() != kOrderLineFields)
                warn(QStringLiteral("%1: the orders line has %2 fields instead of %3; values may have moved to other "
                                    "columns.")
                         .arg(who)
                         .arg(fields.size())
                         .arg(kOrderLineFields));
            if (fields.size() < kOrderLineFields) {
                reject(KeptRetrieval::kOrdersFile, line,
                       QStringLiteral("%1: %2 fields, %3 needed.").arg(who).arg(fields.size()).arg(kOrderLineFields));
                continue;
            }
            m_received.append(invoice);
            try {
                const qint32 inv = wholeNumber(fields[0], kInv);
                // Stored by the earlier attempt at this import, which a crash cut short.
                if (!m_firstAttempt && !m_base.ordersBefore.contains(inv) && !storedNow.contains(inv)
                    && exists(existsSql, inv)) {
                    // The number is already in m_received, so the page step writes this order's
                    // page again.
                    m_log.AddLogEntry(QStringLiteral("Order"), invoice + QStringLiteral(" Data Record"));
                    continue;
                }
                // Position i in the line and kOrderColumns[i] are the same column, so the case
                // numbers below depend on the order of that array.
                for (int i = 0; i < kOrderLineFields; ++i) {
                    const QString column = name(kOrderColumns[i]);
                    QVariant value;
                    switch (i) {
                    case 0:
                        value = qint64(inv);
                        break;
                    case 1:
                        value = qint64(wholeNumber(fields[i], kCustId));
                        break;
                    case 21: {
                        const auto date = parseSiteDateTime(fields[i], locale);
                        if (!date)
                            failConversion(QStringLiteral("date and time"), kIDate);
                        value = *date;
                        break;
                    }
                    case 22: {
                        const auto total = parseSiteDecimal(fields[i], locale);
                        if (!total)
                            failConversion(QStringLiteral("amount"), kTotal);
                        value = *total;
                        break;
                    }
                    case 23:
                        value = methodName(fields[i]);
                        break;
                    case 30:
                        // There is no failConversion here, unlike for the number, date and amount
                        // above: this column does not reject the order.
                        value = qint64(lenientWholeNumber(fields[i]));
                        break;
                    default:
                        value = fields[i];
                    }
                    insert.setParam(column, value);
                }
                insert.setParam(name(kLastMarked), now);
                insert.execSql();
                storedNow.insert(inv);
                checkStored(who, kOrdersTable, fields, kOrderColumns, kOrderLineFields);
                m_log.AddLogEntry(QStringLiteral("Order"), invoice + QStringLiteral(" Data Record"));
            } catch (const std::exception &error) {
                // Noted before reject, which may raise. The number stays in m_received too, so the
                // page step has to test both lists.
                m_rejected.append(invoice);
                reject(KeptRetrieval::kOrdersFile, line, who + QStringLiteral(": ") + QString::fromUtf8(error.what()));
            }
            batch.lineDone();
        }
        batch.commit();
    }
    if (m_data.ORDERs->isActive())
        m_data.ORDERs->refresh();
}

// A page is a begin marker, the invoice number, "<!--END-->", the page text and an end marker;
// number 1042 becomes html/1042inv.html. The markers are searched in the raw bytes without copying
// the section, so its mapping must last throughout the call.
void RetrievalImport::WriteInvoicePages(QByteArrayView section)
{
    static const QByteArray begin = "OrvaneBeginInvoice|";
    static const QByteArray end = "<!--END-->";
    static const QByteArray pageEnd = "OrvaneEndInvoice|";
    // The folder is not created here; when it is missing, each page that should be written ends in
    // reject.
    const QDir html(QDir(m_dataFolder).filePath(QStringLiteral("html")));
    // One look-up per page; a retrieval brings thousands of pages.
    const QSet<QString> received(m_received.cbegin(), m_received.cend());
    const QSet<QString> rejected(m_rejected.cbegin(), m_rejected.cend());
    int written = 0;

    qsizetype at = section.indexOf(begin);
    while (at >= 0) {
        const qsizetype numberStart = at + begin.size();
        const qsizetype endAt = section.indexOf(end, numberStart);
        // Without the marker that closes the number, no later number can be read either, so the
        // walk ends.
        if (endAt < 0)
            break;
        const QString numberText = QString::fromUtf8(section.sliced(numberStart, endAt - numberStart));
        const qsizetype pageStart = endAt + end.size();
        const qsizetype pageEndAt = section.indexOf(pageEnd, pageStart);
        const QByteArrayView page =
            pageEndAt < 0 ? QByteArrayView() : section.sliced(pageStart, pageEndAt - pageStart);
        // Moved on before the tests, so that each continue below goes to the next page and cannot
        // loop on this one.
        at = section.indexOf(begin, pageStart);

        // The file name is built only from the number read back as a number, so nothing
        // in the reply can name a file outside the html folder.
        const auto number = strictWholeNumber(numberText);
        if (!number) {
            reject(KeptRetrieval::kPagesFile, trimmedText(numberText).left(40),
                   QStringLiteral("An invoice page's number is not a valid whole number; the page was skipped."));
            continue;
        }
        const QString decimal = QString::number(*number);
        // Orders that failed are in both lists, hence the two tests. A page without a received
        // order is skipped without a rejection.
        if (rejected.contains(decimal) || !received.contains(decimal))
            continue;
        const QString path = html.filePath(decimal + QStringLiteral("inv.html"));
        QString failure;
        if (!replacePage(path, page, &failure)) {
            reject(KeptRetrieval::kPagesFile, decimal,
                   QStringLiteral("Cannot write %1: %2").arg(QDir::toNativeSeparators(path), failure));
            continue;
        }
        m_log.AddLogEntry(QStringLiteral("Invoice"), decimal + QStringLiteral(" Printable Invoice"));
        probe("pages", ++written);
    }
}

void RetrievalImport::ImportAccounts()
{
    using namespace schema;
    KeptLines all(m_files, KeptRetrieval::kAccountsFile);
    store::Query &check = query(CHECK_ID_EMAIL, "CHECK_ID_EMAIL",
                                QStringLiteral("SELECT %1 FROM %2 WHERE %3 = :%3")
                                    .arg(name(kEmail), name(kCustomersTable), name(kCustId)));
    QStringList assignments;
    // Starts at 1 to leave the key out of SET. With columns A, B and C this gives "SET B = :B, C =
    // :C WHERE A = :A", which has the same parameter names as the INSERT, so one loop below binds
    // either statement.
    for (int i = 1; i < kCustomerColumnCount; ++i)
        assignments << QStringLiteral("%1 = :%1").arg(name(kCustomerColumns[i]));
    // An existing account is replaced in one statement, so a write that fails leaves the
    // local account as it was instead of deleting it first.
    store::Query &update = query(ACCONTSUPDATE, "ACCONTSUPDATE",
                                 QStringLiteral("UPDATE %1 SET %2 WHERE %3 = :%3")
                                     .arg(name(kCustomersTable), assignments.join(QStringLiteral(", ")), name(kCustId)));
    store::Query &insert = query(ACCOUNTSPOST, "ACCOUNTSPOST",
                                 insertStatement(kCustomersTable, kCustomerColumns, kCustomerColumnCount));
    {
        QueryCloser closeCheck{check}, closeUpdate{update}, closeInsert{insert};
        Batch batch(m_dataFolder, "accounts");
        for (QString line; all.next(&line);) {
            const QStringList fields = trimmedFields(line);
            if (fields.isEmpty())
                continue;
            const QString who = QStringLiteral("Account ") + fields[0];
            if (fields.size() != kAccountLineFields)
                warn(QStringLiteral("%1: the accounts line has %2 fields instead of %3; values may have moved to "
                                    "other columns.")
                         .arg(who)
                         .arg(fields.size())
                         .arg(kAccountLineFields));
            if (fields.size() < kAccountLineFields) {
                reject(KeptRetrieval::kAccountsFile, line,
                       QStringLiteral("%1: %2 fields, %3 needed.").arg(who).arg(fields.size()).arg(kAccountLineFields));
                continue;
            }
            try {
                const qint32 custid = wholeNumber(fields[0], kCustId);
                check.close();
                check.setParam(name(kCustId), qint64(custid));
                check.open();
                const bool exists = !check.isEmpty();
                const QString localEmail = exists ? check.fieldByName(name(kEmail))->asString() : QString();
                check.close();
                // An id that exists under another email is taken for a different shopper: the
                // local account is left alone and the line is logged, not rejected. The comparison
                // is exact, including letter case.
                if (exists && localEmail != fields[2]) {
                    m_log.AddLogEntry(QStringLiteral("Internal Trouble"),
                                      fields[0] + QStringLiteral(" AND ") + fields[2]
                                          + QStringLiteral(" do not match, record not updated!"));
                    batch.lineDone();
                    continue;
                }
                store::Query &write = exists ? update : insert;
                // Field i belongs to kCustomerColumns[i]. The key is bound as a number, kSubscribe
                // as a truth value that only "1" turns on, and the rest as text.
                for (int i = 0; i < kAccountLineFields; ++i) {
                    const QString column = name(kCustomerColumns[i]);
                    if (i == 0)
                        write.setParam(column, qint64(custid));
                    else if (kCustomerColumns[i] == kSubscribe)
                        write.setParam(column, fields[i] == QLatin1String("1"));
                    else
                        write.setParam(column, fields[i]);
                }
                write.execSql();
                checkStored(who, kCustomersTable, fields, kCustomerColumns, kAccountLineFields);
                m_log.AddLogEntry(QStringLiteral("Account"), fields[0] + QStringLiteral(" New or Updated Shopper Account"));
            } catch (const std::exception &error) {
                reject(KeptRetrieval::kAccountsFile, line, who + QStringLiteral(": ") + QString::fromUtf8(error.what()));
            }
            batch.lineDone();
        }
        batch.commit();
    }
    if (m_data.CUSTOMERS->isActive())
        m_data.CUSTOMERS->refresh();
}

namespace {

// Runs each line of a notes, marks or status file inside its own guard: a line that
// raises is rejected with its reason, and the next line follows.
template <class Import, class Reject>
void guardedLines(KeptLines &&lines, int fieldCount, Import &&importLine, Reject &&rejectLine)
{
    for (QString line; lines.next(&line);) {
        // Declared outside the try so that the handlers can still name the line's first field.
        QStringList fields;
        try {
            fields = trimmedFields(line);
            // Skips, without a rejection, a line whose first or last needed field is empty. For
            // notes, with three fields, "12||text" goes on although the date is empty, and
            // "12|date|" is dropped.
            if (fields.size() < fieldCount || fields[fieldCount - 1].isEmpty() || fields[0].isEmpty())
                continue;
            // Only the three kinds caught below are turned into rejections. Others end the import,
            // among them the full-disk error from reject, since an exception raised in a handler
            // is not caught by its neighbours.
            importLine(fields);
        } catch (const ConversionError &error) {
            rejectLine(line, fields.value(0), QString::fromUtf8(error.what()));
        } catch (const store::DatasetError &error) {
            rejectLine(line, fields.value(0), QString::fromUtf8(error.what()));
        } catch (const pdx::TableError &error) {
            rejectLine(line, fields.value(0), QString::fromUtf8(error.what()));
        }
    }
}

} // namespace

void RetrievalImport::ImportOrderNotes()
{
    using namespace schema;
    store::Table &notes = *m_data.InvoiceNotes;
    if (!notes.isActive())
        notes.open();
    // Notes appended by an earlier attempt at this import, which a crash cut short: each
    // one stands for one line, which is not appended again.
    QHash<QString, int> earlier;
    // Matched on invoice and text: a note sent without a date gets the day it was stored.
    const auto key = [](qint64 invoice, const QString &text) {
        // The separator keeps the two parts distinct: invoice 1 with "2x" and invoice 12 with "x"
        // would otherwise give the same key.
        return QString::number(invoice) + QLatin1Char('\x1f') + text;
    };
    {
        store::Query &q = query(LOOKUP, "LOOKUP",
                                QStringLiteral("SELECT %1, %2 FROM %3 WHERE %4 > :KEY")
                                    .arg(name(kInvoice), name(kNote), name(kInvoiceNotesTable), name(kNoteId)));
        QueryCloser closer{q};
        // m_firstAttempt is not tested here: when the base was taken just before the import, no
        // note has a greater id and `earlier` stays empty.
        q.setParam(QStringLiteral("KEY"), m_base.notesAfterId);
        q.open();
        for (bool more = q.first(); more && !q.eof(); more = q.next())
            ++earlier[key(q.fields().at(0)->asInteger(), q.fields().at(1)->asString())];
    }
    const QLocale locale;
    Batch batch(m_dataFolder, "notes");
    guardedLines(
        KeptLines(m_files, KeptRetrieval::kNotesFile), 3,
        [&](const QStringList &fields) {
            // Zero stands for a number that cannot be used: the line is logged and passed over,
            // neither stored nor rejected.
            const qint32 invoice = lenientWholeNumber(fields[0]);
            if (invoice == 0) {
                m_log.AddLogEntry(QStringLiteral("Internal Trouble"), QStringLiteral("Notes API invoice number was invalid!"));
                return;
            }
            QDate date;
            if (!fields[1].isEmpty()) {
                const auto parsed = parseSiteDate(fields[1], locale);
                if (!parsed)
                    failConversion(QStringLiteral("date"), kIDate);
                date = *parsed;
            }
            const QString text = fields[2];
            if (const auto found = earlier.find(key(invoice, text)); found != earlier.end() && *found > 0) {
                // Uses up one stored note per line. If two equal lines were sent and the earlier
                // attempt stored one, the first line is matched and the second is appended.
                --*found;
                m_log.AddLogEntry(QStringLiteral("Order Notes"), fields[0] + QStringLiteral(" Order Notes API Entry"));
                return;
            }
            notes.append();
            try {
                notes.fieldByName(name(kInvoice))->setInteger(invoice);
                if (date.isValid())
                    notes.fieldByName(name(kIDate))->setDate(date);
                notes.fieldByName(name(kNote))->setString(text);
                // A false result is made an exception, so it takes the same way through cancel and
                // reject as an error raised by the table.
                if (!notes.post())
                    throw store::DatasetError("The note was not stored.");
            } catch (...) {
                // Drops the half-filled row, so the next line's append does not start on top of
                // it; the exception then goes on to guardedLines.
                notes.cancel();
                throw;
            }
            m_log.AddLogEntry(QStringLiteral("Order Notes"), fields[0] + QStringLiteral(" Order Notes API Entry"));
            batch.lineDone();
        },
        [&](const QString &line, const QString &invoice, const QString &reason) {
            reject(KeptRetrieval::kNotesFile, line, QStringLiteral("Note of invoice %1: %2").arg(invoice, reason));
        });
    batch.commit();
}

// No check for an earlier attempt is needed: setting the same state again gives the same row. Runs
// after ImportOrders, so that marks for orders of this retrieval find their rows.
void RetrievalImport::ImportInvoiceMarks()
{
    using namespace schema;
    store::Query &update = query(MARKSUPDATE, "MARKSUPDATE",
                                 QStringLiteral("UPDATE %1 SET %2 = :%2 WHERE %3 = :%3")
                                     .arg(name(kOrdersTable), name(kOrderState), name(kInv)));
    {
        QueryCloser closer{update};
        Batch batch(m_dataFolder, "marks");
        guardedLines(
            KeptLines(m_files, KeptRetrieval::kMarksFile), 2,
            [&](const QStringList &fields) {
                update.setParam(name(kInv), qint64(wholeNumber(fields[0], kInv)));
                update.setParam(name(kOrderState), fields[1]);
                // No row changed means that no order with this number was found; that is logged
                // and the line is not rejected.
                if (update.execSql() == 0)
                    m_log.AddLogEntry(QStringLiteral("Invoice Marker"),
                                      QStringLiteral("Could not mark invoice ") + fields[0] + QLatin1Char(' ') + fields[1]);
                else
                    m_log.AddLogEntry(QStringLiteral("Invoice Marker"), fields[0] + QStringLiteral(" Order marked ") + fields[1]);
                batch.lineDone();
            },
            [&](const QString &line, const QString &invoice, const QString &reason) {
                reject(KeptRetrieval::kMarksFile, line, QStringLiteral("Mark of invoice %1: %2").arg(invoice, reason));
            });
        batch.commit();
    }
    if (m_data.ORDERs->isActive())
        m_data.ORDERs->refresh();
}

void RetrievalImport::ImportInvoiceStatus()
{
    using namespace schema;
    store::Query &insert = query(STATUSPOST, "STATUSPOST",
                                 QStringLiteral("INSERT INTO %1 (%2, %3) VALUES (:%2, :%3)")
                                     .arg(name(kInvoiceResultTable), name(kInvoice), name(kInfString)));
    const QString existsSql =
        QStringLiteral("SELECT %1 FROM %2 WHERE %1 = :KEY").arg(name(kInvoice), name(kInvoiceResultTable));
    QueryCloser closer{insert};
    QueryCloser closeLookup{query(LOOKUP, "LOOKUP", existsSql)};
    QSet<qint32> storedNow;
    Batch batch(m_dataFolder, "statuses");
    guardedLines(
        KeptLines(m_files, KeptRetrieval::kStatusFile), 2,
        [&](const QStringList &fields) {
            const qint32 invoice = wholeNumber(fields[0], kInvoice);
            const auto logSet = [&] {
                m_log.AddLogEntry(QStringLiteral("Invoice Status"),
                                  fields[0] + QStringLiteral(" Invoice status set to ") + fields[1]);
            };
            // Stored by the earlier attempt at this import, which a crash cut short.
            if (!m_firstAttempt && !m_base.statusesBefore.contains(invoice) && !storedNow.contains(invoice)
                && exists(existsSql, invoice)) {
                logSet();
                return;
            }
            insert.setParam(name(kInvoice), qint64(invoice));
            insert.setParam(name(kInfString), fields[1]);
            const int stored = insert.execSql();
            storedNow.insert(invoice);
            if (stored == 0)
                m_log.AddLogEntry(QStringLiteral("Invoice Status"),
                                  QStringLiteral("Could not set invoice ") + fields[0] + QStringLiteral(" status to ")
                                      + fields[1]);
            else
                logSet();
            batch.lineDone();
        },
        [&](const QString &line, const QString &invoice, const QString &reason) {
            reject(KeptRetrieval::kStatusFile, line, QStringLiteral("Status of invoice %1: %2").arg(invoice, reason));
        });
    batch.commit();
}

// True when nothing is pending or the import ran to its end, even with rejected lines; false after
// an error, which is shown to the merchant.
bool finishPendingRetrieval(Prompts &prompts, store::TMainDataMod &data, const QString &programFolder,
                            const QString &dataFolder, SessionLog *log)
{
    const KeptRetrieval kept(programFolder);
    if (!kept.pending())
        return true;
    // Takes the entries when the caller has no log. Declared outside the try, so it outlives the
    // import that refers to it.
    struct : SessionLog
    {
        void AddLogEntry(const QString &, const QString &) override {}
    } quiet;
    try {
        RetrievalImport import(prompts, log ? *log : quiet, data, kept, programFolder, dataFolder, [] {});
        import.run(kept.base());
        // Must come after run: if run raises, this is skipped and the retrieval stays pending for
        // the next start.
        kept.finish();
        return true;
    } catch (const std::exception &error) {
        prompts.error(QStringLiteral("The import of the last retrieval could not be finished: %1\nIts data stays kept "
                                     "and is imported at the next start.")
                          .arg(QString::fromUtf8(error.what())));
        return false;
    }
}

} // namespace sw::sync
