/*
 * Looks up stored letter templates and carries out the template windows' work without any widgets.
 * The two free functions each open a dataset of their own on the given folder and close it again,
 * whereas both cores act on one table passed in by reference, so its current row and its edit
 * state are what they share with their caller. In the dialog core the three public strings are the
 * working copy: they are filled from the row or by the caller, and reach the table only through
 * save().
 */
#include "mail/templates.h"

#include "common/prompts.h"
#include "mail/textstorage.h"
#include "store/dataset/dataset.h"

namespace sw::mail {

namespace {

QString field(const store::Dataset &ds, const char *name)
{
    return ds.fieldByName(QString::fromLatin1(name))->asString();
}

} // namespace

std::optional<Template> findTemplate(const QString &folder, const QString &subject)
{
    // An empty subject, such as the picker's first entry, means no template and is answered
    // without opening a query.
    if (subject.isEmpty())
        return std::nullopt;
    store::Query query;
    query.setDatabaseName(folder);
    query.setSql(QStringLiteral("SELECT DOCNAME, DOCBODY, \"FROM\" FROM form_letters.DB WHERE DOCNAME = :NAME"));
    query.setParam(QStringLiteral("NAME"), subject);
    query.open();
    std::optional<Template> found;
    // Exactly one match counts: no row and two rows with the same name both give nullopt. The
    // fields are read before close(), while the query still has its row.
    if (query.recordCount() == 1)
        found = Template{field(query, kDocNameField), field(query, kDocBodyField), field(query, kDocFromField)};
    query.close();
    return found;
}

QStringList templatePicker(const QString &folder)
{
    store::Table table;
    table.setDatabaseName(folder);
    table.setTableName(QString::fromLatin1(kTemplatesTable));
    table.open();
    QStringList names;
    const int nameColumn = table.fields().indexOf(table.fieldByName(QString::fromLatin1(kDocNameField)));
    const int count = table.recordCount();
    // Record numbers start at 1, so three templates are read as rows 1, 2 and 3, and the list
    // returned has four entries.
    for (int row = 1; row <= count; ++row)
        names.append(table.recordValues(row).value(nameColumn).toString());
    table.close();
    if (!names.isEmpty())
        names.prepend(QString());
    return names;
}

TemplatesCore::TemplatesCore(store::Table &docs, Prompts &prompts)
    : m_docs(docs)
    , m_prompts(prompts)
{
}

bool TemplatesCore::canModify() const
{
    // The order matters: the body is read only once the table is known to be open and to have a
    // row.
    return m_docs.isActive() && !m_docs.isEmpty() && !field(m_docs, kDocBodyField).isEmpty();
}

bool TemplatesCore::deleteCurrent()
{
    if (!m_docs.isActive() || m_docs.isEmpty())
        return false;
    if (!m_prompts.question(QString::fromLatin1(kDeleteRecordQuestion)))
        return false;
    m_docs.remove();
    return true;
}

bool TemplatesCore::settleBeforeClose()
{
    // Only a row in Edit or Insert state has something to post; in other states, or with the table
    // closed, the window may close at once.
    if (m_docs.isActive()
        && (m_docs.state() == store::DatasetState::Edit || m_docs.state() == store::DatasetState::Insert))
        return m_docs.post();
    return true;
}

TemplateDialogCore::TemplateDialogCore(Mode mode, store::Table &docs, Prompts &prompts, const QString &folder)
    : m_mode(mode)
    , m_docs(docs)
    , m_prompts(prompts)
    , m_folder(folder)
{
}

QString TemplateDialogCore::caption() const
{
    return m_mode == Mode::New ? QStringLiteral("New Tessiva Template") : QStringLiteral("Modify Tessiva Template");
}

void TemplateDialogCore::loadCurrent()
{
    from = field(m_docs, kDocFromField);
    subject = field(m_docs, kDocNameField);
    body = field(m_docs, kDocBodyField);
}

bool TemplateDialogCore::okEnabled() const
{
    return !subject.isEmpty() && !from.isEmpty() && !body.isEmpty();
}

bool TemplateDialogCore::save()
{
    // This comes before append() and edit(), so a refused character leaves the table's state as it
    // was.
    const QString refusal = codePageRefusal(m_folder, QString::fromLatin1(kTemplatesTable),
                                            {{QStringLiteral("Subject"), subject},
                                             {QStringLiteral("From"), from},
                                             {QStringLiteral("template body"), body}});
    if (!refusal.isEmpty()) {
        m_prompts.notice(refusal);
        return false;
    }
    bool posted = false;
    // A DatasetError from any of these steps and a plain false from post() end in the same failure
    // path below.
    try {
        if (m_mode == Mode::New) {
            m_docs.last();
            m_docs.append();
        } else {
            m_docs.edit();
        }
        m_docs.fieldByName(QString::fromLatin1(kDocFromField))->setString(from);
        m_docs.fieldByName(QString::fromLatin1(kDocNameField))->setString(subject);
        m_docs.fieldByName(QString::fromLatin1(kDocBodyField))->setString(body);
        posted = m_docs.post();
    } catch (const store::DatasetError &) {
        posted = false;
    }
    if (!posted) {
        // In Browse state no row is pending, so there is nothing to cancel, for instance when the
        // failure came before the table entered edit mode.
        if (m_docs.isActive() && m_docs.state() != store::DatasetState::Browse)
            m_docs.cancel();
        m_prompts.notice(QString::fromLatin1(kTemplateSaveFailedMessage));
        return false;
    }
    m_docs.refresh();
    return true;
}

} // namespace sw::mail
