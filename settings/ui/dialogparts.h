#pragma once

#include <QString>

#include <initializer_list>

class QDialog;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QPushButton;
class QWidget;

namespace sw::settings {

// A push button with its object name (for findChild) and caption.
QPushButton *makeButton(QWidget *parent, const char *objectName, const QString &caption);
// The dialog's buttons in one row at its right edge.
QHBoxLayout *buttonRow(std::initializer_list<QPushButton *> buttons);
// "&OK" (the default button), "&Cancel" (rejects the dialog) and "&Help", named OKBtn,
// CancelBtn and HelpBtn, in one row at the dialog's right edge.
struct DialogButtons
{
    QPushButton *ok;
    QPushButton *help;
    QHBoxLayout *row;
};
DialogButtons okCancelHelp(QDialog &dialog);
// "&Done" and "&Help", named DoneBtn and HelpBtn, in one row at the dialog's right edge.
DialogButtons doneHelp(QDialog &dialog, const QString &doneCaption = QStringLiteral("&Done"));
// A word-wrapped plain-text label.
QLabel *wrappedLabel(const QString &text, QWidget *parent);
// A line edit with its object name.
QLineEdit *textEdit(QWidget *parent, const char *objectName);
// Centres `dialog` on the screen of `parent`, or on its own screen without a parent.
void centreOnScreen(QDialog &dialog, QWidget *parent);

} // namespace sw::settings
