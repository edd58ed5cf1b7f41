#include "sync/sitesession.h"

#include "sync/eventlog.h"
#include "sync/httptransport.h"
#include "sync/publish.h"
#include "sync/siteprotocol.h"

#include "common/prompts.h"
#include "common/textutil.h"
#include "config/settings.h"
#include "shell/programversion.h"
#include "store/datamodule/maindata.h"
#include "store/dataset/dataset.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QLocale>
#include <QSaveFile>
#include <QScopeGuard>
#include <QSet>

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

// A value from the site that cannot be read as what its column needs. The import shows
// its text and skips the line; it never ends the retrieval, because the site has already
// been told to clean up and everything after the line would be lost.
class ConversionError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

[[noreturn]] void failConversion(const QString &text, const QString &what, const QString &column)
{
    throw ConversionError(QStringLiteral("'%1' is not a valid %2 for %3.").arg(text, what, column).toStdString());
}

qint32 wholeNumber(const QString &text, const QString &column)
{
    const auto value = strictWholeNumber(text);
    if (!value)
        failConversion(text, QStringLiteral("whole number"), column);
    return *value;
}

QString methodName(const QString &code)
{
    static const char *const names[] = {"Credit Card", "Credit Card by Phone", "COD", "Purchase Order",
                                        "Remote Credit Card", "Mail Payment"};
    const QString trimmed = trimmedText(code);
    if (trimmed.size() == 1 && trimmed[0] >= QLatin1Char('1') && trimmed[0] <= QLatin1Char('6'))
        return QString::fromLatin1(names[trimmed[0].unicode() - '1']);
    return QStringLiteral("Unknown");
}

QStringList trimmedFields(const QString &line)
{
    QStringList fields = SplitFields(line, QLatin1Char('|'));
    for (QString &field : fields)
        field = trimmedText(field);
    return fields;
}

// The orders.dat fields in order, named as their columns.
const QStringList &orderColumns()
{
    static const QStringList columns = {
        "INV",      "CUSTID",   "PASS",     "EMAIL",  "COMPANY",  "NAME",          "STREET",        "CITY",
        "STATE",    "ZIP",      "COUNTRY",  "PHONE",  "SCOMPANY", "SNAME",         "SSTREET",       "SCITY",
        "SSTATE",   "SZIP",     "SCOUNTRY", "SPHONE", "NOTES",    "IDATE",         "TOTAL",         "METHOD",
        "CARDNUM",  "CARDTYPE", "CCMONTH",  "CCYEAR", "CCPHONE",  "PURCHASEORDER", "AFFILIATECODE", "COUPON",
        "ORDERSTATE"};
    return columns;
}

// The accts.dat fields in order, named as their columns.
const QStringList &accountColumns()
{
    static const QStringList columns = {"CUSTID", "PASS",   "EMAIL",  "COMPANY",  "NAME",   "STREET", "CITY",
                                        "STATE",  "ZIP",    "COUNTRY", "PHONE",   "SCOMPANY", "SNAME", "SSTREET",
                                        "SCITY",  "SSTATE", "SZIP",   "SCOUNTRY", "SPHONE", "NOTES",  "SUBSCRIBE"};
    return columns;
}

// An INSERT with one parameter per column, named like the column.
QString insertStatement(const QString &table, const QStringList &columns)
{
    QStringList params;
    for (const QString &column : columns)
        params << QLatin1Char(':') + column;
    return QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
        .arg(table, columns.join(QStringLiteral(", ")), params.join(QStringLiteral(", ")));
}

// Puts a query back to its idle state on every path out of a scope.
struct QueryCloser
{
    store::Query &query;
    ~QueryCloser()
    {
        try {
            query.close();
            query.unprepare();
        } catch (...) {
        }
    }
};

} // namespace

QStringList sessionActions()
{
    return {QString::fromLatin1(kGetOrdersAction), QString::fromLatin1(kPollServerAction),
            QString::fromLatin1(kPublishAction),   QString::fromLatin1(kLockAction),
            QString::fromLatin1(kUnlockAction),    QString::fromLatin1(kChangePasswordAction)};
}

