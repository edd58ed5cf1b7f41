/*
 * Shows the data module's customer list in a read-only grid, under a tool bar that searches it,
 * opens the current customer's profile or starts the mailing list builder. Searches go through
 * run(), which executes the command at once, reports a DatasetError and then sets the Profile and
 * Build List buttons again. CustomersSearch works on MainCustomersView while the grid's model is
 * attached to MainCustomersViewSource; no rows are copied between them here. The constructor
 * depends on its order: tool bar, grid, button registration, first load.
 */
#include "customers/ui/tmaincustomersview.h"

#include "common/prompts.h"
#include "customers/customerssearch.h"
#include "customers/ui/passworddelegate.h"
#include "customers/ui/tcustomersform.h"
#include "customers/ui/tmailinglistbuilder.h"
#include "shell/windowhost.h"
#include "store/datamodule/maindata.h"
#include "store/dataset/dataset.h"
#include "store/dataset/ui/datasetmodel.h"
#include "store/dataset/ui/dbgrid.h"
#include "store/schema/columns.h"

#include <QCloseEvent>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMap>
#include <QMdiSubWindow>
#include <QMenu>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

namespace sw::customers {

namespace {

QToolButton *toolButton(const QString &caption, const QString &name, QWidget *parent)
{
    auto *b = new QToolButton(parent);
    b->setText(caption);
    b->setObjectName(name);
    b->setToolButtonStyle(Qt::ToolButtonTextOnly);
    return b;
}

// The object name of a search entry's menu action: its group and field ("BillingCITY").
QString actionName(const SearchEntry &e)
{
    return QLatin1String(e.group) + QLatin1String(e.field);
}

} // namespace

TMainCustomersView::TMainCustomersView(WindowHost &host, QWidget *parent)
    : QWidget(parent)
    , m_host(host)
    , m_prompts(host.prompts())
    , m_search(std::make_unique<CustomersSearch>(*host.dataModule().MainCustomersView))
{
    setObjectName(QStringLiteral("MainCustomersView"));
    setWindowTitle(QStringLiteral("Customers View"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    buildToolBar(layout);

    m_model = new store::DatasetModel(this);
    m_model->setDataSource(host.dataModule().MainCustomersViewSource);
    m_model->setReadOnly(true);
    using namespace sw::schema;
    // The column numbers used below are positions in this list: 0 is the ID and 1 the password.
    // Inserting or moving a column means changing the delegate and width calls too, or the bullets
    // would cover the wrong column.
    m_model->setColumns({{kCustId, QStringLiteral("ID")},
                         {kPass, QStringLiteral("Password")},
                         {kEmail, QStringLiteral("E-mail")},
                         {kCompany, QStringLiteral("Company")},
                         {kName, QStringLiteral("Name")},
                         {kStreet, QStringLiteral("Street")},
                         {kCity, QStringLiteral("City")},
                         {kState, QStringLiteral("State")},
                         {kZip, QStringLiteral("ZIP")},
                         {kCountry, QStringLiteral("Country")},
                         {kPhone, QStringLiteral("Phone")}});
    m_grid = new store::DbGrid(m_prompts, this);
    m_grid->setObjectName(QStringLiteral("CustomersGrid"));
    m_grid->setDatasetModel(m_model);
    // A view does not take ownership of its delegates, so the grid is made the parent to have this
    // one deleted with it.
    m_grid->setItemDelegateForColumn(1, new PasswordDelegate(m_grid));
    m_grid->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    m_grid->setColumnWidth(0, 70);
    m_grid->setColumnWidth(1, 90);
    m_grid->setColumnWidth(2, 200);
    m_grid->setColumnWidth(3, 150);
    m_grid->setColumnWidth(4, 150);
    m_grid->setColumnWidth(5, 170);
    layout->addWidget(m_grid, 1);
    // A double click gets here even while the Profile button is disabled; ProfileBtnClick() makes
    // its own check for that reason.
    connect(m_grid, &QAbstractItemView::doubleClicked, this, [this] { ProfileBtnClick(); });

    // Both steps need the finished tool bar: the registered callbacks and the evaluateCommands()
    // at the end of run() use m_profile and m_buildList without a null test.
    registerButtons();
    run([this] { m_search->showAll(); });
}

// Defined here, where CustomersSearch is a complete type, because the unique_ptr has to delete it;
// the header only declares that class.
TMainCustomersView::~TMainCustomersView() = default;

void TMainCustomersView::buildToolBar(QVBoxLayout *layout)
{
    auto *bar = new QToolBar(QStringLiteral("Customers View"), this);
    bar->setObjectName(QStringLiteral("CustomersViewCommands"));

    auto *close = toolButton(QStringLiteral("Cl&ose"), QStringLiteral("CloseBtn"), bar);
    connect(close, &QToolButton::clicked, this, &TMainCustomersView::CloseBtnClick);
    bar->addWidget(close);
    bar->addSeparator();

    m_searchEdit = new QLineEdit(bar);
    m_searchEdit->setObjectName(QStringLiteral("SearchEdit"));
    m_searchEdit->setPlaceholderText(QStringLiteral("Text to find"));
    m_searchEdit->setClearButtonEnabled(true);
    m_searchEdit->setMinimumWidth(200);
    m_searchEdit->setMaximumWidth(280);
    bar->addWidget(m_searchEdit);

    m_find = toolButton(QStringLiteral("&Find"), QStringLiteral("FindBtn"), bar);
    m_find->setMenu(buildFindMenu());
    // A click opens the menu directly, so the button needs no click handler of its own.
    m_find->setPopupMode(QToolButton::InstantPopup);
    // textChanged fires only on a change, so the state for the initially empty field has to be set
    // by hand.
    m_find->setEnabled(false);
    connect(m_searchEdit, &QLineEdit::textChanged, this, [this](const QString &text) { m_find->setEnabled(!text.isEmpty()); });
    // Return offers the same menu as a click on Find, since the text alone does not say which
    // field to search; with an empty field it does nothing.
    connect(m_searchEdit, &QLineEdit::returnPressed, this, [this] {
        if (m_find->isEnabled())
            m_find->showMenu();
    });
    bar->addWidget(m_find);

    auto *remove = toolButton(QStringLiteral("&Remove Query"), QStringLiteral("RemoveQueryBtn"), bar);
    connect(remove, &QToolButton::clicked, this, &TMainCustomersView::RemoveQueryClick);
    bar->addWidget(remove);

    m_profile = toolButton(QStringLiteral("&Profile"), QStringLiteral("ProfileBtn"), bar);
    connect(m_profile, &QToolButton::clicked, this, &TMainCustomersView::ProfileBtnClick);
    bar->addWidget(m_profile);

    m_buildList = toolButton(QStringLiteral("&Build List"), QStringLiteral("BuildListBtn"), bar);
    connect(m_buildList, &QToolButton::clicked, this, &TMainCustomersView::BuildListBtnClick);
    bar->addWidget(m_buildList);

    auto *help = toolButton(QStringLiteral("&Help"), QStringLiteral("HelpBtn"), bar);
    connect(help, &QToolButton::clicked, this, [this] { m_prompts.showHelp(kCustomersViewTopic); });
    bar->addWidget(help);

    layout->addWidget(bar);
}

QMenu *TMainCustomersView::buildFindMenu()
{
    auto *menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("FindMenu"));
    connect(menu, &QMenu::aboutToShow, this, &TMainCustomersView::FindMenuPopup);
    m_customerNumber = menu->addAction(QStringLiteral("Customer &Number"));
    m_customerNumber->setObjectName(QStringLiteral("CustomerNumber"));
    connect(m_customerNumber, &QAction::triggered, this, &TMainCustomersView::CustomerNumberClick);
    // Holds each submenu by its group name. The first entry of a group creates the submenu and
    // later ones join it, even if other entries lie between; entries with an empty group go
    // straight into the main menu. A group "Billing" gives one submenu with the object name
    // "BillingMenu".
    QMap<QString, QMenu *> groups;
    for (const SearchEntry &e : searchEntries()) {
        QMenu *target = menu;
        const QString group = QLatin1String(e.group);
        if (!group.isEmpty()) {
            if (!groups.contains(group)) {
                groups[group] = menu->addMenu(group);
                groups[group]->setObjectName(group + QStringLiteral("Menu"));
            }
            target = groups[group];
        }
        QAction *a = target->addAction(QLatin1String(e.caption));
        a->setObjectName(actionName(e));
        // The field name is copied into the handler, because `e` is gone by the time the action is
        // triggered.
        const QString field = QLatin1String(e.field);
        connect(a, &QAction::triggered, this, [this, field] { searchFieldClick(field); });
    }
    return menu;
}

void TMainCustomersView::registerButtons()
{
    store::ViewButtons &buttons = m_host.dataModule().customersViewButtons();
    buttons.add(QLatin1String(store::kProfileButton), this, [this](bool on) { m_profile->setEnabled(on); });
    buttons.add(QLatin1String(store::kBuildListButton), this, [this](bool on) { m_buildList->setEnabled(on); });
}

void TMainCustomersView::evaluateCommands()
{
    // The data module switches the buttons while this view is the active child; this
    // covers the moments before it becomes active.
    m_profile->setEnabled(m_search->canShowProfile());
    m_buildList->setEnabled(m_search->canBuildList());
}

// Runs the command before returning, so callers may capture their arguments by reference. The
// buttons are evaluated after a DatasetError as well, since a failed command may have left the
// list in another state; an exception of another type passes through to the caller.
void TMainCustomersView::run(const std::function<void()> &command)
{
    try {
        command();
    } catch (const store::DatasetError &e) {
        m_prompts.error(QString::fromUtf8(e.what()));
    }
    evaluateCommands();
}

void TMainCustomersView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    evaluateCommands();
}

void TMainCustomersView::closeEvent(QCloseEvent *event)
{
    // Done in the close event so that it happens however the window is closed. The confirmation
    // belongs to CloseBtnClick() alone.
    m_search->close();
    QWidget::closeEvent(event);
}

void TMainCustomersView::CloseBtnClick()
{
    if (m_prompts.question(QString::fromLatin1(kCloseCustomersViewQuestion)))
    {
        // Inside the MDI area the parent is the frame around this view, and closing the frame
        // takes the view with it. Without such a parent the view closes itself.
        if (auto *sub = qobject_cast<QMdiSubWindow *>(parentWidget()))
            sub->close();
        else
            close();
    }
}

void TMainCustomersView::FindMenuPopup()
{
    // Decided each time the menu opens, because the text may have changed since; the field
    // searches stay enabled for any text.
    m_customerNumber->setEnabled(isCustomerNumber(m_searchEdit->text()));
}

void TMainCustomersView::CustomerNumberClick()
{
    // The menu has already checked this, but the handler is public and can be called without it.
    if (!isCustomerNumber(m_searchEdit->text()))
        return;
    run([this] { m_search->searchCustomerNumber(m_searchEdit->text()); });
}

void TMainCustomersView::searchFieldClick(const QString &field)
{
    if (m_searchEdit->text().isEmpty())
        return;
    run([this, &field] { m_search->searchField(field, m_searchEdit->text()); });
}

void TMainCustomersView::RemoveQueryClick()
{
    // The same load as in the constructor, so every search condition goes at once. The text in the
    // search field is kept.
    run([this] { m_search->showAll(); });
}

void TMainCustomersView::ProfileBtnClick()
{
    if (!m_search->canShowProfile())
        return;
    // Read before the dialog opens, so the form is bound to this customer and not to whichever row
    // is current later.
    const qint64 id = m_search->currentCustomerId();
    // The form is constructed inside the try block, so a DatasetError while its tables are opened
    // is reported in the same way as one raised while it is shown.
    try {
        TCustomersForm form(m_host, id, m_host.mainWindow());
        form.exec();
    } catch (const store::DatasetError &e) {
        m_prompts.error(QString::fromUtf8(e.what()));
    }
}

void TMainCustomersView::BuildListBtnClick()
{
    if (!m_search->canBuildList())
        return;
    TMailingListBuilder builder(m_host, m_host.mainWindow());
    builder.exec();
    // The builder was given this view's own list to work through, so the buttons are checked
    // against its state afterwards.
    evaluateCommands();
}

} // namespace sw::customers
