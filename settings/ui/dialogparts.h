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
// A word-wrapped plain-text label.
QLabel *wrappedLabel(const QString &text, QWidget *parent);
// A line edit that refuses letters as they are typed: digits, one decimal separator of
// the system format and a leading minus. Text put in by the program is not checked;
// the dialog's storing rules decide what it means.
QLineEdit *numberEdit(QWidget *parent, const char *objectName);
// A line edit that shows its text masked (passwords and keys of outside services).
QLineEdit *secretEdit(QWidget *parent, const char *objectName);
// A line edit with its object name.
QLineEdit *textEdit(QWidget *parent, const char *objectName);
// Centres `dialog` on the screen of `parent`, or on its own screen without a parent.
void centreOnScreen(QDialog &dialog, QWidget *parent);

} // namespace sw::settings