SiteSession::SiteSession(Prompts &prompts, Settings &settings, store::TMainDataMod &data, SessionFrontEnd &frontEnd,
                         const QString &programFolder, const QString &dataFolder, QObject *parent)
    : QObject(parent),
      m_prompts(prompts),
      m_settings(settings),
      m_data(data),
      m_frontEnd(frontEnd),
      m_programFolder(programFolder),
      m_dataFolder(dataFolder),
      m_transport(new HttpTransport(this))
{
    connect(m_transport, &HttpTransport::transfer, this, [this](qint64 total, const QByteArray &chunk) {
        m_replyBuffer.append(chunk);
        m_frontEnd.setTransferState(QString::number(total));
    });
    connect(m_transport, &HttpTransport::status, this,
            [this](int, const QString &description) { AddLogEntry(QStringLiteral("Agent"), description); });
    connect(m_transport, &HttpTransport::header, this, [this](const QString &name, const QString &value) {
        if (name == QLatin1String("Server"))
            AddLogEntry(QStringLiteral("Server"), value.trimmed());
    });
}

SiteSession::~SiteSession() = default;

void SiteSession::AddLogEntry(const QString &type, const QString &message)
{
    if (const auto row = makeLogRow(type, message))
        m_frontEnd.addLogRow(*row);
}

QString SiteSession::stamp() const
{
    const QLocale locale;
    const QDateTime now = QDateTime::currentDateTime();
    // The long time format without the time zone: the log is read on this machine.
    QString timeFormat = locale.timeFormat(QLocale::LongFormat);
    timeFormat.remove(QLatin1Char('t'));
    return locale.toString(now.date(), QLocale::ShortFormat) + QLatin1Char(' ')
        + locale.toString(now.time(), timeFormat.trimmed());
}

bool SiteSession::StartSession(const QString &action)
{
    if (m_running)
        return false;
    if (action == QLatin1String(kNoActionSelected)) {
        m_prompts.notice(QStringLiteral("No action was selected from the action list."));
        return false;
    }
    m_frontEnd.clearLog();
    if (m_closeOtherChildren)
        m_closeOtherChildren();
    return RunSession(action);
}

bool SiteSession::RunSession(const QString &action)
{
    if (m_running)
        return false;
    m_frontEnd.clearLog();
    m_transport->setIgnoreInvalidCertificate(m_settings.IGNORE_INVALID_CERT);
    m_transport->setUserAgent(userAgent());
    m_transport->setAuthentication(m_settings.HTTPAuthUser, m_settings.HTTPAuthPassword);
    m_transport->reset();

    m_running = true;
    emit runningChanged(true);
    m_frontEnd.setSessionRunning(true);
    QString failure;
    bool failed = false;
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
    m_frontEnd.setSessionRunning(false);
    m_frontEnd.setTransferState(QStringLiteral("0"));
    m_frontEnd.setTransferPanelVisible(false);
    if (m_enableMainCommands)
        m_enableMainCommands(true);
    AddLogEntry(QStringLiteral("Notice"), QStringLiteral("Session Complete: ") + stamp());
    m_running = false;
    emit runningChanged(false);
    if (failed)
        m_prompts.error(failure);
    return !failed;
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
    m_prompts.notice(QString::fromLatin1(kInvalidPassword));
}

QByteArray SiteSession::commandBody(const QString &command) const
{
    return UrlEncode(QStringLiteral("crypt_keeper")) + '=' + UrlEncode(m_password) + "&command=" + UrlEncode(command);
}

void SiteSession::PostCommand(const QByteArray &body, const QString &replyFile, const QString &progressText)
{
    m_replyBuffer.clear();
    m_frontEnd.processEvents();
    AddLogEntry(QStringLiteral("Function"), progressText);
    m_transport->post(m_settings.OrvaneManagerURL, body, kFormContentType, QDir(m_programFolder).filePath(replyFile));
    m_frontEnd.processEvents();
    m_transport->reset();
    m_transport->setUserAgent(userAgent());
}

