/*
 * Drives one session at a time with the site's script, from the start checks to the recorded
 * outcome. RunSession sets up the transport and hands the action to a command method, which posts
 * through PostCommand and then reads the site's action word from the shared reply buffer. A
 * retrieval depends on strict order: old kept data first, then checks, the lock, the download, the
 * copy on disk, the clean-up request and the import. Errors travel as exceptions up to RunSession,
 * while refusals and unmet conditions are only noted in the outcome, where the worst one stays.
 */
#include "sync/sitesession.h"

#include "sync/accountlookup.h"
#include "sync/eventlog.h"
#include "sync/httptransport.h"
#include "sync/keptretrieval.h"
#include "sync/publish.h"
#include "sync/publishpreview.h"
#include "sync/retrievalimport.h"
#include "sync/siteprotocol.h"
#include "sync/storagecheck.h"

#include "common/prompts.h"
#include "common/textutil.h"
#include "config/settings.h"
#include "shell/programversion.h"
#include "store/datamodule/maindata.h"
#include "store/dataset/dataset.h"
#include "store/dataset/session.h"
#include "store/paradox/cursor.h"
#include "store/paradox/database.h"
#include "store/paradox/table.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QLocale>
#include <QSaveFile>
#include <QScopeGuard>
#include <QSet>

#ifdef __GLIBC__
#include <malloc.h>
#endif

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <stdexcept>

