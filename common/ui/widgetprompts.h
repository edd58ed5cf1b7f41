#pragma once

#include "common/prompts.h"

#include <QPointer>

class QWidget;

namespace sw {

class HelpViewer;

// The Prompts seam shown to the merchant: message boxes captioned with the
// application's display name, the platform file dialogs and one help window that is
// reused for every topic. Boxes and dialogs are modal to the parent widget.
class WidgetPrompts : public Prompts
{
public:
    // `parent` is not owned; when it is set it also owns the help window.
    explicit WidgetPrompts(QWidget *parent = nullptr);
    ~WidgetPrompts() override;

    void setParentWidget(QWidget *parent) { m_parent = parent; }
    // Closes the help window if it is open (the main window does this when it closes).
    void closeHelp() override;

    void notice(const QString &text) override;
    bool question(const QString &text) override;
    bool questionWithHelp(const QString &text, int helpTopic) override;
    bool warningQuestion(const QString &text) override;
    void warning(const QString &text) override;
    void error(const QString &text) override;
    QString openFileName(const QString &caption, const QString &filter) override;
    QString saveFileName(const QString &caption, const QString &filter) override;
    void showHelp(int topic) override;

private:
    QPointer<QWidget> m_parent;
    QPointer<HelpViewer> m_help;
};

} // namespace sw