store::Query &SiteSession::query(std::unique_ptr<store::Query> &slot, const char *name, const QString &sql)
{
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

qint64 SiteSession::highWaterMark(const QString &sql, const QString &column)
{
    store::Query &q = query(MAXINVOICENUM, "MAXINVOICENUM", sql);
    QueryCloser closer{q};
    q.open();
    const qint64 value = q.fieldByName(column)->asInteger();
    return value > 0 ? value : 0;
}

bool SiteSession::CheckDataIntegrity()
{
    m_replyBuffer.clear();
    const qint64 hinv = highWaterMark(QStringLiteral("SELECT MAX(INV) as MAXINVOICE FROM orders.db"),
                                      QStringLiteral("MAXINVOICE"));
    const qint64 hacc = highWaterMark(QStringLiteral("SELECT MAX(CUSTID) as MAXCUSTOMER FROM orders.db"),
                                      QStringLiteral("MAXCUSTOMER"));
    const QByteArray marks = "&hacc=" + QByteArray::number(hacc) + "&hinv=" + QByteArray::number(hinv);

    PostCommand(commandBody(QStringLiteral("check_data_integrity")) + marks, QStringLiteral("~gin1.tmp"),
                QStringLiteral("Connecting to Orvane to check status."));
    LogSiteResponse(m_replyBuffer, *this);
    const QString action = ReadSiteAction(m_replyBuffer);
    if (action == QLatin1String("PASS_INVALID")) {
        showInvalidPassword();
        return false;
    }
    if (action == QLatin1String("NO_NEED"))
        return false;
    if (action == QLatin1String("LOCKERROR")) {
        m_prompts.notice(QStringLiteral("Site is locked, you may need to  unlock it!"));
        return false;
    }
    AddLogEntry(QStringLiteral("Important"), QStringLiteral("I had to lock Orvane to retrieve records!"));

    const QByteArray section = ExtractSection(m_replyBuffer, "DATAINTSTARTOrvaneResponse|", "|DATAINTENDOrvaneResponse");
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
        const QStringList parts = trimmedText(entry).split(QLatin1Char('^'));
        if (parts.size() == 2 && !trimmedText(parts[1]).isEmpty())
            accounts.append(parts);
    }
    prepareAccountLookup(accounts);
    QString mailfix;
    for (const QStringList &parts : std::as_const(accounts)) {
        const QString found = FindLocalAccount(parts[1], parts[0]);
        if (!found.isEmpty())
            mailfix += found + QLatin1Char('|');
    }
    m_accountLookup.reset();
    AddLogEntry(QStringLiteral("Function"), QStringLiteral("Completed local account data integrity process."));

    PostCommand(commandBody(QStringLiteral("data_int_fix_acct")) + marks + "&mailfix=" + UrlEncode(mailfix),
                QStringLiteral("~gin3.tmp"), QStringLiteral("Connecting to check account data integrity"));
    LogSiteResponse(m_replyBuffer, *this);
    m_frontEnd.processEvents();
    if (ReadSiteAction(m_replyBuffer) == QLatin1String("PASS_INVALID"))
        showInvalidPassword();
    return true;
}

void SiteSession::prepareAccountLookup(const QList<QStringList> &accounts)
{
    m_accountLookup.reset();
    // A handful of look-ups are cheapest as queries; a long list would scan customers.db
    // once per entry, since EMAIL has no index.
    if (accounts.size() < 16)
        return;
    QSet<QString> wantedEmails;
    QSet<qint32> wantedNumbers;
    for (const QStringList &parts : accounts) {
        wantedEmails.insert(trimmedText(parts[1]));
        if (const auto number = strictWholeNumber(trimmedText(parts[0])))
            wantedNumbers.insert(*number);
    }
    AccountLookup lookup;
    try {
        store::Query &q = query(GENSQL, "GENSQL", QStringLiteral("SELECT CUSTID, EMAIL FROM customers.db"));
        QueryCloser closer{q};
        q.open();
        store::Field *custid = q.fieldByName(QStringLiteral("CUSTID"));
        store::Field *email = q.fieldByName(QStringLiteral("EMAIL"));
        for (bool more = q.first(); more && !q.eof(); more = q.next()) {
            const qint32 id = qint32(custid->asInteger());
            const QString address = email->asString();
            // Rows come in key order, so the first row of an address is its smallest number.
            if (wantedEmails.contains(address) && !lookup.firstWithEmail.contains(address))
                lookup.firstWithEmail.insert(address, id);
            if (wantedNumbers.contains(id))
                lookup.emailOf.insert(id, address);
        }
    } catch (const std::exception &) {
        return;  // each entry is then looked up on its own
    }
    m_accountLookup = std::move(lookup);
}

