#include "todo/ui/ttodo.h"

#include "common/prompts.h"
#include "store/dataset/dataset.h"
#include "store/dataset/ui/datasetmodel.h"
#include "store/dataset/ui/dbgrid.h"
#include "store/dataset/ui/fieldbinding.h"
#include "todo/todolist.h"
#include "todo/ui/ttodoeditform.h"

#include <QAction>
#include <QHeaderView>
#include <QPlainTextEdit>
#include <QToolBar>
#include <QVBoxLayout>

namespace sw::todo {

namespace {

constexpr int kHelpTopic = 30;

QAction *toolAction(QToolBar *bar, const char *objectName, const char *caption)
{
    QAction *action = bar->addAction(QString::fromLatin1(caption));
    // The object name is how findChild() reaches an action, so changing one breaks callers that
    // look it up.
    action->setObjectName(QString::fromLatin1(objectName));
    return action;
}

} // namespace

TTODO::TTODO(Prompts &prompts, QWidget *parent)
    : QDialog(parent)
    , m_prompts(prompts)
    , m_list(new ToDoList(prompts, this))
{
    setObjectName(QStringLiteral("TODO"));
    setWindowTitle(QStringLiteral("To Do List"));

    m_toolBar = new QToolBar(QStringLiteral("To Do"), this);
    m_toolBar->setObjectName(QStringLiteral("ToDoToolBar"));
    m_toolBar->setToolButtonStyle(Qt::ToolButtonTextOnly);
    m_delete = toolAction(m_toolBar, "DeleteBtn", "Delete");
    m_close = toolAction(m_toolBar, "CloseBtn", "Close");
    m_toolBar->addSeparator();
    m_newEntry = toolAction(m_toolBar, "NewEntryBtn", "New Entry");
    m_editEntry = toolAction(m_toolBar, "EditEntryBtn", "Edit / View Entry");
    m_toolBar->addSeparator();
    m_help = toolAction(m_toolBar, "HelpBtn", "Help");
    connect(m_delete, &QAction::triggered, this, &TTODO::DeleteClick);
    connect(m_close, &QAction::triggered, this, &TTODO::CloseClick);
    connect(m_newEntry, &QAction::triggered, this, &TTODO::NewEntryClick);
    connect(m_editEntry, &QAction::triggered, this, &TTODO::EditEntryClick);
    connect(m_help, &QAction::triggered, this, &TTODO::HelpClick);

    m_model = new store::DatasetModel(this);
    store::DatasetColumn priority(QStringLiteral("PRIORITY"), QStringLiteral("Priority"));
    priority.alignment = Qt::AlignCenter;
    m_model->setColumns({priority, {QStringLiteral("IDATE"), QStringLiteral("Last Modified")},
                         {QStringLiteral("DESCRIPTION"), QStringLiteral("Description")}});
    m_model->setReadOnly(true);
    m_model->setDataSource(m_list->source());

    m_grid = new store::DbGrid(prompts, this);
    m_grid->setObjectName(QStringLiteral("ToDoGrid"));
    m_grid->setDatasetModel(m_model);
    m_grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_grid->verticalHeader()->hide();
    m_grid->horizontalHeader()->setStretchLastSection(true);
    m_grid->setColumnWidth(0, 60);
    m_grid->setColumnWidth(1, 150);
    connect(m_grid, &QAbstractItemView::doubleClicked, this, [this] {
        // A double click does not pass through the action, so its enabled state is checked here by
        // hand.
        if (m_editEntry->isEnabled())
            EditEntryClick();
    });

    m_description = new QPlainTextEdit(this);
    m_description->setObjectName(QStringLiteral("DescriptionMemo"));
    m_description->setReadOnly(true);
    m_description->setMaximumHeight(90);
    auto *binding = new store::FieldBinding(m_description, m_list->source(), QStringLiteral("DESCRIPTION"));
    binding->setReadOnly(true);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(m_toolBar);
    layout->addWidget(m_grid, 1);
    layout->addWidget(m_description);

    connect(m_list, &ToDoList::entriesChanged, this, &TTODO::updateButtons);
    // The list has signalled nothing yet, so the actions get their first state by hand: disabled,
    // as no table is open.
    updateButtons();
    resize(560, 380);
}

TTODO::~TTODO() = default;

void TTODO::openList(const QString &dataFolder)
{
    m_list->open(dataFolder);
    // Sets the widths again at each opening, undoing any the user dragged.
    m_grid->setColumnWidth(0, 60);
    m_grid->setColumnWidth(1, 150);
    updateButtons();
}

void TTODO::showList(const QString &dataFolder)
{
    try {
        // After a failed open the window is not shown. openList() itself lets the error through to
        // its caller.
        openList(dataFolder);
    } catch (const store::DatasetError &error) {
        m_prompts.error(QString::fromUtf8(error.what()));
        return;
    }
    exec();
}

void TTODO::updateButtons()
{
    const bool any = m_list->hasEntries();
    m_delete->setEnabled(any);
    m_editEntry->setEnabled(any);
}

void TTODO::DeleteClick()
{
    try {
        m_list->deleteCurrent();
    } catch (const store::DatasetError &error) {
        m_prompts.error(QString::fromUtf8(error.what()));
    }
    // Reached after an error as well, so the buttons match whatever the list now holds.
    updateButtons();
}

void TTODO::CloseClick()
{
    // Closing hides the window and ends its exec(). The table stays open, so the next showList()
    // on the same folder finds it ready.
    close();
}

void TTODO::NewEntryClick()
{
    try {
        m_list->newEntry();
    } catch (const store::DatasetError &error) {
        m_prompts.error(QString::fromUtf8(error.what()));
        // Without a running insert the dialog would have nothing to save, and saveEntry() would
        // report success without storing anything.
        return;
    }
    runEntryDialog();
}

void TTODO::EditEntryClick()
{
    // editCurrent() makes no check of its own, so an empty list is turned away here.
    if (!m_list->hasEntries())
        return;
    try {
        m_list->editCurrent();
    } catch (const store::DatasetError &error) {
        m_prompts.error(QString::fromUtf8(error.what()));
        return;
    }
    runEntryDialog();
}

void TTODO::runEntryDialog()
{
    TToDoEditForm dialog(m_prompts, *m_list, this);
    dialog.exec();
    updateButtons();
}

void TTODO::HelpClick()
{
    m_prompts.showHelp(kHelpTopic);
}

} // namespace sw::todo
