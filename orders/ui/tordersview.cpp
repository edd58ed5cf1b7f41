/*
 * Builds the orders window and hands its events to OrdersCore, which carries out the commands. The
 * tool bar, menus and grid all work on the current record of one shared order table, and the core
 * calls back through OrdersHost for the wait cursor, the beep and the main commands. Marking,
 * deleting, filtering, searching and sorting go through run(), which cancels an edit that a
 * failure leaves open; wizards and notes open as modal dialogs or through the functions in
 * OrdersViewServices. The widgets must exist before registerButtons() and restoreWidths() use
 * them. Turning to the second tab loads the current order's page, which is also what gets printed.
 */
#include "orders/ui/tordersview.h"

#include "common/prompts.h"
#include "orders/ordertexts.h"
#include "orders/ui/dialogparts.h"
#include "orders/ui/tccform.h"
#include "orders/ui/tchangeprice.h"
#include "orders/ui/tinvoicenotesform.h"
#include "orders/ui/tphonepayment.h"
#include "orders/ui/treceivepay_form.h"
#include "orders/ui/tshippingnotes.h"
#include "orders/ui/tstatuspending.h"
#include "orders/ui/tvoidorderwiz.h"
#include "orders/vocabularytext.h"
#include "shell/maincommands.h"
#include "shell/windowhost.h"
#include "store/datamodule/maindata.h"
#include "store/dataset/dataset.h"
#include "store/dataset/ui/datasetmodel.h"
#include "store/dataset/ui/dbgrid.h"
#include "store/dataset/ui/dbnavigator.h"

#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QFile>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMdiSubWindow>
#include <QMenu>
#include <QPrintDialog>
#include <QPrinter>
#include <QPrinterInfo>
#include <QSettings>
#include <QShortcut>
#include <QTabWidget>
#include <QTextBrowser>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

namespace sw::orders {

namespace {

namespace v = sw::vocabulary;

// Holds one list in which an entry's position is its column's position. Reordering the columns in
// buildTabs() therefore gives a stored width to a different field.
constexpr char kWidthsKey[] = "columnWidths";

// The grid's column widths are the merchant's own, kept per user between runs.
QSettings widthSettings()
{
    // A QSettings can be neither copied nor moved. Returning this temporary works because it is
    // built directly in the caller's expression, where it lives until that statement ends.
    return QSettings(QStringLiteral("Shopwarden"), QStringLiteral("Orders View"));
}
// The quoted command has to match the caption given to the PrintSelect action in buildTabs(), or
// the merchant is sent to an entry that does not exist.
constexpr char kNoPrinterMessage[] =
    "No default printer is set up. Use \"Select Printer -> Print\" to choose a printer or a PDF file.";
// Stands in for the page in loadPage() when the file is absent. It becomes the viewer's document,
// so printing then prints this sentence.
constexpr char kNoPageHtml[] = "<html><body><p>There is no invoice page for this order.</p></body></html>";

// Shows local files only: an invoice page may name images or style sheets on the web,
// which are never fetched.
class LocalPageBrowser : public QTextBrowser
{
public:
    using QTextBrowser::QTextBrowser;