QString SiteSession::FindLocalAccount(const QString &email, const QString &accountNumber)
{
    try {
        const auto number = strictWholeNumber(trimmedText(accountNumber));
        if (!number)
            return {};
        if (m_accountLookup) {
            // The first row a query on "EMAIL = e OR CUSTID = n" finds in key order.
            std::optional<qint32> first;
            if (const auto it = m_accountLookup->firstWithEmail.constFind(trimmedText(email));
                it != m_accountLookup->firstWithEmail.cend())
                first = *it;
            if (m_accountLookup->emailOf.contains(*number) && (!first || *number < *first))
                first = *number;
            if (!first)
                return {};
            const QString address = *first == *number ? m_accountLookup->emailOf.value(*number) : trimmedText(email);
            return address + QStringLiteral("::") + QString::number(*first);
        }
        store::Query &q = query(GENSQL, "GENSQL",
                                QStringLiteral("SELECT EMAIL, CUSTID FROM customers.db WHERE EMAIL = :EMAIL OR CUSTID = :CUSTID"));
        QueryCloser closer{q};
        q.setParam(QStringLiteral("EMAIL"), trimmedText(email));
        q.setParam(QStringLiteral("CUSTID"), qint64(*number));
        q.open();
        if (q.isEmpty())
            return {};
        return q.fieldByName(QStringLiteral("EMAIL"))->asString() + QStringLiteral("::")
            + QString::number(q.fieldByName(QStringLiteral("CUSTID"))->asInteger());
    } catch (const std::exception &) {
        return {};
    }
}

void SiteSession::LockSite()
{
    PostCommand(commandBody(QStringLiteral("lock_orvane")), QStringLiteral("~g3.tmp"),
                QStringLiteral("Connecting to Orvane to create lock..."));
    LogSiteResponse(m_replyBuffer, *this);
    if (ReadSiteAction(m_replyBuffer) == QLatin1String("PASS_INVALID"))
        showInvalidPassword();
}

void SiteSession::PollServer()
{
    // The one request whose first name goes out literally.
    const QByteArray body = "crypt_keeper=" + trimmedBytes(UrlEncode(m_password)) + "&command=" + UrlEncode(QStringLiteral("poll_server"));
    PostCommand(body, QStringLiteral("~g3.tmp"), QStringLiteral("Connecting to Orvane Polling..."));
    LogSiteResponse(m_replyBuffer, *this);
    if (ReadSiteAction(m_replyBuffer) == QLatin1String("PASS_INVALID"))
        showInvalidPassword();
}

void SiteSession::EmergencyUnlock()
{
    PostCommand(commandBody(QStringLiteral("emergency_unlock")), QStringLiteral("~g1.tmp"),
                QStringLiteral("Connecting to Orvane for unlock!"));
    LogSiteResponse(m_replyBuffer, *this);
    const QString action = ReadSiteAction(m_replyBuffer);
    if (action == QLatin1String("NOLOCKSTOP")) {
        m_prompts.notice(QStringLiteral("The site was not locked. You should only perform this action when Orvane tells you it is needed."));
        return;
    }
    if (action == QLatin1String("MANUALUNLOCK")) {
        m_prompts.notice(QStringLiteral("An important message can be found in the event log."));
        return;
    }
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
    PostCommand(commandBody(QStringLiteral("changepass")) + "&newpass=" + UrlEncode(NewSitePassword),
                QStringLiteral("~g3.tmp"), QStringLiteral("Connecting to Change Password...."));
    LogSiteResponse(m_replyBuffer, *this);
    const QString action = ReadSiteAction(m_replyBuffer);
    if (action == QLatin1String("PASS_INVALID")) {
        m_prompts.notice(QStringLiteral("Invalid Password!\r\rRemember that your password has not been changed yet. "
                                        "Enter your current password so that Shopwarden can change it to the new one."));
        return;
    }
    if (action == QLatin1String("PASSCHANGED")) {
        m_prompts.notice(QStringLiteral("Your password has been changed!"));
        m_password.clear();
        m_frontEnd.clearPassword();
    }
}

