/*
 * Turns each prompt into a modal message box, a file dialog or a page in the help window. All the
 * boxes go through showBox, which normalizes line breaks and forces plain text, so the public
 * methods differ only in icon and buttons. The help window is created on first use and then kept.
 * Both pointers are QPointers and become null when their widget is destroyed elsewhere, which the
 * code relies on when it tests them.
 */
#include "common/ui/widgetprompts.h"

#include "common/ui/helpviewer.h"

#include <QFileDialog>
#include <QGuiApplication>
#include <QMessageBox>

namespace sw {

namespace {

// Message texts of the system use carriage returns for line breaks.
QString plainLines(QString text)
{
    // Pairs go first: replacing single carriage returns first would turn one CRLF into two line
    // breaks.
    text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return text;
}

QMessageBox::StandardButton showBox(QWidget *parent, QMessageBox::Icon icon, const QString &text,
                                    QMessageBox::StandardButtons buttons,
                                    QMessageBox::StandardButton defaultButton)
{
    QMessageBox box(icon, QGuiApplication::applicationDisplayName(), plainLines(text), buttons, parent);
    // Texts carry placeholders such as <COMPANY_NAME> that must not be read as markup.
    box.setTextFormat(Qt::PlainText);
    // The default button is the one that Enter presses.
    box.setDefaultButton(defaultButton);
    return static_cast<QMessageBox::StandardButton>(box.exec());
}

} // namespace

WidgetPrompts::WidgetPrompts(QWidget *parent)
    : m_parent(parent)
{
}

WidgetPrompts::~WidgetPrompts()
{
    // A help window with a parent is deleted by that parent; one created without a parent has no
    // other owner.
    if (m_help && !m_help->parent())
        delete m_help;
}

void WidgetPrompts::closeHelp()
{
    // Closing only hides the window, so the next showHelp shows the same one again.
    if (m_help)
        m_help->close();
}

void WidgetPrompts::notice(const QString &text)
{
    showBox(m_parent, QMessageBox::NoIcon, text, QMessageBox::Ok, QMessageBox::Ok);
}

bool WidgetPrompts::question(const QString &text)
{
    // Escape or closing the box counts as No, because No is the only button with a rejecting role.
    return showBox(m_parent, QMessageBox::Question, text, QMessageBox::Yes | QMessageBox::No,
                   QMessageBox::Yes)
        == QMessageBox::Yes;
}

bool WidgetPrompts::questionWithHelp(const QString &text, int helpTopic)
{
    // A Help button closes a QMessageBox; the question is asked again after the help
    // opens, so only Yes or No ends it.
    for (;;) {
        const auto answer = showBox(m_parent, QMessageBox::Question, text,
                                    QMessageBox::Yes | QMessageBox::No | QMessageBox::Help,
                                    QMessageBox::Yes);
        if (answer != QMessageBox::Help)
            return answer == QMessageBox::Yes;
        showHelp(helpTopic);
    }
}

bool WidgetPrompts::warningQuestion(const QString &text)
{
    return showBox(m_parent, QMessageBox::Warning, text, QMessageBox::Yes | QMessageBox::No, QMessageBox::Yes)
        == QMessageBox::Yes;
}

void WidgetPrompts::warning(const QString &text)
{
    showBox(m_parent, QMessageBox::Warning, text, QMessageBox::Ok, QMessageBox::Ok);
}

void WidgetPrompts::error(const QString &text)
{
    showBox(m_parent, QMessageBox::Critical, text, QMessageBox::Ok, QMessageBox::Ok);
}

QString WidgetPrompts::openFileName(const QString &caption, const QString &filter)
{
    // The result is an empty string when the user cancels.
    return QFileDialog::getOpenFileName(m_parent, caption, QString(), filter);
}

QString WidgetPrompts::saveFileName(const QString &caption, const QString &filter)
{
    return QFileDialog::getSaveFileName(m_parent, caption, QString(), filter);
}

void WidgetPrompts::showHelp(int topic)
{
    // The parent set at this moment owns the window for good; a later setParentWidget does not
    // move it.
    if (!m_help)
        m_help = new HelpViewer(m_parent);
    m_help->showTopic(topic);
    // The window may be hidden, or open behind others, so it is shown, raised and activated each
    // time.
    m_help->show();
    m_help->raise();
    m_help->activateWindow();
}

} // namespace sw