    // The viewer asks here for the page itself as well as for its images and style sheets. An
    // empty QVariant means the resource is not available, and the page is shown without it.
    QVariant loadResource(int type, const QUrl &name) override
    {
        // A name without a scheme counts as relative and passes on to be resolved; a name with any
        // scheme other than file stops here.
        if (!name.isLocalFile() && !name.isRelative())
            return {};
        // Relative names are taken from the folder of the page being shown: "logo.gif" on
        // pages/100.html becomes pages/logo.gif.
        const QUrl resolved = name.isRelative() ? source().resolved(name) : name;
        // Tested after resolving, because a relative name takes its scheme from the page and says
        // nothing about its location before that.
        if (!resolved.isLocalFile() || !QFile::exists(resolved.toLocalFile()))
            return {};
        return QTextBrowser::loadResource(type, resolved);
    }
};

// The states of "Mark Order" and "Mark ALL of These Orders", in menu order, with their
// access keys.
const QList<QPair<std::string_view, QString>> &markEntries()
{
    // Built on the first call and shared by both Mark menus, so a state added here appears in
    // each. The pair with an empty state is not a command: the menu builders turn it into a
    // separator.
    static const QList<QPair<std::string_view, QString>> entries = {
        {v::kStateNew, QStringLiteral("&New")},
        {v::kStatePaymentReceived, QStringLiteral("&Payment Received")},
        {v::kStateShipped, QStringLiteral("&Shipped")},
        {v::kStatePartiallyShipped, QStringLiteral("P&artially Shipped")},
        {v::kStateComplete, QStringLiteral("&Complete")},
        {{}, {}},
        {v::kStateStatusPending, QStringLiteral("S&tatus Pending")},
        {v::kStateVoid, QStringLiteral("&Void")},
    };
    return entries;
}

// Makes a name for finding a widget or action from its text, keeping letters and digits only: the
// prefix "MarkAll" with "Paid - part 2" gives "MarkAllPaidpart2". Texts that differ only in spaces
// or punctuation would get the same name.
QString objectNameOf(const QString &prefix, const QString &caption)
{
    QString name = prefix;
    for (const QChar c : caption) {
        if (c.isLetterOrNumber())
            name.append(c);
    }
    return name;
}

// The menu is the context of the connection, so the slot is disconnected when the menu is deleted.
// The action belongs to the menu; the returned pointer is for further setup only.
QAction *addMenuAction(QMenu *menu, const QString &caption, const QString &objectName, const std::function<void()> &slot)
{
    QAction *action = menu->addAction(caption);
    action->setObjectName(objectName);
    QObject::connect(action, &QAction::triggered, menu, slot);
    return action;
}

// The parent owns the button, so callers keep the pointer only if they need to reach the button
// later.
QToolButton *toolButton(const QString &caption, const QString &objectName, QWidget *parent)
{
    auto *button = new QToolButton(parent);
    button->setText(caption);
    button->setObjectName(objectName);
    button->setToolButtonStyle(Qt::ToolButtonTextOnly);
    button->setAutoRaise(true);
    return button;
}

// The index the grid is ordered by when a column's header is clicked; empty when the
// column has no index to order by. The invoice column flips between newest and oldest.
QString indexForColumn(const QString &field, const QString &current)
{
    // The current index decides the flip: under INVDATE a click gives PrimaryIndex, and under
    // anything else, CUSTOMER included, it gives INVDATE. Coming from another column therefore
    // starts with the newest orders.
    if (field == QLatin1String(kInv))
        return current == QLatin1String("INVDATE") ? QStringLiteral("PrimaryIndex") : QStringLiteral("INVDATE");
    if (field == QLatin1String(kCustId))
        return QStringLiteral("CUSTOMER");
    if (field == QLatin1String(kIDate))
        return QStringLiteral("ORDERDATE");
    if (field == QLatin1String(kLastMarked))
        return QStringLiteral("MODS");
    return {};
}

} // namespace

// The core is created in the initializer list because the builders and the first run() already use
// it. It receives this object as its OrdersHost, so it must not outlive the window, which owning
// it through m_core ensures.
TOrdersView::TOrdersView(WindowHost &host, OrdersViewServices services, QWidget *parent)
    : QWidget(parent)
    , m_host(host)
    , m_prompts(host.prompts())
    , m_services(std::move(services))
    , m_core(std::make_unique<OrdersCore>(host.dataModule(), host.prompts(), static_cast<OrdersHost &>(*this), host.dataFolder(),
                                          host.programFolder()))
{
    setObjectName(QStringLiteral("OrdersView"));
    setWindowTitle(QStringLiteral("Orders View"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    buildToolBar(layout);
    buildTabs(layout);
    registerButtons();
    restoreWidths();
    // The index is chosen before the view opens, so the first rows already appear in the order
    // that m_sortIndex starts with. A failure here is reported by run() and the window still comes
    // up.
    run([this] {
        m_core->orders().setIndexName(QStringLiteral("INVDATE"));
        m_core->openView();
    });
    m_filterBox->setCurrentIndex(0);
}

// Override cursors form a stack for the whole application. Any this window pushed and did not take
// back would leave every window with the wait cursor, so the rest are popped here.
TOrdersView::~TOrdersView()
{
    while (m_waitDepth > 0)
        setWaitCursor(false);
}

void TOrdersView::buildToolBar(QVBoxLayout *layout)
{
    auto *bar = new QToolBar(QStringLiteral("Orders View  Commands"), this);
    bar->setObjectName(QStringLiteral("OrdersViewCommands"));

    auto *close = toolButton(QStringLiteral("Cl&ose"), QStringLiteral("CloseBtn"), bar);
    connect(close, &QToolButton::clicked, this, &TOrdersView::CloseBtnClick);
    bar->addWidget(close);

    m_navigator = new store::DbNavigator(m_prompts, bar);
    m_navigator->setObjectName(QStringLiteral("OrdersNavigator"));
    m_navigator->setDataSource(m_host.dataModule().ORDERSSOURCE);
    m_navigator->setVisibleButtons(store::DbNavigator::kMoveButtons | store::DbNavigator::Button::Refresh);
    bar->addWidget(m_navigator);

    // The signal used below, activated, fires for a choice made by the user and not for
    // setCurrentIndex(). That is why the constructor can preset the first entry without selecting
    // the view a second time.
    m_filterBox = new QComboBox(bar);
    m_filterBox->setObjectName(QStringLiteral("FilterBox"));
    m_filterBox->addItems(viewEntries());
    m_filterBox->setMaxVisibleItems(9);
    m_filterBox->setToolTip(QStringLiteral("The orders shown"));
    connect(m_filterBox, &QComboBox::activated, this, [this] { FilterBoxChange(); });
    bar->addWidget(m_filterBox);

    // This button and the three after it are kept in members because registerButtons() hands them
    // to the data module for enabling and disabling. Close and Help are not registered and stay
    // available.
    m_ccPopUp = toolButton(QStringLiteral("Credit Card Pop-&Up"), QStringLiteral("CCPopUpBtn"), bar);
    connect(m_ccPopUp, &QToolButton::clicked, this, &TOrdersView::CCPopUpBtnClick);
    bar->addWidget(m_ccPopUp);

    m_activities = toolButton(QStringLiteral("&Activities"), QStringLiteral("ActivitiesBtn"), bar);
    m_activities->setMenu(buildActivitiesMenu());
    m_activities->setPopupMode(QToolButton::InstantPopup);
    bar->addWidget(m_activities);

    m_notes = toolButton(QStringLiteral("&Notes"), QStringLiteral("NotesBtn"), bar);
    m_notes->setMenu(buildNotesMenu());
    m_notes->setPopupMode(QToolButton::InstantPopup);
    bar->addWidget(m_notes);

    m_profile = toolButton(QStringLiteral("&Profile"), QStringLiteral("ProfileBtn"), bar);
    connect(m_profile, &QToolButton::clicked, this, &TOrdersView::ProfileBtnClick);
    bar->addWidget(m_profile);

    auto *help = toolButton(QStringLiteral("&Help"), QStringLiteral("HelpBtn"), bar);
    connect(help, &QToolButton::clicked, this, [this] { m_prompts.showHelp(kOrdersViewTopic); });
    bar->addWidget(help);

    bar->addSeparator();
    auto *findLabel = new QLabel(QStringLiteral("&Find:"), bar);
    m_search = new QLineEdit(bar);
    m_search->setObjectName(QStringLiteral("SearchBox"));
    m_search->setPlaceholderText(QStringLiteral("Invoice, name, e-mail or company"));
    m_search->setClearButtonEnabled(true);
    m_search->setMaximumWidth(260);
    findLabel->setBuddy(m_search);
    connect(m_search, &QLineEdit::returnPressed, this, &TOrdersView::searchClick);
    bar->addWidget(findLabel);
    bar->addWidget(m_search);
    // The shortcut is limited to this window and its children, so another window with its own Find
    // key does not compete with it. Selecting the old text lets typing replace it.
    auto *find = new QShortcut(QKeySequence::Find, this);
    find->setContext(Qt::WidgetWithChildrenShortcut);
    connect(find, &QShortcut::activated, this, [this] {
        m_search->setFocus(Qt::ShortcutFocusReason);
        m_search->selectAll();
    });

    layout->addWidget(bar);
}

// Returns a menu owned by this window; the tool button it is set on only shows it. Every entry
// calls a handler of this class, so the menu itself holds no order logic.
QMenu *TOrdersView::buildActivitiesMenu()
{
    auto *menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("ActivitiesMenu"));

    QMenu *wizards = menu->addMenu(QStringLiteral("Mark Order &Wizards"));
    wizards->setObjectName(QStringLiteral("MarkOrderWizardsMenu"));
    menu->setDefaultAction(wizards->menuAction());
    addMenuAction(wizards, QStringLiteral("&Receive Payment Wizard"), QStringLiteral("ReceivePaymentWizard"),
              [this] { ReceivePaymentWizardClick(); });
    addMenuAction(wizards, QStringLiteral("S&hip Order Wizard"), QStringLiteral("ShipOrderWizard"),
              [this] { ShipOrderWizardClick(); });
    addMenuAction(wizards, QStringLiteral("&Complete Order Wizard"), QStringLiteral("CompleteOrderWizard"),
              [this] { CompleteOrderWizardClick(); });
    wizards->addSeparator();
    addMenuAction(wizards, QStringLiteral("&Status Pending"), QStringLiteral("StatusPendingWizard"),
              [this] { StatusPendingClick(); });
    addMenuAction(wizards, QStringLiteral("&Void This Order"), QStringLiteral("VoidThisOrder"),
              [this] { VoidThisOrderClick(); });

    QMenu *mark = menu->addMenu(QStringLiteral("&Mark Order"));
    mark->setObjectName(QStringLiteral("MarkOrderMenu"));
    for (const auto &[state, caption] : markEntries()) {
        if (state.empty()) {
            mark->addSeparator();
            continue;
        }
        // Converted to a QString of its own and captured by value, since the action runs long
        // after this loop has ended.
        const QString target = text(state);
        addMenuAction(mark, caption, objectNameOf(QStringLiteral("MarkOrder"), target), [this, target] { markOrder(target); });
    }
    menu->addSeparator();
    addMenuAction(menu, QStringLiteral("Change &Price"), QStringLiteral("ChangePrice"), [this] { ChangePriceClick(); });
    addMenuAction(menu, QStringLiteral("&Delete Order"), QStringLiteral("DeleteOrder"), [this] { DeleteOrderClick(); });
    menu->addSeparator();
    QMenu *methods = menu->addMenu(QStringLiteral("Change Payment Method &To"));
    methods->setObjectName(QStringLiteral("ChangePaymentMethodMenu"));
    const char *keys[] = {"&Credit Card", "Credit Card &By Phone", "C&OD", "&Purchase Order", "&Remote Credit Card",
                          "&Mail Payment"};
    // The captions pair with kPaymentMethods by position alone. Both must keep the same order and
    // length, so a method added there needs its caption, with a free access key, in the array
    // above.
    int k = 0;
    for (const v::PaymentMethod &m : v::kPaymentMethods) {
        const QString method = text(m.text);
        QAction *a = addMenuAction(methods, QString::fromLatin1(keys[k++]), objectNameOf(QStringLiteral("Method"), method),
                               [this, method] { changePaymentMethod(method); });
        a->setToolTip(text(m.menuEntry));
    }
    menu->addSeparator();
    addMenuAction(menu, QStringLiteral("Send &Letter"), QStringLiteral("SendLetter"), [this] { SendLetterClick(); });
    addMenuAction(menu, QStringLiteral("&Show all orders from this customer"), QStringLiteral("ShowAllOrdersFromCustomer"),
              [this] { ShowAllOrdersFromCustomerClick(); });
    menu->addSeparator();
    QMenu *all = menu->addMenu(QStringLiteral("Mark &ALL of These Orders"));
    all->setObjectName(QStringLiteral("MarkAllMenu"));
    for (const auto &[state, caption] : markEntries()) {
        if (state.empty()) {
            all->addSeparator();
            continue;
        }
        const QString target = text(state);
        addMenuAction(all, caption, objectNameOf(QStringLiteral("MarkAll"), target), [this, target] { markAll(target); });
    }
    return menu;
}

// All three entries act on the current order and do nothing when the list is empty; that test sits
// in the handlers, not in the menu.
QMenu *TOrdersView::buildNotesMenu()
{
    auto *menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("NotesMenu"));
    addMenuAction(menu, QStringLiteral("&Order Notes"), QStringLiteral("OrderNotes"), [this] { OrderNotesClick(); });
    addMenuAction(menu, QStringLiteral("&Shipping Log"), QStringLiteral("ShippingLog"), [this] { ShippingLogClick(); });
    addMenuAction(menu, QStringLiteral("&Customer Notes"), QStringLiteral("CustomerNotes"), [this] { CustomerNotesClick(); });
    return menu;
}

// Tab positions matter elsewhere: showMainTab() selects 0 and the Enter key selects 1, so the
// orders grid has to be added first and the page second.
void TOrdersView::buildTabs(QVBoxLayout *layout)
{
    m_tabs = new QTabWidget(this);
    m_tabs->setObjectName(QStringLiteral("OrdersTabs"));

    m_model = new store::DatasetModel(this);
    m_model->setDataSource(m_host.dataModule().ORDERSSOURCE);
    const QColor silver(0xC0, 0xC0, 0xC0);
    // The position in this list is the column number used for the colours below, for
    // sortByColumn() and for the stored widths. Inserting a column moves all three.
    QList<store::DatasetColumn> columns = {
        {QLatin1String(kInv), QStringLiteral("Invoice")},
        {QLatin1String(kCustId), QStringLiteral("Customer")},
        {QLatin1String(kIDate), QStringLiteral("Date")},
        {QLatin1String(kTotal), QStringLiteral("Total")},
        {QLatin1String(kLastMarked), QStringLiteral("Last Marked")},
        {QLatin1String(kOrderState), QStringLiteral("Order Status")},
        {QLatin1String(kMethod), QStringLiteral("Method")},
        {QLatin1String(kName), QStringLiteral("Name")},
        {QLatin1String(kCompany), QStringLiteral("Company")},
        {QLatin1String(kEmail), QStringLiteral("E-mail")},
        {QStringLiteral("PURCHASEORDER"), QStringLiteral("P.O.")},
        {QStringLiteral("AFFILIATECODE"), QStringLiteral("Affiliate")},
        {QStringLiteral("COUPON"), QStringLiteral("Coupon")},
    };
    // Index 3 is Total, 4 is Last Marked and 5 is Order Status.
    columns[3].foreground = Qt::red;
    columns[4].background = silver;
    columns[5].foreground = QColor(0x80, 0x00, 0x80);
    columns[5].background = silver;
    m_model->setColumns(columns);
    // The grid only displays orders; changes come from the commands and dialogs, not from typing
    // into a cell.
    m_model->setReadOnly(true);
    m_grid = new store::DbGrid(m_prompts, this);
    m_grid->setObjectName(QStringLiteral("OrdersGrid"));
    m_grid->setDatasetModel(m_model);
    // Lets eventFilter() see Enter and Delete before the grid handles them itself.
    m_grid->installEventFilter(this);
    m_grid->horizontalHeader()->setSectionsClickable(true);
    connect(m_grid->horizontalHeader(), &QHeaderView::sectionClicked, this, &TOrdersView::sortByColumn);
    auto *mainTab = new QWidget(m_tabs);
    mainTab->setObjectName(QStringLiteral("MainOrdersView"));
    auto *mainLayout = new QVBoxLayout(mainTab);
    mainLayout->setContentsMargins(0, 0, 0, 0);
    mainLayout->addWidget(m_grid);
    m_tabs->addTab(mainTab, QStringLiteral("Main Orders View"));

    auto *webTab = new QWidget(m_tabs);
    webTab->setObjectName(QStringLiteral("WebPageView"));
    auto *webLayout = new QVBoxLayout(webTab);
    auto *print = toolButton(QStringLiteral("P&rint"), QStringLiteral("PrintBtn"), webTab);
    auto *printMenu = new QMenu(print);
    printMenu->setObjectName(QStringLiteral("PrintMenu"));
    addMenuAction(printMenu, QStringLiteral("Print (&default)"), QStringLiteral("PrintDefault"), [this] { PrintDefaultClick(); });
    addMenuAction(printMenu, QStringLiteral("&Select Printer -> Print"), QStringLiteral("PrintSelect"),
              [this] { PrintSelectClick(); });
    print->setMenu(printMenu);
    // Splits the button: its face prints at once on the default printer, while the arrow opens the
    // menu that offers both ways.
    print->setPopupMode(QToolButton::MenuButtonPopup);
    connect(print, &QToolButton::clicked, this, &TOrdersView::PrintDefaultClick);
    auto *printRow = new QHBoxLayout;
    printRow->addWidget(print);
    printRow->addStretch();
    webLayout->addLayout(printRow);
    m_browser = new LocalPageBrowser(webTab);
    m_browser->setObjectName(QStringLiteral("WebBrowser1"));
    // A click on a link leaves the viewer on the order's page instead of following it.
    m_browser->setOpenLinks(false);
    m_browser->setOpenExternalLinks(false);
    webLayout->addWidget(m_browser, 1);
    m_tabs->addTab(webTab, QStringLiteral("Web Page View"));
    // The page is read each time its tab becomes current, so it belongs to the order that is
    // current at that moment. Nothing is loaded while the merchant stays on the grid.
    connect(m_tabs, &QTabWidget::currentChanged, this, [this, webTab](int index) {
        if (m_tabs->widget(index) == webTab)
            loadPage();
    });
    layout->addWidget(m_tabs, 1);
}

void TOrdersView::registerButtons()
{
    store::ViewButtons &buttons = m_host.dataModule().ordersViewButtons();
    // Wraps a widget as an on/off function, so the data module can switch these buttons without
    // knowing any widget class. The function keeps a bare pointer and is valid only while the
    // button exists.
    auto enabler = [](QWidget *w) { return [w](bool on) { w->setEnabled(on); }; };
    buttons.add(QLatin1String(store::kCreditCardPopUpButton), this, enabler(m_ccPopUp));
    buttons.add(QLatin1String(store::kActivitiesButton), this, enabler(m_activities));
    buttons.add(QLatin1String(store::kNotesButton), this, enabler(m_notes));
    buttons.add(QLatin1String(store::kProfileButton), this, enabler(m_profile));
}

// Calls the data module's data-change handler directly, because showing the window is not itself a
// change in the orders that would trigger it.
void TOrdersView::evaluateCommands()
{
    m_host.dataModule().ORDERSSOURCEDataChange(nullptr);
}

void TOrdersView::run(const std::function<void()> &command)
{
    // guarded() answers true when the command went through, and then the table is left exactly as
    // the command left it.
    if (guarded(m_prompts, command))
        return;
    // The failed step left nothing pending on the shared order table.
    guarded(m_prompts, [this] {
        // The cancel has a guard of its own, so an error while cancelling is reported too instead
        // of escaping into the event loop. A closed table or one already in Browse has nothing to
        // cancel.
        store::Table &o = m_core->orders();
        if (o.isActive() && o.state() != store::DatasetState::Browse)
            o.cancel();
    });
}

void TOrdersView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    evaluateCommands();
}