// ----- Publish -----

bool SiteSession::PublishConfiguration()
{
    m_replyBuffer.clear();
    const QByteArray configuration =
        BuildConfigurationText(m_settings, m_dataFolder, m_data, *this, [this] { m_frontEnd.processEvents(); });
    PostCommand(PublishBody(m_password, configuration), QStringLiteral("~g1.tmp"),
                QStringLiteral("Connecting to Orvane to update general configs...."));
    LogSiteResponse(m_replyBuffer, *this);
    if (ReadSiteAction(m_replyBuffer) == QLatin1String("PASS_INVALID")) {
        showInvalidPassword();
        return false;
    }
    return true;
}

// ----- Retrieval -----

namespace {

struct DataFile
{
    const char *fileName;
    const char *section;
};

const DataFile kDataFiles[] = {
    {"orders.dat", "Orders"},        {"accts.dat", "Accounts"}, {"invstats.dat", "InvoiceStatus"},
    {"invmarks.dat", "InvMarks"},    {"notes.dat", "Notes"},
};

// Writes `content` beside `path` and renames it over `path`, so a reader or a crash
// never sees half a page. Unlike QSaveFile it does not flush each page to the disk: a
// retrieval writes thousands of them, and a page lost to a power cut is a cosmetic loss
// next to the orders, which the tables keep crash-safe.
bool replacePage(const QString &path, const QByteArray &content, QString *failure)
{
    const QString temporary = path + QStringLiteral(".part");
    QFile out(temporary);
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate) || out.write(content) != content.size()) {
        *failure = out.errorString();
        out.close();
        QFile::remove(temporary);
        return false;
    }
    out.close();
    if (::rename(QFile::encodeName(temporary).constData(), QFile::encodeName(path).constData()) != 0) {
        *failure = QString::fromLocal8Bit(std::strerror(errno));
        QFile::remove(temporary);
        return false;
    }
    return true;
}

} // namespace

void SiteSession::RetrieveOrders()
{
    const QString htmlFolder = QDir(m_dataFolder).filePath(QStringLiteral("html"));
    if (!QFileInfo(htmlFolder).isDir()) {
        m_prompts.notice(QStringLiteral("The \"") + QDir::toNativeSeparators(htmlFolder)
                         + QStringLiteral("\" HTML invoice export directory does not exist!"));
        return;
    }
    if (!CheckDataIntegrity())
        return;

    const auto freeLists = qScopeGuard([this] {
        m_received.clear();
        m_rejected.clear();
    });

    PostCommand(commandBody(QStringLiteral("get_new_stuff")), QStringLiteral("~g1.tmp"),
                QStringLiteral("Connecting to Orvane to retrieve information..."));
    const QByteArray dataReply = m_replyBuffer;
    LogSiteResponse(dataReply, *this);
    const QString action = ReadSiteAction(dataReply);
    if (action == QLatin1String("PASS_INVALID")) {
        showInvalidPassword();
        return;
    }
    if (action != QLatin1String("DataSuccess"))
        return;

    PostCommand(commandBody(QStringLiteral("clean_up_invoice")), QStringLiteral("~g1.tmp"),
                QStringLiteral("Telling Orvane to Clean Up and Unlock Site!"));
    const QByteArray cleanUpReply = m_replyBuffer;
    LogSiteResponse(cleanUpReply, *this);
    const QString cleanUpAction = ReadSiteAction(cleanUpReply);
    if (cleanUpAction == QLatin1String("PASS_INVALID")) {
        showInvalidPassword();
        return;
    }

    writeDataFiles(dataReply);
    ImportOrders();
    m_frontEnd.processEvents();
    WriteInvoicePages(ExtractSection(dataReply, "STARTOrvaneResponse|HTML:", "ENDOrvaneResponse|HTML:"));
    m_frontEnd.processEvents();
    ImportAccounts();
    m_frontEnd.processEvents();
    ImportOrderNotes();
    ImportInvoiceMarks();
    ImportInvoiceStatus();
    m_frontEnd.processEvents();
    if (cleanUpAction != QLatin1String("UNLOCKED!"))
        m_prompts.notice(QStringLiteral("Press F9"));
}

