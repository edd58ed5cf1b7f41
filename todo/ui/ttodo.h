#pragma once

#include <QDialog>

class QAction;
class QPlainTextEdit;
class QToolBar;

namespace sw {
class Prompts;
namespace store {
class DatasetModel;
class DbGrid;
}
}

namespace sw::todo {

class ToDoList;

// The To Do List window: the entries highest priority first in a read-only grid, the
// full description of the current one below it, and the "To Do" tool bar. Made once at
// start; each showList() shows it modally and closing only hides it. `prompts` must
// outlive the window.
class TTODO : public QDialog
{
    Q_OBJECT
public:
    explicit TTODO(Prompts &prompts, QWidget *parent = nullptr);
    ~TTODO() override;

    // Opens the list on todo.DB of `dataFolder` and shows the window modally. Engine
    // errors are shown through the prompts.
    void showList(const QString &dataFolder);
    // Opens the list without showing the window (what showList does before exec).
    void openList(const QString &dataFolder);

    ToDoList &list() { return *m_list; }

    void DeleteClick();
    void CloseClick();
    void NewEntryClick();
    void EditEntryClick();
    void HelpClick();

private:
    void updateButtons();
    // Opens the entry dialog on the entry just put into insert or edit.
    void runEntryDialog();

    Prompts &m_prompts;
    ToDoList *m_list;
    store::DatasetModel *m_model;
    store::DbGrid *m_grid;
    QPlainTextEdit *m_description;
    QToolBar *m_toolBar;
    QAction *m_delete;
    QAction *m_close;
    QAction *m_newEntry;
    QAction *m_editEntry;
    QAction *m_help;
};

} // namespace sw::todo