// Runs for the Close button and for the frame's close box alike. The question asked by
// confirmClose() belongs to the button only, so it is not repeated here.
void TOrdersView::closeEvent(QCloseEvent *event)
{
    saveWidths();
    // Other windows read the orders newest first.
    run([this] { m_core->orders().setIndexName(QStringLiteral("INVDATE")); });
    QWidget::closeEvent(event);
}

bool TOrdersView::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_grid && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent *>(event)->key();
        // The key is consumed even when there are no orders, so Enter on an empty grid does
        // nothing at all. Otherwise the tab change makes the page load through the currentChanged
        // connection.
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            if (m_core->hasOrders())
                m_tabs->setCurrentIndex(1);
            return true;
        }
        // Takes the same path as the menu's Delete Order, so the core's handling applies to both,
        // and the grid never acts on the key itself.
        if (key == Qt::Key_Delete) {
            DeleteOrderClick();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void TOrdersView::enableMainCommands(bool enabled)
{
    m_host.commands().EnableMainCommands(enabled);
}

// Calls may nest, and the depth counts this window's own pushes: on, on, off leaves a depth of 1
// and the wait cursor still showing. An "off" at depth 0 is ignored, since it would pop a cursor
// set by someone else.
void TOrdersView::setWaitCursor(bool on)
{
    if (on) {
        QApplication::setOverrideCursor(Qt::WaitCursor);
        ++m_waitDepth;
    } else if (m_waitDepth > 0) {
        QApplication::restoreOverrideCursor();
        --m_waitDepth;
    }
}

void TOrdersView::beep()
{
    QApplication::beep();
}

// The selector is changed first and with its signals blocked, so it reads as the custom view while
// the core loads the matching orders.
void TOrdersView::ShowCustomView(const QString &fieldName, const QString &value)
{
    {
        const QSignalBlocker blocker(m_filterBox);
        m_filterBox->setCurrentIndex(kCustomViewIndex);
    }
    run([&] { m_core->showCustomView(fieldName, value); });
}

void TOrdersView::showMainTab()
{
    m_tabs->setCurrentIndex(0);
}

void TOrdersView::FilterBoxChange()
{
    run([this] {
        // The core answers with the name of the view to show, which need not be the entry picked.
        // Writing it back keeps the selector in step with the grid.
        const QString shown = m_core->selectView(m_filterBox->currentText());
        const QSignalBlocker blocker(m_filterBox);
        m_filterBox->setCurrentText(shown);
    });
}

void TOrdersView::CloseBtnClick()
{
    if (!m_core->confirmClose())
        return;
    // As an MDI child this widget sits inside a frame. Closing the frame closes both and still
    // brings this widget its closeEvent(); without a frame the widget closes itself.
    if (auto *sub = qobject_cast<QMdiSubWindow *>(parentWidget()))
        sub->close();
    else
        close();
}

void TOrdersView::CCPopUpBtnClick()
{
    // The core picks the dialog, and for None the click has no effect. Each dialog lives on the
    // stack and exec() blocks, so it is gone before the handler returns.
    switch (m_core->creditCardRoute()) {
    case CardRoute::CreditCardPopUp: {
        TCCForm form(m_host.dataModule(), m_prompts, m_host.dataFolder(), m_host.mainWindow());
        form.exec();
        break;
    }
    case CardRoute::PhonePayment: {
        TPhonePayment phone(m_host.dataModule(), m_prompts, m_host.dataFolder(), m_host.mainWindow());
        phone.exec();
        break;
    }
    case CardRoute::None:
        break;
    }
}

void TOrdersView::markOrder(const QString &state)
{
    run([&] { m_core->markOrder(state); });
}

void TOrdersView::markAll(const QString &state)
{
    run([&] { m_core->markAll(state); });
}

void TOrdersView::changePaymentMethod(const QString &method)
{
    run([&] { m_core->changePaymentMethod(method); });
}

// The order of the tests matters: with an empty list the && stops before the core asks its
// question. The other confirmed wizards follow the same pattern.
void TOrdersView::ReceivePaymentWizardClick()
{
    if (!m_core->hasOrders() || !m_core->confirmReceivePayment())
        return;
    TReceivePay_Form form(m_host.dataModule(), m_prompts, m_host.mainWindow());
    form.exec();
}

void TOrdersView::ShipOrderWizardClick()
{
    if (!m_core->hasOrders() || !m_core->confirmShipOrder())
        return;
    if (m_services.shippingWizard)
        m_services.shippingWizard();
    else
        m_prompts.notice(QString::fromLatin1(kSendLetterMissing));
}

void TOrdersView::CompleteOrderWizardClick()
{
    if (!m_core->hasOrders() || !m_core->confirmCompleteOrder())
        return;
    if (m_services.completeOrder)
        m_services.completeOrder();
    else
        m_prompts.notice(QString::fromLatin1(kSendLetterMissing));
}

// Here a single call to the core decides whether the dialog opens, as in VoidThisOrderClick();
// there is no separate test for an empty list.
void TOrdersView::StatusPendingClick()
{
    if (!m_core->statusPendingApplies())
        return;
    Tstatuspending form(m_host.dataModule(), m_prompts, m_host.mainWindow());
    form.exec();
}

void TOrdersView::VoidThisOrderClick()
{
    if (!m_core->voidApplies())
        return;
    TVoidOrderWiz form(m_host.dataModule(), m_prompts, m_host.mainWindow());
    form.exec();
}

void TOrdersView::ChangePriceClick()
{
    if (!m_core->hasOrders() || !m_core->confirmChangePrice())
        return;
    TChangePrice form(m_host.dataModule(), m_prompts, m_host.mainWindow());
    form.exec();
}

void TOrdersView::DeleteOrderClick()
{
    run([this] { m_core->deleteOrder(); });
}

void TOrdersView::SendLetterClick()
{
    if (!m_core->hasOrders())
        return;
    if (m_services.sendLetter)
        m_services.sendLetter();
    else
        m_prompts.notice(QString::fromLatin1(kSendLetterMissing));
}

// Uses the same selector entry as ShowCustomView(), but the core takes the customer from the
// current order. An empty list returns before the selector changes.
void TOrdersView::ShowAllOrdersFromCustomerClick()
{
    if (!m_core->hasOrders())
        return;
    {
        const QSignalBlocker blocker(m_filterBox);
        m_filterBox->setCurrentIndex(kCustomViewIndex);
    }
    run([this] { m_core->showCustomerOrders(); });
}

void TOrdersView::OrderNotesClick()
{
    if (!m_core->hasOrders())
        return;
    TInvoiceNotesForm form(m_host.dataModule(), m_prompts, m_host.mainWindow());
    form.exec();
}

void TOrdersView::ShippingLogClick()
{
    if (!m_core->hasOrders())
        return;
    TShippingNotes form(m_host.dataModule(), m_prompts, m_host.mainWindow());
    form.exec();
}

void TOrdersView::CustomerNotesClick()
{
    if (!m_core->hasOrders())
        return;
    // Opens the same pop-up as ProfileBtnClick(); true asks for its notes tab.
    if (m_services.customerPopUp)
        m_services.customerPopUp(true);
    else
        m_prompts.notice(QString::fromLatin1(kCustomerPopUpMissing));
}

void TOrdersView::ProfileBtnClick()
{
    if (!m_core->hasOrders())
        return;
    if (m_services.customerPopUp)
        m_services.customerPopUp(false);
    else
        m_prompts.notice(QString::fromLatin1(kCustomerPopUpMissing));
}

void TOrdersView::searchClick()
{
    run([this] {
        // A hit moves the focus to the grid, where Enter opens the page of the order found.
        // Without one the focus stays in the box for another try.
        if (m_core->find(m_search->text()))
            m_grid->setFocus();
    });
}

void TOrdersView::loadPage()
{
    m_browser->setVisible(true);
    const QUrl address = m_core->pageAddress();
    // A browser error is never shown: a page or null.html that cannot be read leaves a
    // plain line instead.
    if (QFile::exists(address.toLocalFile()))
        m_browser->setSource(address);
    else
        m_browser->setHtml(QString::fromLatin1(kNoPageHtml));
    // Handles waiting events, such as the repaint of the new page, before returning. Other
    // handlers of this window can run inside this call, so nothing after it should rely on
    // unchanged state.
    QCoreApplication::processEvents();
}

// Prints the document held by the viewer rather than reading the file again, so paper and screen
// agree.
void TOrdersView::printPage(QPrinter &printer)
{
    m_browser->document()->print(&printer);
}

void TOrdersView::PrintDefaultClick()
{
    // Checked first because the printer below is built from this default and needs a real one.
    if (QPrinterInfo::defaultPrinter().isNull()) {
        m_prompts.notice(QString::fromLatin1(kNoPrinterMessage));
        return;
    }
    QPrinter printer(QPrinterInfo::defaultPrinter(), QPrinter::HighResolution);
    printPage(printer);
}

void TOrdersView::PrintSelectClick()
{
    // The dialog writes its choices into this printer, so it is declared first and outlives the
    // dialog. Cancelling prints nothing.
    QPrinter printer(QPrinter::HighResolution);
    QPrintDialog dialog(&printer, this);
    if (dialog.exec() == QDialog::Accepted)
        printPage(printer);
}

// Starting from INVDATE, a click on Invoice (column 0) selects PrimaryIndex with an ascending
// arrow, and a second click returns to INVDATE with a descending one. A click on Total finds no
// index and leaves the row order alone.
void TOrdersView::sortByColumn(int column)
{
    const QList<store::DatasetColumn> columns = m_model->columns();
    if (column < 0 || column >= columns.size())
        return;
    store::Table &o = m_core->orders();
    // With the table closed an empty current index is passed, so Invoice then starts at INVDATE.
    const QString index = indexForColumn(columns[column].fieldName, o.isActive() ? m_sortIndex : QString());
    if (index.isEmpty())
        return;
    run([&] {
        // PrimaryIndex is a name used only in this window; the table takes an empty name for it.
        // m_sortIndex and the arrow follow after the call, so a failed change leaves both at the
        // order still in force.
        o.setIndexName(index == QLatin1String("PrimaryIndex") ? QString() : index);
        m_sortIndex = index;
        const bool descending = index == QLatin1String("INVDATE") || index == QLatin1String("MODS");
        m_grid->horizontalHeader()->setSortIndicatorShown(true);
        m_grid->horizontalHeader()->setSortIndicator(column, descending ? Qt::DescendingOrder : Qt::AscendingOrder);
    });
}

// Needs the model's columns and the grid, so it runs after buildTabs(). On a first run the stored
// list is empty and the default widths stay; a list longer than the columns is cut off.
void TOrdersView::restoreWidths()
{
    const QVariantList widths = widthSettings().value(QLatin1String(kWidthsKey)).toList();
    for (int i = 0; i < widths.size() && i < m_model->columnCount(); ++i) {
        // Zero or an unreadable entry is skipped: 120, 0, 90 sets columns 0 and 2 and leaves
        // column 1 at its default.
        const int w = widths.at(i).toInt();
        if (w > 0)
            m_grid->setColumnWidth(i, w);
    }
}

// Writes the whole list in one value on closing, replacing the old one, so entries for columns
// that no longer exist disappear.
void TOrdersView::saveWidths()
{
    QVariantList widths;
    for (int i = 0; i < m_model->columnCount(); ++i)
        widths.append(m_grid->columnWidth(i));
    widthSettings().setValue(QLatin1String(kWidthsKey), widths);
}

} // namespace sw::orders
