#pragma once

#include <QDateTime>
#include <QObject>
#include <QString>

#include <functional>

namespace sw {
class Prompts;
}

namespace sw::store {
class DataSource;
class Table;
}

namespace sw::todo {

inline constexpr char kToDoTableName[] = "todo.DB";
// Highest priority first, and within one priority the most recently saved first.
inline constexpr char kToDoOrder[] = "IMP";
inline constexpr int kMinPriority = 0;
inline constexpr int kMaxPriority = 5;
// The width of the DESCRIPTION field.
inline constexpr int kMaxDescriptionLength = 255;

inline constexpr char kEntryRuleMessage[] = "A To Do item must have a priority and a description.";
inline constexpr char kDeleteQuestion[] = "Delete record?";

// A description as the entry dialog keeps it: one paragraph (every line break becomes
// a blank, so pasted text cannot sneak one in) of at most kMaxDescriptionLength
// characters.
QString cleanDescription(const QString &text);

// The merchant's task list on its own cursor over todo.DB in the folder, in the IMP
// order, with the list's own record rule on every post (an entry needs a priority and
// a description; a refusal shows kEntryRuleMessage and keeps the entry in edit).
//
// The window binds its grid and editors to source(). Engine errors raise
// store::DatasetError. GUI thread only; `prompts` must outlive the list.
class ToDoList : public QObject
{
    Q_OBJECT
public:
    explicit ToDoList(Prompts &prompts, QObject *parent = nullptr);
    ~ToDoList() override;

    // Opens todo.DB of `folder` (closing a cursor on another folder first).
    void open(const QString &folder);
    void close();
    bool isOpen() const;

    store::Table &table() { return *m_table; }
    store::DataSource *source() { return m_source; }

    // "Delete" and "Edit / View Entry" are offered exactly while this is true.
    bool hasEntries() const;

    // "Delete": asks kDeleteQuestion and deletes the current entry on Yes.
    void deleteCurrent();
    // "New Entry": moves to the last entry and inserts a new one.
    void newEntry();
    // "Edit / View Entry": puts the current entry into edit.
    void editCurrent();
    // Whether an entry is being inserted or edited.
    bool editing() const;
    // The current entry's description and priority (0 when it has none), as the entry
    // dialog starts with them.
    QString currentDescription() const;
    int currentPriority() const;
    // Closing the entry dialog by OK or its title bar: when an entry is being inserted
    // or edited, stores the description (cleanDescription), `priority` and now as its
    // last-modified time, and posts it. False when the rule refused it (the entry stays
    // in edit with those values, the dialog stays open).
    bool saveEntry(int priority, const QString &description);
    // "Cancel" of the entry dialog: throws the insert or edit away.
    void cancelEntry();

    // The clock saveEntry() stamps entries with (tests fix it).
    void setClock(std::function<QDateTime()> clock) { m_clock = std::move(clock); }

signals:
    // The entries or the current entry changed (re-evaluate hasEntries()).
    void entriesChanged();

private:
    Prompts &m_prompts;
    store::Table *m_table;
    store::DataSource *m_source;
    std::function<QDateTime()> m_clock;
};

} // namespace sw::todo
