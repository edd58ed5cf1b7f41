#pragma once

#include <QDateTime>
#include <QObject>
#include <QString>
#include <QStringList>

namespace sw {
class Prompts;
}
namespace sw::store {
class DataSource;
class Table;
class TMainDataMod;
}

namespace sw::mail {

struct LetterRecord;

inline constexpr char kOutBoxTable[] = "outbox.DB";
inline constexpr char kSentItemsTable[] = "sentitems.DB";

inline constexpr char kNoMessagesMessage[] = "You have no messages in your OutBox.";
inline constexpr char kMessageAddedMessage[] = "Message added to your OutBox";
// The type-delete question: this text, a blank line, the type in double quotes and " ?".
QString deleteAllOfTypeQuestion(const QString &type);

// The message types offered for a letter written by hand, sorted; the first is empty.
QStringList messageTypes();

// One letter as the OutBox and Sent Items keep it.
struct Letter
{
    QDateTime date;  // when it entered the OutBox
    QString type;
    QString subject;
    QString to;
    QString from;
    QString body;
};

// Puts a finished letter into the OutBox through the data module's OUTBOX, so the
// OutBox record rule applies (To, From, Subject and Body required). An empty date is
// set to now. True when stored. When the rule refuses (it shows its message) or a
// character cannot be stored (its message is shown here), nothing is stored and OUTBOX
// is left in Browse. OUTBOX is opened on `folder` when closed and left open. Engine
// failures raise store::DatasetError, also with nothing stored.
//
// The shipping wizard, order completion and the mailing list builder use this.
bool putLetterInOutBox(store::TMainDataMod &data, Prompts &prompts, const QString &folder, const Letter &letter);

// Starts a letter the merchant finishes in the New E-mail Message window: opens
// `outbox` (the data module's OUTBOX) when closed, goes to its last row and appends a
// row holding the given fields (empty ones stay empty). The row is left pending.
void startPendingLetter(store::Table &outbox, const Letter &letter);

// The New Message dialog's OK for one order or customer. With an empty `templateName`:
// a pending letter with only To (the record's e-mail). Otherwise the template is looked
// up (on failure kInvalidTemplateMessage is shown and false returned, nothing created)
// and a pending letter is started with its subject and sender, To, the body expanded for
// the record (no shipping block), the date now and an empty type.
bool startLetterForRecord(store::Table &outbox, Prompts &prompts, const QString &folder,
                          const QString &templateName, const LetterRecord &record);

// "Post New Message": date := now, then post the pending row. False when refused (the
// rule or the code-page check showed why); the row stays pending with what was typed.
bool postPendingLetter(store::Table &outbox, Prompts &prompts, const QString &folder);

// Moves one OutBox letter (by its ID) to Sent Items: a Sent Items row with the letter's
// date (when it entered the OutBox), type, subject, to, from and body is added and the
// OutBox row deleted, in one engine transaction: after a failure both tables are as
// they were. Returns false when no OutBox row has that ID. Datasets open on either
// table see the change after a refresh. Mail delivery calls this for every letter the
// mail server accepted.
bool moveToSentItems(const QString &folder, qint64 outboxId);

// The OutBox window without its widgets: its own table on outbox.db (MyOut), ordered by
// creation, its filters and commands. Filters compare the whole field exactly.
class OutBoxCore : public QObject
{
    Q_OBJECT
public:
    // `data` is the data module (its OUTBOX is refreshed when the window closes).
    OutBoxCore(store::TMainDataMod &data, Prompts &prompts, const QString &folder, QObject *parent = nullptr);
    ~OutBoxCore() override;

    store::Table &table() { return *m_table; }
    store::DataSource &source() { return *m_source; }

    // Opens the table; when it holds no letter, closes it again and returns false.
    bool open();
    // Refreshes the data module's OUTBOX when open, and closes the table.
    void close();

    // "Edit", "Delete" and "Send Messages": while the (filtered) table holds a letter.
    bool hasLetters() const;
    // "Delete all letters in the outbox of this type": only on a letter with a type.
    bool canDeleteAllOfType() const;

    void filterOnType();
    void filterOnRecipient();
    void removeFilter();
    bool isFiltered() const;

    // Asks "Delete record?"; deletes the current letter on Yes.
    bool deleteCurrent();
    // Asks the type-delete question; on Yes deletes every letter of the current letter's
    // type, also those the filter hides, with one parameterised statement, and
    // refreshes. Returns the number deleted (0 when declined).
    int deleteAllOfType();

    // "Edit": puts the current letter into edit; postEdit/cancelEdit end it. postEdit
    // refuses (message shown, still in edit) a character the table cannot hold.
    void beginEdit();
    bool postEdit();
    void cancelEdit();

private:
    void setFilterOn(const char *field);

    store::TMainDataMod &m_data;
    Prompts &m_prompts;
    QString m_folder;
    store::Table *m_table;
    store::DataSource *m_source;
};

inline constexpr char kEmptySentItemsQuestion[] = "Are you sure you want to delete all sent items?";
inline constexpr char kNoSentItemsForAddressMessage[] = "No records in the Sent Box match this e-mail address.";

// The Sent Items window without its widgets: its own table on sentitems.DB.
class SentItemsCore : public QObject
{
    Q_OBJECT
public:
    SentItemsCore(Prompts &prompts, const QString &folder, QObject *parent = nullptr);
    ~SentItemsCore() override;

    store::Table &table() { return *m_table; }
    store::DataSource &source() { return *m_source; }

    void open();
    void close();

    // Opens the table filtered on one recipient (To equal to `address`). When no letter
    // matches, shows kNoSentItemsForAddressMessage, closes the table and returns false:
    // the caller then shows no window.
    bool openFilteredOn(const QString &address);

    // "Delete" and "Filter on this email address": while the table holds a letter.
    bool hasLetters() const;
    bool isFiltered() const;

    // Asks kEmptySentItemsQuestion; on Yes deletes every Sent Items row and refreshes.
    bool emptyAll();
    // Deletes the current row at once, without a question, when there is one.
    void deleteCurrent();
    void filterOn(const QString &address);
    void filterOnCurrentRecipient();
    void removeFilter();

private:
    Prompts &m_prompts;
    QString m_folder;
    store::Table *m_table;
    store::DataSource *m_source;
};

// The filter text "FIELD='value'" with quotes in the value doubled.
QString equalsFilter(const QString &field, const QString &value);

} // namespace sw::mail
