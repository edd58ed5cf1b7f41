#pragma once

#include <QString>

namespace sw {

// The one seam through which logic shows a message, asks a question, picks a file or
// opens help. Windows and cores receive it through their constructors; the program
// passes the widget implementation, tests pass a recording one that answers from a
// script and keeps what was shown.
class Prompts
{
public:
    virtual ~Prompts() = default;

    // A plain message box with one OK button (notices and rejections).
    virtual void notice(const QString &text) = 0;
    // A confirmation with Yes and No; returns true for Yes.
    virtual bool question(const QString &text) = 0;
    // A confirmation with Yes, No and Help; Help opens `helpTopic` and the question
    // stays until Yes or No. Seams without a Help button ask the plain question.
    virtual bool questionWithHelp(const QString &text, int helpTopic) { return question(text); }
    // A question with Yes and No under the warning icon (Yes is the default, Escape
    // answers No); returns true for Yes. Seams without the icon ask the plain question.
    virtual bool warningQuestion(const QString &text) { return question(text); }
    // A message box with the warning icon and one OK button.
    virtual void warning(const QString &text) = 0;
    // The application's standard error box: an error's text with one OK button.
    virtual void error(const QString &text) = 0;

    // File dialogs; an empty result means the user cancelled.
    virtual QString openFileName(const QString &caption, const QString &filter) = 0;
    virtual QString saveFileName(const QString &caption, const QString &filter) = 0;

    // Opens the help at a topic number; 0 opens the contents and index.
    virtual void showHelp(int topic) = 0;
    // Closes the help window when one is open (the program is ending).
    virtual void closeHelp() {}
};

} // namespace sw
