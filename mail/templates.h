#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

#include <optional>

namespace sw {
class Prompts;
}
namespace sw::store {
class Table;
}

namespace sw::mail {

// The template table and its fields.
inline constexpr char kTemplatesTable[] = "form_letters.DB";
inline constexpr char kDocNameField[] = "DOCNAME";
inline constexpr char kDocBodyField[] = "DOCBODY";
inline constexpr char kDocFromField[] = "FROM";

// Shown by every caller whose template lookup failed.
inline constexpr char kInvalidTemplateMessage[] =
    "Could not create form letter because the form letter name was invalid.";

// One stored template: its subject (the key, and the subject of every letter made from
// it), its body with placeholders and its sender line.
struct Template
{
    QString subject;
    QString body;
    QString from;
};

// The template whose subject is exactly `subject` (letter case included) in the
// folder's form_letters.DB; nullopt when there is none (the caller then shows
// kInvalidTemplateMessage and creates no letter). Reads through its own query: no
// dataset of the data module moves, is filtered or changes. Raises store::DatasetError
// when the table cannot be read.
std::optional<Template> findTemplate(const QString &folder, const QString &subject);

// The entries of a template picker: one empty entry (no template), then every subject
// in table order; an empty list when there is no template at all.
QStringList templatePicker(const QString &folder);

// The Tessiva Templates window without its widgets, over the data module's DocsTable.
class TemplatesCore
{
public:
    TemplatesCore(store::Table &docs, Prompts &prompts);

    // "Modify / View" and "Delete": only on a template with a body.
    bool canModify() const;
    // Asks "Delete record?" and deletes the current template on Yes. True when deleted.
    bool deleteCurrent();
    // Before the window closes: a pending edit or insert is posted (false when refused).
    bool settleBeforeClose();

private:
    store::Table &m_docs;
    Prompts &m_prompts;
};

inline constexpr char kDeleteRecordQuestion[] = "Delete record?";
// Two line breaks ("\n\n", how Qt message boxes break lines) part the paragraphs.
inline constexpr char kTemplateSaveFailedMessage[] =
    "Shopwarden failed to add the Tessiva Template to the Tessiva database.\n\n"
    " The most likely reason is that you have an Tessiva Template with the same subject in the database. Each "
    "Tessiva Template must have a unique subject.";

// The template dialog without its widgets: the three fields, when OK is usable, and
// storing them as a new template or into the current one.
class TemplateDialogCore
{
public:
    enum class Mode { New, Modify };
    // `docs` is the data module's DocsTable, open, standing on the template to modify.
    // `folder` is the data folder (for the code-page check).
    TemplateDialogCore(Mode mode, store::Table &docs, Prompts &prompts, const QString &folder);

    Mode mode() const { return m_mode; }
    QString caption() const;

    QString subject;
    QString from;
    QString body;

    // Fills the fields from the current template (modify mode).
    void loadCurrent();
    // "&OK" is usable only while subject, from and body are all non-empty.
    bool okEnabled() const;
    // Stores the fields: a new row in new mode, the current one in modify mode; posts and
    // refreshes. On any failure nothing is stored, the pending row is cancelled, the
    // reason is shown and false returned (the dialog stays open with what was typed): a
    // character the table cannot hold gets its own message, a duplicate subject or a
    // refusal the save-failed message.
    bool save();

private:
    Mode m_mode;
    store::Table &m_docs;
    Prompts &m_prompts;
    QString m_folder;
};

} // namespace sw::mail