void SiteSession::writeDataFiles(const QByteArray &dataReply)
{
    for (const DataFile &file : kDataFiles) {
        const QByteArray name = file.section;
        const QByteArray section =
            ExtractSection(dataReply, "STARTOrvaneResponse|" + name + ':', "ENDOrvaneResponse|" + name + ':');
        const QString path = QDir(m_programFolder).filePath(QString::fromLatin1(file.fileName));
        QSaveFile out(path);
        // The sections carry shoppers' passwords and card numbers: readable by the merchant only.
        if (!out.open(QIODevice::WriteOnly) || !out.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner)
            || out.write(section + "\r\n") < 0 || !out.commit())
            throw std::runtime_error(
                QStringLiteral("Cannot write %1: %2").arg(QDir::toNativeSeparators(path), out.errorString()).toStdString());
    }
}

QStringList SiteSession::dataFileLines(const QString &fileName) const
{
    const QString path = QDir(m_programFolder).filePath(fileName);
    QFile in(path);
    if (!in.open(QIODevice::ReadOnly))
        throw std::runtime_error(
            QStringLiteral("Cannot read %1: %2").arg(QDir::toNativeSeparators(path), in.errorString()).toStdString());
    return sectionLines(in.readAll());
}

void SiteSession::ImportOrders()
{
    const QStringList lines = dataFileLines(QStringLiteral("orders.dat"));
    store::Query &insert =
        query(ORDERSPOST, "ORDERSPOST",
              insertStatement(QStringLiteral("orders.db"), orderColumns() + QStringList{QStringLiteral("LASTMARKED")}));
    {
        QueryCloser closer{insert};
        const QLocale locale;
        for (const QString &line : lines) {
            const QStringList fields = trimmedFields(line);
            if (fields.size() < 33)
                continue;
            const QString invoice = fields[0];
            m_received.append(invoice);
            // execSql compiles the insert on its first run and keeps it compiled until the
            // closer unprepares it; every run binds all parameters again, so a separate
            // prepare per line would only bind them twice.
            try {
                for (int i = 0; i < 33; ++i) {
                    const QString &column = orderColumns()[i];
                    QVariant value;
                    switch (i) {
                    case 0:
                    case 1:
                        value = qint64(wholeNumber(fields[i], column));
                        break;
                    case 21: {
                        const auto date = parseSiteDateTime(fields[i], locale);
                        if (!date)
                            failConversion(fields[i], QStringLiteral("date and time"), column);
                        value = *date;
                        break;
                    }
                    case 22: {
                        const auto total = parseSiteDecimal(fields[i], locale);
                        if (!total)
                            failConversion(fields[i], QStringLiteral("amount"), column);
                        value = *total;
                        break;
                    }
                    case 23:
                        value = methodName(fields[i]);
                        break;
                    case 30:
                        value = qint64(lenientWholeNumber(fields[i]));
                        break;
                    default:
                        value = fields[i];
                    }
                    insert.setParam(column, value);
                }
                insert.setParam(QStringLiteral("LASTMARKED"), QDateTime::currentDateTime());
                insert.execSql();
                AddLogEntry(QStringLiteral("Order"), invoice + QStringLiteral(" Data Record"));
            } catch (const std::exception &error) {
                m_rejected.append(invoice);
                m_prompts.notice(QString::fromUtf8(error.what()));
            }
        }
    }
    if (m_data.ORDERs->isActive())
        m_data.ORDERs->refresh();
}

