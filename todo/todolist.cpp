/*
 * Keeps one table cursor on the to-do entries and carries an entry from insert or edit to post or
 * cancel. newEntry() and editCurrent() put the table into an editing state, and saveEntry() or
 * cancelEntry() ends it. A before-post handler on the table enforces the record rule, and record
 * changes reported by the data source are passed on as entriesChanged().
 */
#include "todo/todolist.h"

#include "common/prompts.h"
#include "store/dataset/dataset.h"

#include <QRegularExpression>

namespace sw::todo {

QString cleanDescription(const QString &text)
{
    // "\r\n" stands first so that a pair becomes one blank: "a\r\nb" gives "a b". Cutting comes
    // after, so 300 characters end up as the first 255.
    static const QRegularExpression lineBreaks(QStringLiteral("\r\n|[\r\n\u2028\u2029]"));
    QString clean = text;
    clean.replace(lineBreaks, QStringLiteral(" "));
    return clean.left(kMaxDescriptionLength);
}

ToDoList::ToDoList(Prompts &prompts, QObject *parent)
    : QObject(parent)
    , m_prompts(prompts)
    , m_table(new store::Table(this))
    , m_source(new store::DataSource(this))
    , m_clock([] { return QDateTime::currentDateTime(); })
{
    m_table->setObjectName(QStringLiteral("ToDoTable"));
    m_table->setTableName(QString::fromLatin1(kToDoTableName));
    m_table->setIndexName(QString::fromLatin1(kToDoOrder));
    m_source->setObjectName(QStringLiteral("ToDoSource"));
    m_source->setDataset(m_table);

    m_table->addBeforePost([this](store::Dataset &entry) {
        if (entry.fieldByName(QStringLiteral("PRIORITY"))->isNull()
            || entry.fieldByName(QStringLiteral("DESCRIPTION"))->asString().isEmpty()) {
            m_prompts.notice(QString::fromLatin1(kEntryRuleMessage));
            // Throwing is what stops the post; the notice above has already told the user why.
            throw store::SilentAbort{};
        }
    });
    // A change that names a field concerns one value and cannot alter hasEntries(), so only a
    // change without one is passed on.
    connect(m_source, &store::DataSource::dataChange, this, [this](store::Field *field) {
        if (!field)
            emit entriesChanged();
    });
    connect(m_table, &store::Dataset::afterClose, this, &ToDoList::entriesChanged);
}

ToDoList::~ToDoList() = default;

void ToDoList::open(const QString &folder)
{
    // Asking for the same folder again leaves the cursor on its current entry.
    if (m_table->isActive() && m_table->databaseName() == folder)
        return;
    m_table->setDatabaseName(folder);
    m_table->open();
}

void ToDoList::close()
{
    m_table->close();
}

bool ToDoList::isOpen() const
{
    return m_table->isActive();
}

bool ToDoList::hasEntries() const
{
    return m_table->isActive() && m_table->recordCount() > 0;
}

void ToDoList::deleteCurrent()
{
    if (!hasEntries())
        return;
    if (m_prompts.question(QString::fromLatin1(kDeleteQuestion)))
        m_table->remove();
}

void ToDoList::newEntry()
{
    m_table->last();
    m_table->insert();
}

void ToDoList::editCurrent()
{
    m_table->edit();
}

bool ToDoList::editing() const
{
    const store::DatasetState state = m_table->state();
    return state == store::DatasetState::Edit || state == store::DatasetState::Insert;
}

QString ToDoList::currentDescription() const
{
    return m_table->isActive() ? m_table->fieldByName(QStringLiteral("DESCRIPTION"))->asString() : QString();
}

int ToDoList::currentPriority() const
{
    return m_table->isActive() ? int(m_table->fieldByName(QStringLiteral("PRIORITY"))->asInteger()) : 0;
}

bool ToDoList::saveEntry(int priority, const QString &description)
{
    // Nothing to store counts as success, so that the dialog may close.
    if (!editing())
        return true;
    m_table->fieldByName(QStringLiteral("DESCRIPTION"))->setString(cleanDescription(description));
    // An out-of-range priority is clamped, not refused: 9 is stored as 5, and -1 as 0.
    m_table->fieldByName(QStringLiteral("PRIORITY"))->setInteger(qBound(kMinPriority, priority, kMaxPriority));
    m_table->fieldByName(QStringLiteral("IDATE"))->setDateTime(m_clock());
    return m_table->post();
}

void ToDoList::cancelEntry()
{
    if (editing())
        m_table->cancel();
}

} // namespace sw::todo
