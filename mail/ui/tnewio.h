#pragma once

#include "mail/exampleletters.h"
#include "mail/templates.h"

#include <QDialog>
#include <QSyntaxHighlighter>

class QLabel;
class QLineEdit;
class QMenu;
class QPlainTextEdit;
class QPushButton;
class QTimer;
class QToolButton;

namespace sw {
class Prompts;
struct Settings;
}
namespace sw::store {
class Table;
}

namespace sw::mail {

// Colours a template body: "%ts_" tags and older spellings on yellow, "<!...!>" runs
// red on yellow (see highlightRuns).
class TemplateHighlighter : public QSyntaxHighlighter
{
    Q_OBJECT
public:
    explicit TemplateHighlighter(QTextDocument *document);

protected:
    void highlightBlock(const QString &text) override;
};

// The template dialog: "New Tessiva Template" or "Modify Tessiva Template". Stores
// into the data module's DocsTable through TemplateDialogCore; stays open with what was
// typed when the save fails. Modal; the caller frees it.
class Tnewio : public QDialog
{
    Q_OBJECT
public:
    Tnewio(TemplateDialogCore::Mode mode, Prompts &prompts, const Settings &settings, store::Table &docs,
           const QString &folder, QWidget *parent = nullptr);

    QLineEdit *SubjectText;
    QLineEdit *FromText;
    QPlainTextEdit *MainMemoEdit;
    QPushButton *OkButton;
    QPushButton *CancelButton;
    QToolButton *CopyButton;
    QToolButton *CutButton;
    QToolButton *PasteButton;
    QToolButton *TagsButton;
    QToolButton *ExampleButton;
    QLabel *ExampleLabel;

    void OkButtonClick();
    // Fills Subject, From and the body from an example letter.
    void loadExample(ExampleLetter example);
    // The tag's text replaces the body's selection, or goes in at the caret.
    void insertTag(const QString &tag);
    // Whether the example label is still blinking.
    bool isBlinking() const;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QMenu *buildTagMenu();
    QMenu *buildExampleMenu();
    void fieldsChanged();
    void stopBlinking();

    Prompts &m_prompts;
    const Settings &m_settings;
    TemplateDialogCore m_core;
    QTimer *m_blink;
    bool m_blinkOn = false;
};

} // namespace sw::mail