void SiteSession::WriteInvoicePages(const QByteArray &section)
{
    static const QByteArray begin = "OrvaneBeginInvoice|";
    static const QByteArray end = "<!--END-->";
    static const QByteArray pageEnd = "OrvaneEndInvoice|";
    const QDir html(QDir(m_dataFolder).filePath(QStringLiteral("html")));
    // One look-up per page; a retrieval brings thousands of pages.
    const QSet<QString> received(m_received.cbegin(), m_received.cend());
    const QSet<QString> rejected(m_rejected.cbegin(), m_rejected.cend());

    qsizetype at = section.indexOf(begin);
    while (at >= 0) {
        const qsizetype numberStart = at + begin.size();
        const qsizetype endAt = section.indexOf(end, numberStart);
        if (endAt < 0)
            break;
        const QString numberText = QString::fromUtf8(section.mid(numberStart, endAt - numberStart));
        const qsizetype pageStart = endAt + end.size();
        const qsizetype pageEndAt = section.indexOf(pageEnd, pageStart);
        const QByteArray page = pageEndAt < 0 ? QByteArray() : section.mid(pageStart, pageEndAt - pageStart);
        at = section.indexOf(begin, pageStart);

        // The file name is built only from the number read back as a number, so nothing
        // in the reply can name a file outside the html folder.
        const auto number = strictWholeNumber(numberText);
        if (!number) {
            m_prompts.notice(QStringLiteral("'%1' is not a valid whole number for an invoice page; the page was skipped.")
                                 .arg(trimmedText(numberText).left(40)));
            continue;
        }
        const QString decimal = QString::number(*number);
        if (rejected.contains(decimal) || !received.contains(decimal))
            continue;
        const QString path = html.filePath(decimal + QStringLiteral("inv.html"));
        QString failure;
        if (!replacePage(path, page + "\r\n", &failure)) {
            m_prompts.notice(QStringLiteral("Cannot write %1: %2").arg(QDir::toNativeSeparators(path), failure));
            continue;
        }
        AddLogEntry(QStringLiteral("Invoice"), decimal + QStringLiteral(" Printable Invoice"));
    }
}

void SiteSession::ImportAccounts()
{
    const QStringList lines = dataFileLines(QStringLiteral("accts.dat"));
    store::Query &check = query(CHECK_ID_EMAIL, "CHECK_ID_EMAIL",
                                QStringLiteral("SELECT EMAIL FROM customers.db WHERE CUSTID = :CUSTID"));
    QStringList assignments;
    for (int i = 1; i < 21; ++i)
        assignments << QStringLiteral("%1 = :%1").arg(accountColumns()[i]);
    // An existing account is replaced in one statement, so a write that fails leaves the
    // local account as it was instead of deleting it first.
    store::Query &update = query(ACCONTSUPDATE, "ACCONTSUPDATE",
                                 QStringLiteral("UPDATE customers.db SET %1 WHERE CUSTID = :CUSTID")
                                     .arg(assignments.join(QStringLiteral(", "))));
    store::Query &insert = query(ACCOUNTSPOST, "ACCOUNTSPOST", insertStatement(QStringLiteral("customers.db"), accountColumns()));
    {
        QueryCloser closeCheck{check}, closeUpdate{update}, closeInsert{insert};
        for (const QString &line : lines) {
            const QStringList fields = trimmedFields(line);
            if (fields.size() < 21)
                continue;
            try {
                const qint32 custid = wholeNumber(fields[0], QStringLiteral("CUSTID"));
                check.close();
                check.setParam(QStringLiteral("CUSTID"), qint64(custid));
                check.open();
                const bool exists = !check.isEmpty();
                const QString localEmail = exists ? check.fieldByName(QStringLiteral("EMAIL"))->asString() : QString();
                check.close();
                if (exists && localEmail != fields[2]) {
                    AddLogEntry(QStringLiteral("Internal Trouble"),
                                fields[0] + QStringLiteral(" AND ") + fields[2]
                                    + QStringLiteral(" do not match, record not updated!"));
                    continue;
                }
                store::Query &write = exists ? update : insert;
                for (int i = 0; i < 21; ++i) {
                    const QString &column = accountColumns()[i];
                    if (i == 0)
                        write.setParam(column, qint64(custid));
                    else if (i == 20)
                        write.setParam(column, fields[i] == QLatin1String("1"));
                    else
                        write.setParam(column, fields[i]);
                }
                write.execSql();
                AddLogEntry(QStringLiteral("Account"), fields[0] + QStringLiteral(" New or Updated Shopper Account"));
            } catch (const std::exception &error) {
                m_prompts.notice(QString::fromUtf8(error.what()));
            }
        }
    }
    if (m_data.CUSTOMERS->isActive())
        m_data.CUSTOMERS->refresh();
}

