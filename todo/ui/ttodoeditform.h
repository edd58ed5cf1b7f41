#pragma once

#include <QDialog>

class QPlainTextEdit;
class QPushButton;
class QSpinBox;

namespace sw {
class Prompts;
}

namespace sw::todo {

class ToDoList;

// The To Do Entry dialog on the entry the list has just put into insert or edit. OK
// and the title bar store the priority and the time and post; a refusal keeps the
// dialog open, as does an engine error (shown through `prompts`). Cancel throws the
// change away. The description is one paragraph: Enter adds nothing. `prompts` and
// `list` must outlive the dialog.
class TToDoEditForm : public QDialog
{
    Q_OBJECT
public:
    TToDoEditForm(Prompts &prompts, ToDoList &list, QWidget *parent = nullptr);

    void OKClick();
    void CancelClick();
    void reject() override;

protected:
    void closeEvent(QCloseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // Stores and posts; false when the entry was refused (the dialog stays).
    bool save();
    void descriptionEdited();

    Prompts &m_prompts;
    ToDoList &m_list;
    QPlainTextEdit *m_description;
    QSpinBox *m_priority;
    bool m_done = false;
};

} // namespace sw::todo
