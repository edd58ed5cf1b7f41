#pragma once

#include <QByteArray>
#include <QHash>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>

namespace sw {
class Prompts;
struct Settings;
namespace store {
class Query;
class TMainDataMod;
}
} // namespace sw

#include "sync/sessionlog.h"

class QFile;

namespace sw::sync {

class HttpTransport;
class LocalAccountLookup;
class RetrievalImport;
struct LogRow;

// The session actions, as the action tree names them.
inline constexpr char kGetOrdersAction[] = "Get Orders & Information";
inline constexpr char kPollServerAction[] = "Poll Server";
inline constexpr char kPublishAction[] = "Publish Options & Configurations";
inline constexpr char kLockAction[] = "Lock Orvane";
inline constexpr char kUnlockAction[] = "Unlock Orvane";
inline constexpr char kChangePasswordAction[] = "Change Password";
inline constexpr char kNoActionSelected[] = "No Action Selected";
QStringList sessionActions();

inline constexpr char kInvalidPassword[] = "Invalid Password!";

// A reply that is not an answer of the cart script: it carries no action word, and the
// command that received it goes no further.
class SiteReplyError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// What a session needs of the window (or the command line) that runs it.
class SessionFrontEnd
{
public:
    virtual ~SessionFrontEnd() = default;

    virtual void clearLog() = 0;
    virtual void addLogRow(const LogRow &row) = 0;
    // On while a session runs: the hourglass, "Close" and "Start Session" disabled.
    // Off enables both again, whatever the password box holds.
    virtual void setSessionRunning(bool running) = 0;
    virtual void setTransferPanelVisible(bool visible) = 0;
    // The byte counter, repainted at once.
    virtual void setTransferState(const QString &text) = 0;
    // The Change Password dialog: the confirmed new password, or nothing when cancelled.
    virtual std::optional<QString> askNewPassword() = 0;
    // Empties the password box after the site accepted a new password.
    virtual void clearPassword() = 0;
    // Lets pending window events run.
    virtual void processEvents() = 0;
    // Whether a merchant is there to see what a publish will change and to send or
    // cancel it (through Prompts) before anything goes out. A console run sends at once.
    virtual bool previewsPublish() const { return false; }
};

// One Connections window's exchanges with the cart script, without widgets: the session
// driver, every command, the import of a retrieval and the publish. Messages the
// merchant must read go through Prompts (notice for message boxes, error for the
// standard error box that ends a failed session); log rows go to the front end.
//
// Requests go to Settings::OrvaneManagerURL (never to an empty or the built-in example
// address); reply files are written into the program's folder. A retrieval keeps its
// data there (KeptRetrieval) before it tells the site to clean up, and imports it with
// RetrievalImport; the integrity check's account look-up is LocalAccountLookup.
//
// GUI thread only. A request blocks its caller while window events keep running; the
// front end must keep "Start Session" and "Close" disabled while running() is true.
class SiteSession : public QObject, public SessionLog
{
    Q_OBJECT
public:
    // None of the references is owned; all must outlive the session.
    SiteSession(Prompts &prompts, Settings &settings, store::TMainDataMod &data, SessionFrontEnd &frontEnd,
                const QString &programFolder, const QString &dataFolder, QObject *parent = nullptr);
    ~SiteSession() override;

    HttpTransport &transport() { return *m_transport; }
    // The main window's EnableMainCommands and CloseChildWindowsExceptConnections.
    void setEnableMainCommands(std::function<void(bool)> enable) { m_enableMainCommands = std::move(enable); }
    void setCloseOtherChildren(std::function<void()> close) { m_closeOtherChildren = std::move(close); }

    // The text of the password box, as typed.
    void setPassword(const QString &password) { m_password = password; }
    QString password() const { return m_password; }

    // "Start Session": refuses when no action is chosen, clears the log, closes the
    // other child windows and runs the session. Returns RunSession's result, false when
    // nothing ran.
    bool StartSession(const QString &action);
    // Runs one session for `action` (one of sessionActions(); any other text runs
    // nothing). True when it ran to its end, false when it ended through an error (shown
    // in the standard error box) or a session was already running.
    bool RunSession(const QString &action);
    bool running() const { return m_running; }

    void AddLogEntry(const QString &type, const QString &message) override;

    // How the last session ended, for a scheduler: ran to its end; the site refused
    // (invalid password, site locked, lock not removed); ended through an error; data
    // of a retrieval kept but not yet imported, or lines of it rejected; nothing sent
    // because something had to be fixed first.
    enum class Outcome { Completed, SiteRefused, Failed, DataPending, NotStarted };
    Outcome outcome() const { return m_outcome; }

    // Finishes the import of a retrieval whose data was kept but not imported (a crash,
    // a full disk, a lost clean-up answer). True when nothing is pending afterwards.
    bool ResumePendingImport();

    // The exchanges, as RunSession dispatches them. Each raises on a transport failure.
    void RetrieveOrders();
    bool CheckDataIntegrity();
    QString FindLocalAccount(const QString &email, const QString &accountNumber);
    void LockSite();
    void PollServer();
    void EmergencyUnlock();
    void ChangeSitePassword();
    bool PublishConfiguration();

    // One exchange: empties ReplyBuffer, logs `progressText`, POSTs `body` and waits for
    // the reply, which is then in the program folder's `replyFile` and, mapped from it,
    // in replyBuffer() until the next exchange.
    void PostCommand(const QByteArray &body, const QString &replyFile, const QString &progressText);
    const QByteArray &replyBuffer() const { return m_replyBuffer; }

    // The new password confirmed in the Change Password dialog.
    QString NewSitePassword;

    // The invoice numbers of the running retrieval (empty outside one).
    const QStringList &receivedInvoices() const;
    const QStringList &rejectedInvoices() const;

    // The request body of `command` with the password pair first.
    QByteArray commandBody(const QString &command) const;

signals:
    // A session started or ended (running() changed).
    void runningChanged(bool running);

private:
    void runAction(const QString &action);
    void clearReplyBuffer();
    void showInvalidPassword();
    void refused(const QString &text);
    void noteOutcome(Outcome outcome);
    // Raises SiteReplyError when the reply in ReplyBuffer is not the script's (an HTTP
    // error page, a binary body, no response line): it carries no action word.
    void requireScriptReply(const char *command) const;
    bool siteAddressUsable();
    QString stamp() const;
    qint64 highWaterMark(const char *field, const QString &sql, const QString &column);
    store::Query &query(std::unique_ptr<store::Query> &slot, const char *name, const QString &sql);

    Prompts &m_prompts;
    Settings &m_settings;
    store::TMainDataMod &m_data;
    SessionFrontEnd &m_frontEnd;
    QString m_programFolder;
    QString m_dataFolder;
    HttpTransport *m_transport;
    std::function<void(bool)> m_enableMainCommands;
    std::function<void()> m_closeOtherChildren;
    QString m_password;
    QByteArray m_replyBuffer;              // raw data over the mapping of m_replyFile
    std::unique_ptr<QFile> m_replyFile;
    bool m_running = false;
    Outcome m_outcome = Outcome::Completed;
    std::unique_ptr<LocalAccountLookup> m_accounts;
    std::unique_ptr<RetrievalImport> m_import;

    std::unique_ptr<store::Query> MAXINVOICENUM;
};

} // namespace sw::sync