namespace sw::sync {

namespace {

const QString kFormContentType = QStringLiteral("application/x-www-form-urlencoded");

QString userAgent()
{
    return QStringLiteral("Orvane Shopwarden Version ") + ProgramVersion();
}

// The six data sections of a get_new_stuff reply.
const char *const kDataSections[] = {"Orders", "Accounts", "InvoiceStatus", "InvMarks", "Notes", "HTML"};

// The first section whose start marker has no end marker after it: the reply was cut.
QString cutSection(const QByteArray &reply)
{
    for (const char *name : kDataSections) {
        const QByteArray section = name;
        // A section that never starts is passed over, so only one that was begun can count as cut.
        // With "STARTOrvaneResponse|Notes:" present and no "ENDOrvaneResponse|Notes:" after it,
        // the result is "Notes", unless an earlier name in the list is cut too.
        const qsizetype start = reply.indexOf("STARTOrvaneResponse|" + section + ':');
        if (start >= 0 && reply.indexOf("ENDOrvaneResponse|" + section + ':', start) < 0)
            return QString::fromLatin1(name);
    }
    return {};
}

// Puts a query back to its idle state on every path out of a scope.
struct QueryCloser
{
    // Only a reference is held, so the closer must be destroyed before the query it names.
    store::Query &query;
    ~QueryCloser()
    {
        // The destructor may run while another exception is unwinding, and one leaving it would
        // end the program, so failures to close are swallowed.
        try {
            query.close();
            query.unprepare();
        } catch (...) {
        }
    }
};

// Replies from this size on are large enough that the heap their transfer went through
// is worth handing back.
constexpr qint64 kLargeReplyBytes = 4 << 20;

// A large reply passes through the network layer in pieces that are freed once they are
// in the reply file, but the allocator keeps the freed memory; handing it back keeps the
// import that follows from standing on it.
void returnFreedHeap(qint64 replyBytes)
{
#ifdef __GLIBC__
    // The limit is 4 << 20, which is 4,194,304 bytes, and a reply of exactly that size already
    // counts as large.
    if (replyBytes >= kLargeReplyBytes)
        ::malloc_trim(0);
#else
    Q_UNUSED(replyBytes);
#endif
}

// The largest value of a whole-number field, above 0, or 0, read from the end of the
// primary key or the secondary index on exactly that field (blanks sort first, as MAX
// skips them). Nothing when the table has no such usable index or cannot be read: the
// caller then asks the query.
std::optional<qint64> largestByIndex(const QString &dataFolder, const char *table, const char *field)
{
    // The two kinds of empty answer differ: 0 means the table was read and holds no value above 0,
    // while nullopt means this route cannot tell and the query must be run.
    try {
        const std::shared_ptr<pdx::Database> db = store::databaseFor(dataFolder);
        const std::shared_ptr<pdx::Table> t = db->open(table);
        const int column = t->requireField(field);
        bool descending = false;
        // A primary key on the first column alone already orders the table by the field, lowest
        // first. Otherwise a usable index on this one column is needed; an index on the column
        // plus others is not accepted.
        if (!(t->keyed() && t->keyFieldCount() == 1 && column == 0)) {
            const auto &indexes = t->indexes();
            const auto index = std::find_if(indexes.begin(), indexes.end(), [column](const pdx::IndexInfo &i) {
                return i.usable && i.fields == std::vector<int>{column};
            });
            if (index == indexes.end())
                return std::nullopt;
            // A descending index holds its largest value at the front, so the end to read from
            // changes with it.
            descending = index->descending;
        }
        const std::unique_ptr<pdx::Cursor> cursor = t->cursor(pdx::Order::byFields({field}));
        // Moving to the chosen end fails on a table without rows, which counts as a largest value
        // of 0.
        if (!(descending ? cursor->first() : cursor->last()))
            return 0;
        const pdx::Value value = cursor->value(column);
        // Blanks sort below every number, so a blank at the high end means that no row has a
        // value.
        if (value.isNull())
            return 0;
        if (value.kind() != pdx::Value::Kind::Integer)
            return std::nullopt;
        // Negative numbers are raised to 0: a largest value of -3 gives 0, and 1204 stays 1204.
        return std::max<qint64>(value.toInt(), 0);
    } catch (const std::exception &) {
        return std::nullopt;
    }
}

// The severity a scheduler reads: the worst of a session's outcomes wins.
int rank(SiteSession::Outcome outcome)
{
    // The numbers serve only for comparison in noteOutcome and do not follow the order of the
    // enum. DataPending ranks above Failed, so a failed session that leaves kept data behind is
    // reported as pending.
    switch (outcome) {
    case SiteSession::Outcome::Completed:
        return 0;
    case SiteSession::Outcome::SiteRefused:
        return 1;
    case SiteSession::Outcome::NotStarted:
        return 2;
    case SiteSession::Outcome::Failed:
        return 3;
    case SiteSession::Outcome::DataPending:
        return 4;
    }
    return 0;
}

} // namespace

// RunSession uses this list to decide whether the site address must be checked first. The "No
// Action Selected" text is left out because it sends nothing.
QStringList sessionActions()
{
    return {QString::fromLatin1(kGetOrdersAction), QString::fromLatin1(kPollServerAction),
            QString::fromLatin1(kPublishAction),   QString::fromLatin1(kLockAction),
            QString::fromLatin1(kUnlockAction),    QString::fromLatin1(kChangePasswordAction)};
}

// The transport is a child of this object, so Qt deletes it along with the session. Its signals
// are wired once here and feed the front end's byte counter and the log for every later exchange.
SiteSession::SiteSession(Prompts &prompts, Settings &settings, store::TMainDataMod &data, SessionFrontEnd &frontEnd,
                         const QString &programFolder, const QString &dataFolder, QObject *parent)
    : QObject(parent),
      m_prompts(prompts),
      m_settings(settings),
      m_data(data),
      m_frontEnd(frontEnd),
      m_programFolder(programFolder),
      m_dataFolder(dataFolder),
      m_transport(new HttpTransport(this)),
      m_accounts(std::make_unique<LocalAccountLookup>(dataFolder))
{
    // The reply goes to its file as it arrives and is read from there once complete, so
    // a large reply is not gathered in memory a second time.
    connect(m_transport, &HttpTransport::transfer, this,
            [this](qint64 total, const QByteArray &) { m_frontEnd.setTransferState(QString::number(total)); });
    connect(m_transport, &HttpTransport::status, this,
            [this](int, const QString &description) { AddLogEntry(QStringLiteral("Agent"), description); });
    // Of the reply headers only "Server" reaches the log.
    connect(m_transport, &HttpTransport::header, this, [this](const QString &name, const QString &value) {
        if (name == QLatin1String("Server"))
            AddLogEntry(QStringLiteral("Server"), value.trimmed());
    });
}

// Defined here because the unique_ptr members point to types that the header only declares, and
// deleting them needs the full types.
SiteSession::~SiteSession() = default;

void SiteSession::AddLogEntry(const QString &type, const QString &message)
{
    // makeLogRow can yield no row for an entry, and then nothing is added to the log.
    if (const auto row = makeLogRow(type, message))
        m_frontEnd.addLogRow(*row);
}

QString SiteSession::stamp() const
{
    const QLocale locale;
    const QDateTime now = QDateTime::currentDateTime();
    // The long time format without the time zone: the log is read on this machine.
    QString timeFormat = locale.timeFormat(QLocale::LongFormat);
    // In Qt formats "t" stands for the time zone. "h:mm:ss AP t" becomes "h:mm:ss AP " here, and
    // the trim further down removes the space left at the end.
    timeFormat.remove(QLatin1Char('t'));
    return locale.toString(now.date(), QLocale::ShortFormat) + QLatin1Char(' ')
        + locale.toString(now.time(), timeFormat.trimmed());
}

bool SiteSession::StartSession(const QString &action)
{
    // Tested before the log is cleared, so a second start cannot wipe the rows of the session that
    // is running.
    if (m_running)
        return false;
    if (action == QLatin1String(kNoActionSelected)) {
        m_prompts.notice(QStringLiteral("No action was selected from the action list."));
        return false;
    }
    m_frontEnd.clearLog();
    // Both window hooks are optional, and calling an empty std::function would throw.
    if (m_closeOtherChildren)
        m_closeOtherChildren();
    return RunSession(action);
}

bool SiteSession::RunSession(const QString &action)
{
    // Window events run during a request, so this can be entered again. Leaving before m_outcome
    // is reset keeps the running session's outcome untouched.
    if (m_running)
        return false;
    m_outcome = Outcome::Completed;
    // Text that is not a session action skips the address check and matches nothing in runAction,
    // so such a session starts and ends with the outcome Completed.
    if (sessionActions().contains(action) && !siteAddressUsable())
        return false;
    m_frontEnd.clearLog();
    m_transport->setIgnoreInvalidCertificate(m_settings.IGNORE_INVALID_CERT);
    m_transport->setUserAgent(userAgent());
    m_transport->setAuthentication(m_settings.HTTPAuthUser, m_settings.HTTPAuthPassword);
    // A fresh Settings object supplies the built-in limits wherever the stored value is 0 or
    // negative.
    const Settings defaults;
    m_transport->setOverallLimit(std::chrono::seconds(m_settings.RequestLimitSeconds > 0
                                                          ? m_settings.RequestLimitSeconds
                                                          : defaults.RequestLimitSeconds));
    // The widening to qint64 has to come before the multiplication: 4096 MB is 4,294,967,296
    // bytes, which does not fit in a 32-bit int.
    m_transport->setMaxReplyBytes(qint64(m_settings.MaxReplyMB > 0 ? m_settings.MaxReplyMB : defaults.MaxReplyMB)
                                  * 1024 * 1024);
    m_transport->reset();

    m_running = true;
    emit runningChanged(true);
    m_frontEnd.setSessionRunning(true);
    QString failure;
    bool failed = false;
    // Nothing thrown by an action may pass this point, because the code below has to enable the
    // window again and clear m_running, or no further session could start.
    try {
        AddLogEntry(QStringLiteral("Notice"), QStringLiteral("Starting Session: ") + stamp());
        if (m_enableMainCommands)
            m_enableMainCommands(false);
        runAction(action);
    } catch (const std::exception &error) {
        failed = true;
        failure = QString::fromUtf8(error.what());
    } catch (...) {
        failed = true;
        failure = QStringLiteral("The session ended through an unexpected error.");
    }
    // Dropping the import empties receivedInvoices() and rejectedInvoices(), so references to its
    // lists must not be held past the session.
    m_import.reset();
    m_frontEnd.setSessionRunning(false);
    m_frontEnd.setTransferState(QStringLiteral("0"));
    m_frontEnd.setTransferPanelVisible(false);
    if (m_enableMainCommands)
        m_enableMainCommands(true);
    AddLogEntry(QStringLiteral("Notice"), QStringLiteral("Session Complete: ") + stamp());
    m_running = false;
    emit runningChanged(false);
    if (failed)
        noteOutcome(Outcome::Failed);
    // Asked after every session, whatever its action was, so a poll also reports a retrieval that
    // still waits for its import.
    if (KeptRetrieval(m_programFolder).pending())
        noteOutcome(Outcome::DataPending);
    // The error box comes last, when the session is no longer marked as running and the window is
    // usable again.
    if (failed)
        m_prompts.error(failure);
    // A refusal by the site still returns true, since the session ran to its end; callers that
    // need the difference must read outcome().
    return !failed;
}

void SiteSession::noteOutcome(Outcome outcome)
{
    // Only a worse outcome replaces the current one. After Failed (3), a later SiteRefused (1)
    // changes nothing, while DataPending (4) takes over.
    if (rank(outcome) > rank(m_outcome))
        m_outcome = outcome;
}

bool SiteSession::siteAddressUsable()
{
    // The built-in example address is taken from a default Settings object, so this test follows
    // along if that default changes.
    const QString address = m_settings.OrvaneManagerURL.trimmed();
    // A missing or damaged sw.ini leaves the example address, which is not the
    // merchant's: the password must never be posted to it.
    if (!address.isEmpty() && address != Settings().OrvaneManagerURL)
        return true;
    m_prompts.notice(QStringLiteral("The address of your site's shopwarden.cgi is not set. Enter it in Net Connection "
                                    "Settings before you start a session."));
    noteOutcome(Outcome::NotStarted);
    return false;
}

void SiteSession::runAction(const QString &action)
{
    if (action == QLatin1String(kGetOrdersAction)) {
        m_frontEnd.setTransferPanelVisible(true);
        m_frontEnd.processEvents();
        RetrieveOrders();
    } else if (action == QLatin1String(kUnlockAction)) {
        EmergencyUnlock();
    } else if (action == QLatin1String(kPublishAction)) {
        PublishConfiguration();
    } else if (action == QLatin1String(kPollServerAction)) {
        PollServer();
    } else if (action == QLatin1String(kChangePasswordAction)) {
        // Cancelling the dialog yields no value, so nothing is sent and the outcome stays
        // Completed. A confirmed password is put in NewSitePassword first, because
        // ChangeSitePassword reads it from there.
        const std::optional<QString> newPassword = m_frontEnd.askNewPassword();
        if (!newPassword)
            return;
        NewSitePassword = *newPassword;
        ChangeSitePassword();
    } else if (action == QLatin1String(kLockAction)) {
        LockSite();
    }
}

void SiteSession::showInvalidPassword()
{
    refused(QString::fromLatin1(kInvalidPassword));
}

void SiteSession::refused(const QString &text)
{
    // Shared by all refusals, so the notice and the outcome that a scheduler sees stay in step.
    noteOutcome(Outcome::SiteRefused);
    m_prompts.notice(text);
}

void SiteSession::requireScriptReply(const char *command) const
{
    // The HTTP status is judged together with the body. Commands call this after logging the reply
    // and before reading its action word, so the log still shows what arrived when this throws.
    const QString problem = notScriptReply(m_replyBuffer, m_transport->lastStatusCode());
    if (problem.isEmpty())
        return;
    throw SiteReplyError(QStringLiteral("The site's answer to %1 is not an answer of shopwarden.cgi (%2), so nothing "
                                        "more was asked of the site. Check the address in Net Connection Settings "
                                        "and the site's script.")
                             .arg(QString::fromLatin1(command), problem)
                             .toStdString());
}

const QStringList &SiteSession::receivedInvoices() const
{
    // The result is a reference, so the empty list has to outlive the call; a static one does.
    static const QStringList none;
    return m_import ? m_import->receivedInvoices() : none;
}

const QStringList &SiteSession::rejectedInvoices() const
{
    static const QStringList none;
    return m_import ? m_import->rejectedInvoices() : none;
}

QByteArray SiteSession::commandBody(const QString &command) const
{
    // Names and values are encoded separately and joined with literal "=" and "&", so those
    // characters in a password do not split the pairs. Further parameters can be appended, each
    // starting with "&".
    return UrlEncode(QStringLiteral("crypt_keeper")) + '=' + UrlEncode(m_password) + "&command=" + UrlEncode(command);
}

void SiteSession::clearReplyBuffer()
{
    // The buffer is only a view into the mapped file, so it must let go before the file object is
    // destroyed and the mapping ends.
    m_replyBuffer.clear();
    m_replyFile.reset();
}

void SiteSession::PostCommand(const QByteArray &body, const QString &replyFile, const QString &progressText)
{
    // The previous reply is gone from here on. Callers must have finished with the buffer, and
    // with any raw view of it, before they start another exchange.
    clearReplyBuffer();
    m_frontEnd.processEvents();
    AddLogEntry(QStringLiteral("Function"), progressText);
    const QString path = QDir(m_programFolder).filePath(replyFile);
    m_transport->post(m_settings.OrvaneManagerURL, body, kFormContentType, path);
    // The complete reply, mapped from its file rather than copied: the data reply can be
    // hundreds of megabytes. The mapping stays valid when a later reply replaces the file,
    // since that one is written beside it and renamed.
    auto file = std::make_unique<QFile>(path);
    // The transport has written the whole reply to this path by now, so a failure to open it is
    // raised like any other transport failure.
    if (!file->open(QIODevice::ReadOnly))
        throw TransportError(QStringLiteral("The reply could not be read from %1: %2.")
                                 .arg(QDir::toNativeSeparators(path), file->errorString())
                                 .toStdString());
    // A file of zero length cannot be mapped, so an empty reply simply leaves the buffer empty.
    if (file->size() > 0) {
        const uchar *mapped = file->map(0, file->size());
        if (!mapped)
            throw TransportError(QStringLiteral("The reply could not be read from %1: %2.")
                                     .arg(QDir::toNativeSeparators(path), file->errorString())
                                     .toStdString());
        // fromRawData copies nothing, so the bytes last only as long as the mapping. Moving the
        // unique_ptr hands over the same QFile object, which is why the mapped address stays valid
        // in m_replyFile.
        m_replyBuffer = QByteArray::fromRawData(reinterpret_cast<const char *>(mapped), file->size());
        m_replyFile = std::move(file);
    }
    returnFreedHeap(m_replyBuffer.size());
    m_frontEnd.processEvents();
    // The user agent is set again after each reset, so the next exchange of the session carries it
    // as well.
    m_transport->reset();
    m_transport->setUserAgent(userAgent());
}

store::Query &SiteSession::query(std::unique_ptr<store::Query> &slot, const char *name, const QString &sql)
{
    // The query is created on first use and kept in its slot for later calls. Its text is replaced
    // only when it differs, while the database name is set each time.
    if (!slot) {
        slot = std::make_unique<store::Query>();
        slot->setObjectName(QString::fromLatin1(name));
    }
    slot->setDatabaseName(m_dataFolder);
    if (slot->sql() != sql)
        slot->setSql(sql);
    return *slot;
}

// ----- Integrity check, lock, poll, unlock, password -----

qint64 SiteSession::highWaterMark(const char *field, const QString &sql, const QString &column)
{
    // The largest value sits at one end of the index that orders orders.db by the field,
    // so the check reads a block or two instead of every order; the query is the answer
    // when no usable index orders the table by it.
    if (const std::optional<qint64> largest = largestByIndex(m_dataFolder, "orders.db", field))
        return *largest;
    store::Query &q = query(MAXINVOICENUM, "MAXINVOICENUM", sql);
    // Placed before open(), so the query is closed and unprepared even when opening it throws.
    QueryCloser closer{q};
    q.open();
    const qint64 value = q.fieldByName(column)->asInteger();
    return value > 0 ? value : 0;
}

bool SiteSession::CheckDataIntegrity()
{
    clearReplyBuffer();
    // The local high marks tell the site how far this copy of the data reaches. With 1204 as the
    // largest INV and 57 as the largest CUSTID, the request ends in "&hacc=57&hinv=1204".
    const qint64 hinv = highWaterMark("INV", QStringLiteral("SELECT MAX(INV) as MAXINVOICE FROM orders.db"),
                                      QStringLiteral("MAXINVOICE"));
    const qint64 hacc = highWaterMark("CUSTID", QStringLiteral("SELECT MAX(CUSTID) as MAXCUSTOMER FROM orders.db"),
                                      QStringLiteral("MAXCUSTOMER"));
    const QByteArray marks = "&hacc=" + QByteArray::number(hacc) + "&hinv=" + QByteArray::number(hinv);

    PostCommand(commandBody(QStringLiteral("check_data_integrity")) + marks, QStringLiteral("~gin1.tmp"),
                QStringLiteral("Connecting to Orvane to check status."));
    LogSiteResponse(m_replyBuffer, *this);
    // An error page read as "any other word" would run the retrieval without the lock.
    requireScriptReply("check_data_integrity");
    const QString action = ReadSiteAction(m_replyBuffer);
    if (action == QLatin1String("PASS_INVALID")) {
        showInvalidPassword();
        return false;
    }
    // Nothing to fetch is no refusal: the retrieval stops here without a notice, and the outcome
    // is left as it was.
    if (action == QLatin1String("NO_NEED"))
        return false;
    if (action == QLatin1String("LOCKERROR")) {
        refused(QStringLiteral("Site is locked, you may need to  unlock it!"));
        return false;
    }
    AddLogEntry(QStringLiteral("Important"), QStringLiteral("I had to lock Orvane to retrieve records!"));

    const QByteArray section = ExtractSection(m_replyBuffer, "DATAINTSTARTOrvaneResponse|", "|DATAINTENDOrvaneResponse");
    // Without account entries in the reply there is nothing to compare, and the retrieval can go
    // on at once.
    if (section.isEmpty())
        return true;
    const QStringList entries = SplitFields(QString::fromUtf8(section), QLatin1Char('|'));
    if (entries.isEmpty())
        return true;
    AddLogEntry(QStringLiteral("Function"), QStringLiteral("Starting local account data integrity process."));
    QList<QStringList> accounts;
    for (const QString &entry : entries) {
        if (entry.trimmed().isEmpty())
            continue;
        // An entry is an account number and an e-mail address joined by "^". Entries without
        // exactly two parts, or with a blank address, are dropped, so parts[0] and parts[1] exist
        // in the loop below.
        const QStringList parts = trimmedText(entry).split(QLatin1Char('^'));
        if (parts.size() == 2 && !trimmedText(parts[1]).isEmpty())
            accounts.append(parts);
    }
    // The look-up is given all entries before the first find, and it is reset once the loop is
    // done.
    m_accounts->prepare(accounts);
    QString mailfix;
    for (const QStringList &parts : std::as_const(accounts)) {
        const QString found = FindLocalAccount(parts[1], parts[0]);
        // Each match is followed by its own bar, so two matches give "A|B|" and none gives an
        // empty text. The request below is sent in either case.
        if (!found.isEmpty())
            mailfix += found + QLatin1Char('|');
    }
    m_accounts->reset();
    AddLogEntry(QStringLiteral("Function"), QStringLiteral("Completed local account data integrity process."));

    PostCommand(commandBody(QStringLiteral("data_int_fix_acct")) + marks + "&mailfix=" + UrlEncode(mailfix),
                QStringLiteral("~gin3.tmp"), QStringLiteral("Connecting to check account data integrity"));
    LogSiteResponse(m_replyBuffer, *this);
    m_frontEnd.processEvents();
    requireScriptReply("data_int_fix_acct");
    if (ReadSiteAction(m_replyBuffer) == QLatin1String("PASS_INVALID"))
        showInvalidPassword();
    return true;
}

QString SiteSession::FindLocalAccount(const QString &email, const QString &accountNumber)
{
    return m_accounts->find(email, accountNumber);
}

void SiteSession::LockSite()
{
    PostCommand(commandBody(QStringLiteral("lock_orvane")), QStringLiteral("~g3.tmp"),
                QStringLiteral("Connecting to Orvane to create lock..."));
    LogSiteResponse(m_replyBuffer, *this);
    requireScriptReply("lock_orvane");
    // Only a wrong password is treated specially; any other answer of the script is left to the
    // log.
    if (ReadSiteAction(m_replyBuffer) == QLatin1String("PASS_INVALID"))
        showInvalidPassword();
}

void SiteSession::PollServer()
{
    // The one request whose first name goes out literally.
    const QByteArray body = "crypt_keeper=" + trimmedBytes(UrlEncode(m_password)) + "&command=" + UrlEncode(QStringLiteral("poll_server"));
    PostCommand(body, QStringLiteral("~g3.tmp"), QStringLiteral("Connecting to Orvane Polling..."));
    LogSiteResponse(m_replyBuffer, *this);
    requireScriptReply("poll_server");
    if (ReadSiteAction(m_replyBuffer) == QLatin1String("PASS_INVALID"))
        showInvalidPassword();
}

void SiteSession::EmergencyUnlock()
{
    PostCommand(commandBody(QStringLiteral("emergency_unlock")), QStringLiteral("~g1.tmp"),
                QStringLiteral("Connecting to Orvane for unlock!"));
    LogSiteResponse(m_replyBuffer, *this);
    requireScriptReply("emergency_unlock");
    const QString action = ReadSiteAction(m_replyBuffer);
    // With no lock to remove there is no interrupted retrieval to repeat, so this ends without
    // calling RetrieveOrders and is not noted as a refusal.
    if (action == QLatin1String("NOLOCKSTOP")) {
        m_prompts.notice(QStringLiteral("The site was not locked. You should only perform this action when Orvane tells you it is needed."));
        return;
    }
    if (action == QLatin1String("MANUALUNLOCK")) {
        refused(QStringLiteral("An important message can be found in the event log."));
        return;
    }
    // This branch only logs. Control goes on to RetrieveOrders below, as it does for any word not
    // handled here.
    if (action == QLatin1String("WASUNLOCK"))
        AddLogEntry(QStringLiteral("Orvane"), QStringLiteral("Shopwarden must now perform order retrieval!"));
    if (action == QLatin1String("PASS_INVALID")) {
        showInvalidPassword();
        return;
    }
    RetrieveOrders();
}

void SiteSession::ChangeSitePassword()
{
    // The current password goes in the usual first pair and the new one in "newpass", so the
    // password box must still hold the old one.
    PostCommand(commandBody(QStringLiteral("changepass")) + "&newpass=" + UrlEncode(NewSitePassword),
                QStringLiteral("~g3.tmp"), QStringLiteral("Connecting to Change Password...."));
    LogSiteResponse(m_replyBuffer, *this);
    requireScriptReply("changepass");
    const QString action = ReadSiteAction(m_replyBuffer);
    if (action == QLatin1String("PASS_INVALID")) {
        refused(QStringLiteral("Invalid Password!\r\rRemember that your password has not been changed yet. "
                                        "Enter your current password so that Shopwarden can change it to the new one."));
        return;
    }
    if (action == QLatin1String("PASSCHANGED")) {
        m_prompts.notice(QStringLiteral("Your password has been changed!"));
        // The old password no longer fits, so it is dropped both here and in the window, and the
        // new one has to be entered for the next session.
        m_password.clear();
        m_frontEnd.clearPassword();
    }
}

// ----- Publish -----

bool SiteSession::PublishConfiguration()
{
    // Releases the previous reply, which may be large, before the configuration is built.
    clearReplyBuffer();
    const QByteArray configuration =
        BuildConfigurationText(m_settings, m_dataFolder, m_data, *this, [this] { m_frontEnd.processEvents(); });
    const PublishPreview preview(m_dataFolder, configuration);
    // The question is asked only when the front end shows previews; otherwise the test stops at
    // its first half and the configuration is sent directly. A cancel leaves the outcome
    // unchanged.
    if (m_frontEnd.previewsPublish() && !m_prompts.question(preview.question())) {
        AddLogEntry(QStringLiteral("Function"), QStringLiteral("Publishing cancelled; nothing was sent."));
        return false;
    }
    PostCommand(PublishBody(m_password, configuration), QStringLiteral("~g1.tmp"),
                QStringLiteral("Connecting to Orvane to update general configs...."));
    LogSiteResponse(m_replyBuffer, *this);
    requireScriptReply("genconfigs");
    // Returning before keep() leaves the old base in place, so the next preview still compares
    // with what the site last accepted.
    if (ReadSiteAction(m_replyBuffer) == QLatin1String("PASS_INVALID")) {
        showInvalidPassword();
        return false;
    }
    // Only what the site took becomes the base of the next preview.
    if (!preview.keep())
        AddLogEntry(QStringLiteral("Internal Trouble"),
                    QStringLiteral("The copy of what was published could not be kept in %1; the next publish will "
                                   "show everything as new.")
                        .arg(QString::fromLatin1(kPublishedFileName)));
    return true;
}

// ----- Retrieval -----

bool SiteSession::ResumePendingImport()
{
    const KeptRetrieval kept(m_programFolder);
    if (!kept.pending())
        return true;
    AddLogEntry(QStringLiteral("Important"),
                QStringLiteral("Finishing the import of a retrieval whose data was kept but not imported."));
    m_import = std::make_unique<RetrievalImport>(m_prompts, *this, m_data, kept, m_programFolder, m_dataFolder,
                                                 [this] { m_frontEnd.processEvents(); });
    // The import continues from the base stored with the kept data, not from a new snapshot. If
    // run() throws, finish() is not reached and the data stays pending for the next attempt.
    m_import->run(kept.base());
    kept.finish();
    // Rejected lines do not hold back finish(), so the outcome has to carry them to the caller.
    if (m_import->rejectedLines() > 0)
        noteOutcome(Outcome::DataPending);
    return true;
}

void SiteSession::RetrieveOrders()
{
    // Kept data is imported before anything new is asked for, so it is never overwritten.
    if (!ResumePendingImport())
        return;
    restrictDataFolders(m_dataFolder);
    const QString htmlFolder = QDir(m_dataFolder).filePath(QStringLiteral("html"));
    // Checked before the site is contacted, so a missing folder cannot leave the site locked.
    if (!QFileInfo(htmlFolder).isDir()) {
        m_prompts.notice(QStringLiteral("The \"") + QDir::toNativeSeparators(htmlFolder)
                         + QStringLiteral("\" HTML invoice export directory does not exist!"));
        noteOutcome(Outcome::NotStarted);
        return;
    }
    // Once the site cleans up, the data exists only here: what cannot be stored must be
    // found before the site is asked for anything.
    if (const QStringList problems = storageProblems(m_programFolder, m_dataFolder); !problems.isEmpty()) {
        m_prompts.notice(QStringLiteral("The retrieval was not started, so the site was left as it was:\n")
                         + problems.join(QLatin1Char('\n')));
        noteOutcome(Outcome::NotStarted);
        return;
    }
    // From here on the site may hold a lock for this retrieval, which is why the later failure
    // notices explain how to continue.
    if (!CheckDataIntegrity())
        return;

    PostCommand(commandBody(QStringLiteral("get_new_stuff")), QStringLiteral("~g1.tmp"),
                QStringLiteral("Connecting to Orvane to retrieve information..."));
    LogSiteResponse(m_replyBuffer, *this);
    requireScriptReply("get_new_stuff");
    const QString action = ReadSiteAction(m_replyBuffer);
    if (action == QLatin1String("PASS_INVALID")) {
        showInvalidPassword();
        return;
    }
    // Without "DataSuccess" there is no data to keep, so no clean-up is requested and nothing is
    // imported.
    if (action != QLatin1String("DataSuccess"))
        return;

    const QString siteStaysLocked = QStringLiteral(
        "The site was not told to clean up, so its data is still there, and it stays locked: once this is fixed, "
        "run \"Unlock Orvane\", which retrieves the data again.");
    // Must come before anything is kept: a cut reply that was cleaned up on the site would lose
    // the missing part for good.
    if (const QString cut = cutSection(m_replyBuffer); !cut.isEmpty()) {
        AddLogEntry(QStringLiteral("Important"),
                    QStringLiteral("The site's data reply ended inside its %1 section; nothing was imported.").arg(cut));
        m_prompts.notice(QStringLiteral("The site's data reply was incomplete (its %1 section has no end). %2")
                             .arg(cut, siteStaysLocked));
        noteOutcome(Outcome::Failed);
        return;
    }
    // Both folders are tested against the size of the reply that really arrived, which was not
    // known when storage was checked earlier.
    for (const QString &folder : {m_dataFolder, m_programFolder}) {
        if (const QString problem = roomProblem(folder, m_replyBuffer.size()); !problem.isEmpty()) {
            m_prompts.notice(problem + QLatin1Char(' ') + siteStaysLocked);
            noteOutcome(Outcome::NotStarted);
            return;
        }
    }

    // Kept on disk, flushed, before the site deletes its copy.
    const KeptRetrieval kept(m_programFolder);
    // Reads from the mapped reply, so it has to run before the buffer is cleared. If it throws,
    // the clean-up request is never sent and the site keeps its data.
    kept.writeData(m_replyBuffer);
    // From here on the kept files are the data; the reply's memory can go.
    clearReplyBuffer();
    m_import = std::make_unique<RetrievalImport>(m_prompts, *this, m_data, kept, m_programFolder, m_dataFolder,
                                                 [this] { m_frontEnd.processEvents(); });
    // Taken before any line is imported and stored with the pending mark, so an interrupted import
    // can later resume from the same base.
    const ResumeBase base = m_import->snapshot();
    kept.markPending(base);

    // The clean-up answer goes to a file of its own, so the data reply's file stays.
    QString lostCleanUp;
    // Stays empty when the exchange throws, so a lost answer matches neither word tested below.
    QString cleanUpAction;
    try {
        PostCommand(commandBody(QStringLiteral("clean_up_invoice")), QStringLiteral("~g2.tmp"),
                    QStringLiteral("Telling Orvane to Clean Up and Unlock Site!"));
        LogSiteResponse(m_replyBuffer, *this);
        requireScriptReply("clean_up_invoice");
        cleanUpAction = ReadSiteAction(m_replyBuffer);
    } catch (const std::exception &error) {
        // The site may or may not have cleaned up: the kept data is imported either way;
        // an order it sends again is refused by its key.
        lostCleanUp = QString::fromUtf8(error.what());
    }
    // The kept copy is given up without an import, so the same data is not handled both from here
    // and from the next retrieval.
    if (cleanUpAction == QLatin1String("PASS_INVALID")) {
        // The site kept its data; the next retrieval brings it again.
        kept.finish();
        showInvalidPassword();
        return;
    }

    m_import->run(base, true);
    kept.finish();
    if (m_import->rejectedLines() > 0)
        noteOutcome(Outcome::DataPending);
    // Reported only after the import, so a lost answer does not hold back data that is already on
    // disk.
    if (!lostCleanUp.isEmpty()) {
        noteOutcome(Outcome::Failed);
        m_prompts.error(lostCleanUp);
    }
    // An empty word also lands here, so after a lost answer this notice follows the error box. The
    // outcome remains Failed, because a refusal ranks lower.
    if (cleanUpAction != QLatin1String("UNLOCKED!"))
        refused(QStringLiteral("Press F9"));
}

} // namespace sw::sync
