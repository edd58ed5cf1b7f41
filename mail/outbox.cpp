/*
 * Writes, browses and deletes letters in two tables, outbox.DB and sentitems.DB. A new letter is
 * appended to the data module's OUTBOX as a pending row, passes the code-page check in
 * letterRefusal() and is then posted. It leaves through moveToSentItems() or a delete. The two
 * window classes browse through tables of their own, so a change made by an SQL statement or
 * through another table shows in them only after a refresh.
 */
#include "mail/outbox.h"

#include "common/prompts.h"
#include "mail/lettertext.h"
#include "mail/templates.h"
#include "mail/textstorage.h"
#include "store/datamodule/maindata.h"
#include "store/dataset/dataset.h"
#include "store/dataset/session.h"
#include "store/paradox/database.h"

namespace sw::mail {

namespace {

void setText(store::Dataset &ds, const char *name, const QString &value)
{
    ds.fieldByName(QString::fromLatin1(name))->setString(value);
}

QString text(const store::Dataset &ds, const char *name)
{
    return ds.fieldByName(QString::fromLatin1(name))->asString();
}

// The state is asked only of an open dataset. Edit and Insert both count, because either one
// leaves a row that has to be posted or cancelled.
bool isEditing(const store::Dataset &ds)
{
    return ds.isActive() && (ds.state() == store::DatasetState::Edit || ds.state() == store::DatasetState::Insert);
}

// The code-page check of what the current row of a letter table would store.
QString letterRefusal(const QString &folder, const store::Dataset &ds)
{
    // The texts come from the row as it stands, pending values included, so call this after the
    // fields are filled and before post(). An empty result means that nothing was refused.
    return codePageRefusal(folder, QString::fromLatin1(kOutBoxTable),
                           {{QStringLiteral("To address"), text(ds, "TO")},
                            {QStringLiteral("From address"), text(ds, "FROM")},
                            {QStringLiteral("Subject"), text(ds, "SUBJECT")},
                            {QStringLiteral("Type"), text(ds, "TYPE")},
                            {QStringLiteral("message body"), text(ds, "BODY")}});
}

// An invalid date or an empty text is skipped rather than written, so that column keeps what
// append() gave it.
void fillLetter(store::Dataset &ds, const Letter &letter)
{
    if (letter.date.isValid())
        ds.fieldByName(QStringLiteral("IDATE"))->setDateTime(letter.date);
    if (!letter.type.isEmpty())
        setText(ds, "TYPE", letter.type);
    if (!letter.subject.isEmpty())
        setText(ds, "SUBJECT", letter.subject);
    if (!letter.to.isEmpty())
        setText(ds, "TO", letter.to);
    if (!letter.from.isEmpty())
        setText(ds, "FROM", letter.from);
    if (!letter.body.isEmpty())
        setText(ds, "BODY", letter.body);
}

// The table comes back closed and belongs to `parent`, so callers hold a plain pointer and don't
// delete it.
store::Table *letterTable(const QString &folder, const char *tableName, QObject *parent)
{
    auto *table = new store::Table(parent);
    table->setDatabaseName(folder);
    table->setTableName(QString::fromLatin1(tableName));
    return table;
}

store::DataSource *sourceOf(store::Table *table, const char *name, QObject *parent)
{
    auto *source = new store::DataSource(parent);
    source->setObjectName(QString::fromLatin1(name));
    source->setDataset(table);
    return source;
}

// Runs one statement with the given parameters on the folder; returns the rows changed.
int exec(const QString &folder, const QString &sql, const QString &param, const QVariant &value)
{
    store::Query query;
    query.setDatabaseName(folder);
    query.setSql(sql);
    // The value is bound, not pasted into the SQL, so a quote in it needs no doubling here, unlike
    // in equalsFilter().
    query.setParam(param, value);
    return query.execSql();
}

} // namespace

QString deleteAllOfTypeQuestion(const QString &type)
{
    return QStringLiteral("Are you sure you want to delete all of the letters in the outbox of type:\n\n\"") + type
        + QStringLiteral("\" ?");
}

QStringList messageTypes()
{
    // The empty first entry stands for a letter without a type. canDeleteAllOfType() is false on
    // such a letter.
    return {QString(),
            QStringLiteral("COLLECTION"),
            QStringLiteral("COLLECTION PROBLEM"),
            QStringLiteral("DAMAGED GOODS"),
            QStringLiteral("GENERAL"),
            QStringLiteral("PRODUCT RETURN"),
            QStringLiteral("SALES"),
            QStringLiteral("SERVICE"),
            QStringLiteral("SERVICE PROBLEM"),
            QStringLiteral("SHIPPING"),
            QStringLiteral("SHIPPING PROBLEM")};
}

QString equalsFilter(const QString &field, const QString &value)
{
    QString quoted = value;
    quoted.replace(QLatin1Char('\''), QStringLiteral("''"));
    return field + QStringLiteral("='") + quoted + QLatin1Char('\'');
}

bool putLetterInOutBox(store::TMainDataMod &data, Prompts &prompts, const QString &folder, const Letter &letter)
{
    store::Table &outbox = *data.OUTBOX;
    if (!outbox.isActive())
        outbox.open();
    // Works on a copy, because the caller's letter is const and may still need its date.
    Letter stored = letter;
    if (!stored.date.isValid())
        stored.date = QDateTime::currentDateTime();
    try {
        startPendingLetter(outbox, stored);
        // The check reads the pending row, so it has to stand between filling and posting.
        // Cancelling before the notice means OUTBOX holds no half-made row while the message is
        // shown.
        if (const QString refusal = letterRefusal(folder, outbox); !refusal.isEmpty()) {
            outbox.cancel();
            prompts.notice(refusal);
            return false;
        }
        if (outbox.post())
            return true;
        // A refused post() leaves the row pending. Without this cancel the next user of OUTBOX
        // would find it still in Insert.
        outbox.cancel();
        return false;
    } catch (...) {
        // startPendingLetter() cancels its own row when filling fails, so the state is tested
        // first to avoid a second cancel. A failure in the check or in post() still has a row to
        // drop here.
        if (isEditing(outbox))
            outbox.cancel();
        throw;
    }
}

void startPendingLetter(store::Table &outbox, const Letter &letter)
{
    if (!outbox.isActive())
        outbox.open();
    outbox.last();
    outbox.append();
    // From here on a row is pending. If a field can't be set, the row is dropped before the
    // exception goes on, so the caller gets either a complete pending letter or none.
    try {
        fillLetter(outbox, letter);
    } catch (...) {
        outbox.cancel();
        throw;
    }
}

bool startLetterForRecord(store::Table &outbox, Prompts &prompts, const QString &folder,
                          const QString &templateName, const LetterRecord &record)
{
    Letter letter;
    letter.to = record.email;
    if (!templateName.isEmpty()) {
        // The template is looked up before anything is appended, so an unknown name leaves
        // `outbox` as it was.
        const std::optional<Template> found = findTemplate(folder, templateName);
        if (!found) {
            prompts.notice(QString::fromLatin1(kInvalidTemplateMessage));
            return false;
        }
        letter.subject = found->subject;
        letter.from = found->from;
        letter.body = expandTemplate(found->body, record);
        // Without a template the date stays invalid and IDATE is left unset. postPendingLetter()
        // sets it in both cases.
        letter.date = QDateTime::currentDateTime();
    }
    startPendingLetter(outbox, letter);
    return true;
}

bool postPendingLetter(store::Table &outbox, Prompts &prompts, const QString &folder)
{
    // This replaces a date set when the letter was started, so IDATE tells when it was posted.
    // After a refusal the row keeps this date, and the next attempt overwrites it.
    outbox.fieldByName(QStringLiteral("IDATE"))->setDateTime(QDateTime::currentDateTime());
    if (const QString refusal = letterRefusal(folder, outbox); !refusal.isEmpty()) {
        prompts.notice(refusal);
        return false;
    }
    return outbox.post();
}

bool moveToSentItems(const QString &folder, qint64 outboxId)
{
    const auto database = store::databaseFor(folder);
    database->begin();
    try {
        // TO and FROM are SQL keywords and need the double quotes. The insert names neither ID nor
        // SID, so the OutBox number isn't carried over to Sent Items.
        const int copied = exec(folder,
                                QStringLiteral("INSERT INTO sentitems.DB (IDATE, TYPE, SUBJECT, \"TO\", \"FROM\", BODY) "
                                               "SELECT IDATE, TYPE, SUBJECT, \"TO\", \"FROM\", BODY FROM outbox.DB "
                                               "WHERE ID = :ID"),
                                QStringLiteral("ID"), outboxId);
        // With no such ID the insert copies 0 rows. The rollback then ends the transaction before
        // the delete is reached.
        if (copied != 1) {
            database->rollback();
            return false;
        }
        exec(folder, QStringLiteral("DELETE FROM outbox.DB WHERE ID = :ID"), QStringLiteral("ID"), outboxId);
        database->commit();
        return true;
    } catch (...) {
        // This also covers a delete or commit that throws, so a letter can't end up in both tables
        // or in neither.
        database->rollback();
        throw;
    }
}

// m_source is built from m_table, so m_table must stay declared before it in the class. Both are
// children of this object and are destroyed with it. The table stays closed until open().
OutBoxCore::OutBoxCore(store::TMainDataMod &data, Prompts &prompts, const QString &folder, QObject *parent)
    : QObject(parent)
    , m_data(data)
    , m_prompts(prompts)
    , m_folder(folder)
    , m_table(letterTable(folder, kOutBoxTable, this))
    , m_source(sourceOf(m_table, "OUTBOXSource", this))
{
    m_table->setObjectName(QStringLiteral("MyOut"));
    m_table->setIndexFieldNames(QStringLiteral("ID;IDATE;TYPE"));
}

OutBoxCore::~OutBoxCore() = default;

bool OutBoxCore::open()
{
    // A filter left from an earlier use would make isEmpty() judge only the matching rows, and an
    // OutBox with other letters would seem empty.
    m_table->setFiltered(false);
    m_table->open();
    if (m_table->isEmpty()) {
        m_table->close();
        return false;
    }
    return true;
}

void OutBoxCore::close()
{
    // Edits and deletes made here went through m_table or a statement, so the data module's own
    // view of the OutBox has to be read again.
    if (m_data.OUTBOX->isActive())
        m_data.OUTBOX->refresh();
    m_table->close();
}

bool OutBoxCore::hasLetters() const
{
    return m_table->isActive() && m_table->recordCount() > 0;
}

bool OutBoxCore::canDeleteAllOfType() const
{
    // hasLetters() comes first because the type can only be read from a current row of an open
    // table.
    return hasLetters() && !text(*m_table, "TYPE").isEmpty();
}

void OutBoxCore::setFilterOn(const char *field)
{
    if (!hasLetters())
        return;
    // The value is read before the filter is touched, while the letter the user chose is still the
    // current row.
    const QString value = text(*m_table, field);
    // Switched off and on again, so the new condition applies at once.
    m_table->setFiltered(false);
    m_table->setFilter(equalsFilter(QString::fromLatin1(field), value));
    m_table->setFilterIgnoreCase(false);
    m_table->setFiltered(true);
}

void OutBoxCore::filterOnType()
{
    setFilterOn("TYPE");
}

void OutBoxCore::filterOnRecipient()
{
    setFilterOn("TO");
}

void OutBoxCore::removeFilter()
{
    m_table->setFiltered(false);
}

bool OutBoxCore::isFiltered() const
{
    return m_table->filtered();
}

bool OutBoxCore::deleteCurrent()
{
    if (!hasLetters() || !m_prompts.question(QString::fromLatin1(kDeleteRecordQuestion)))
        return false;
    m_table->remove();
    return true;
}

int OutBoxCore::deleteAllOfType()
{
    if (!canDeleteAllOfType())
        return 0;
    // The type is copied before the question, so the question and the statement use the same value
    // whatever happens to the current row meanwhile.
    const QString type = text(*m_table, "TYPE");
    if (!m_prompts.question(deleteAllOfTypeQuestion(type)))
        return 0;
    const int deleted = exec(m_folder, QStringLiteral("DELETE FROM outbox.DB WHERE TYPE = :MYTYPE"),
                             QStringLiteral("MYTYPE"), type);
    // The statement deleted the rows without going through m_table, which would go on showing them
    // without this.
    m_table->refresh();
    return deleted;
}

void OutBoxCore::beginEdit()
{
    if (hasLetters())
        m_table->edit();
}

bool OutBoxCore::postEdit()
{
    // Nothing being edited counts as success, so a caller may call this before closing without
    // asking for the state first.
    if (!isEditing(*m_table))
        return true;
    if (const QString refusal = letterRefusal(m_folder, *m_table); !refusal.isEmpty()) {
        m_prompts.notice(refusal);
        return false;
    }
    return m_table->post();
}

void OutBoxCore::cancelEdit()
{
    if (isEditing(*m_table))
        m_table->cancel();
}

SentItemsCore::SentItemsCore(Prompts &prompts, const QString &folder, QObject *parent)
    : QObject(parent)
    , m_prompts(prompts)
    , m_folder(folder)
    , m_table(letterTable(folder, kSentItemsTable, this))
    , m_source(sourceOf(m_table, "SentSource", this))
{
    m_table->setObjectName(QStringLiteral("SentTable"));
    m_table->setIndexFieldNames(QStringLiteral("SID;IDATE;TYPE"));
}

SentItemsCore::~SentItemsCore() = default;

void SentItemsCore::open()
{
    m_table->open();
}

void SentItemsCore::close()
{
    m_table->close();
}

bool SentItemsCore::openFilteredOn(const QString &address)
{
    // The filter is set before opening, so isEmpty() below means that no letter has this
    // recipient.
    m_table->setFilter(equalsFilter(QStringLiteral("TO"), address));
    m_table->setFilterIgnoreCase(false);
    m_table->setFiltered(true);
    m_table->open();
    if (m_table->isEmpty()) {
        m_table->close();
        // Switched off again, so that a later open() shows all letters and not this failed search.
        m_table->setFiltered(false);
        m_prompts.notice(QString::fromLatin1(kNoSentItemsForAddressMessage));
        return false;
    }
    return true;
}

bool SentItemsCore::hasLetters() const
{
    return m_table->isActive() && m_table->recordCount() > 0;
}

bool SentItemsCore::isFiltered() const
{
    return m_table->filtered();
}

bool SentItemsCore::emptyAll()
{
    if (!m_prompts.question(QString::fromLatin1(kEmptySentItemsQuestion)))
        return false;
    store::Query query;
    query.setDatabaseName(m_folder);
    // No condition is given, so letters hidden by a filter are deleted as well.
    query.setSql(QStringLiteral("DELETE FROM sentitems.DB"));
    query.execSql();
    m_table->refresh();
    return true;
}

void SentItemsCore::deleteCurrent()
{
    if (hasLetters())
        m_table->remove();
}

// Unlike OutBoxCore's filters this takes the address from the caller, so it works without a
// current row.
void SentItemsCore::filterOn(const QString &address)
{
    m_table->setFiltered(false);
    m_table->setFilter(equalsFilter(QStringLiteral("TO"), address));
    m_table->setFilterIgnoreCase(false);
    m_table->setFiltered(true);
}

void SentItemsCore::filterOnCurrentRecipient()
{
    if (hasLetters())
        filterOn(text(*m_table, "TO"));
}

void SentItemsCore::removeFilter()
{
    // Only the switch is turned off. The filter text stays in the table until the next filter
    // replaces it.
    m_table->setFiltered(false);
}

} // namespace sw::mail