void SiteSession::importGuardedLines(const QString &fileName, int fieldCount,
                                     const std::function<void(const QStringList &)> &importLine)
{
    for (const QString &line : dataFileLines(fileName)) {
        // Each line on its own: an error shows its text and the next line follows.
        try {
            const QStringList fields = trimmedFields(line);
            if (fields.size() < fieldCount || fields[fieldCount - 1].isEmpty() || fields[0].isEmpty())
                continue;
            importLine(fields);
        } catch (const std::exception &error) {
            m_prompts.notice(QString::fromUtf8(error.what()));
        }
    }
}

void SiteSession::ImportOrderNotes()
{
    store::Table &notes = *m_data.InvoiceNotes;
    if (!notes.isActive())
        notes.open();
    const QLocale locale;
    importGuardedLines(QStringLiteral("notes.dat"), 3, [&](const QStringList &fields) {
        const qint32 invoice = lenientWholeNumber(fields[0]);
        if (invoice == 0) {
            AddLogEntry(QStringLiteral("Internal Trouble"), QStringLiteral("Notes API invoice number was invalid!"));
            return;
        }
        notes.append();
        try {
            notes.fieldByName(QStringLiteral("INVOICE"))->setInteger(invoice);
            if (!fields[1].isEmpty()) {
                const auto date = parseSiteDate(fields[1], locale);
                if (!date)
                    failConversion(fields[1], QStringLiteral("date"), QStringLiteral("IDATE"));
                notes.fieldByName(QStringLiteral("IDATE"))->setDate(*date);
            }
            notes.fieldByName(QStringLiteral("NOTE"))->setString(fields[2]);
            if (!notes.post())
                throw std::runtime_error("The note was not stored.");
        } catch (...) {
            notes.cancel();
            throw;
        }
        AddLogEntry(QStringLiteral("Order Notes"), fields[0] + QStringLiteral(" Order Notes API Entry"));
    });
}

void SiteSession::ImportInvoiceMarks()
{
    store::Query &update = query(MARKSUPDATE, "MARKSUPDATE",
                                 QStringLiteral("UPDATE orders.db SET ORDERSTATE = :ORDERSTATE WHERE INV = :INV"));
    {
        QueryCloser closer{update};
        importGuardedLines(QStringLiteral("invmarks.dat"), 2, [&](const QStringList &fields) {
            update.setParam(QStringLiteral("INV"), qint64(wholeNumber(fields[0], QStringLiteral("INV"))));
            update.setParam(QStringLiteral("ORDERSTATE"), fields[1]);
            if (update.execSql() == 0)
                AddLogEntry(QStringLiteral("Invoice Marker"),
                            QStringLiteral("Could not mark invoice ") + fields[0] + QLatin1Char(' ') + fields[1]);
            else
                AddLogEntry(QStringLiteral("Invoice Marker"), fields[0] + QStringLiteral(" Order marked ") + fields[1]);
        });
    }
    if (m_data.ORDERs->isActive())
        m_data.ORDERs->refresh();
}

void SiteSession::ImportInvoiceStatus()
{
    store::Query &insert = query(STATUSPOST, "STATUSPOST",
                                 QStringLiteral("INSERT INTO invoice_result.db (INVOICE, INFSTRING) VALUES (:INVOICE, :INFSTRING)"));
    QueryCloser closer{insert};
    importGuardedLines(QStringLiteral("invstats.dat"), 2, [&](const QStringList &fields) {
        insert.setParam(QStringLiteral("INVOICE"), qint64(wholeNumber(fields[0], QStringLiteral("INVOICE"))));
        insert.setParam(QStringLiteral("INFSTRING"), fields[1]);
        if (insert.execSql() == 0)
            AddLogEntry(QStringLiteral("Invoice Status"),
                        QStringLiteral("Could not set invoice ") + fields[0] + QStringLiteral(" status to ") + fields[1]);
        else
            AddLogEntry(QStringLiteral("Invoice Status"), fields[0] + QStringLiteral(" Invoice status set to ") + fields[1]);
    });
}

} // namespace sw::sync
