/*
 * Builds a modal window of four tabs over the datasets of one CustomerDetail and carries out its
 * commands. The constructor opens the detail first, then builds the pages on its data sources, and
 * fills in the purchase figures last. Closing goes through finish(), which closes the detail and
 * stores the merchant's note with it; while that fails, done() leaves the window open. The order
 * commands call finish() before they touch the Orders View and close the pop-up afterwards, so the
 * note is stored before the current order moves.
 */
#include "customers/ui/customerpopupdialog.h"

#include "common/prompts.h"
#include "customers/customerdetail.h"
#include "customers/ui/moneydelegate.h"
#include "mail/lettertext.h"
#include "mail/ui/mailcommands.h"
#include "orders/ui/orderscommands.h"
#include "orders/ui/tordersview.h"
#include "shell/windowhost.h"
#include "store/dataset/dataset.h"
#include "store/dataset/ui/datasetmodel.h"
#include "store/dataset/ui/dbgrid.h"
#include "store/dataset/ui/dbnavigator.h"
#include "store/dataset/ui/fieldbinding.h"
#include "store/schema/columns.h"

#include <QApplication>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScopeGuard>
#include <QShortcut>
#include <QStatusBar>
#include <QTabWidget>
#include <QToolButton>
#include <QVBoxLayout>

namespace sw::customers {

using namespace sw::schema;

namespace {

QString latin(const char *text)
{
    return QString::fromLatin1(text);
}

} // namespace

CustomerPopUpDialog::CustomerPopUpDialog(WindowHost &host, std::unique_ptr<CustomerDetail> detail,
                                         const QString &caption, int helpTopic, QWidget *parent)
    : QDialog(parent)
    , m_host(host)
    , m_prompts(host.prompts())
    , m_detail(std::move(detail))
    , m_helpTopic(helpTopic)
{
    setWindowTitle(caption);
    resize(760, 520);
    {
        // Opening may take a moment on a large order table.
        QApplication::setOverrideCursor(Qt::WaitCursor);
        // The guard gives the cursor back even when open() throws, and the inner block ends the
        // wait before the widgets are built.
        const auto back = qScopeGuard([] { QApplication::restoreOverrideCursor(); });
        // If this throws, the constructor is left unfinished and the destructor body with its
        // finish() does not run; the exception goes to whoever creates the pop-up.
        m_detail->open();
    }

    auto *layout = new QVBoxLayout(this);
    auto *heading = new QLabel(QStringLiteral("<b>Customer Pop-Up</b><br>This view shows the current profile for this customer"), this);
    heading->setObjectName(QStringLiteral("HeadingLabel"));
    layout->addWidget(heading);

    m_tabs = new QTabWidget(this);
    m_tabs->setObjectName(QStringLiteral("PageControl1"));
    // The order of these calls must match the values of PopUpTab, because setCurrentTab() uses the
    // value as the tab index: Notes is 2 and so must be the third tab added.
    m_tabs->addTab(buildBilling(), QStringLiteral("Billing"));
    m_tabs->addTab(buildShipping(), QStringLiteral("Shipping"));
    m_tabs->addTab(buildNotes(), QStringLiteral("Notes"));
    m_tabs->addTab(buildHistory(), QStringLiteral("Purchase History"));
    layout->addWidget(m_tabs, 1);

    auto *buttons = new QDialogButtonBox(this);
    auto *close = buttons->addButton(QStringLiteral("&Close"), QDialogButtonBox::AcceptRole);
    close->setObjectName(QStringLiteral("CloseBtn"));
    connect(close, &QPushButton::clicked, this, &CustomerPopUpDialog::CloseBtnClick);
    layout->addWidget(buttons);
    auto *help = new QShortcut(QKeySequence::HelpContents, this);
    connect(help, &QShortcut::activated, this, [this] { m_prompts.showHelp(m_helpTopic); });
    // Has to follow buildHistory(), which creates the three labels written here.
    showFigures();
}

CustomerPopUpDialog::~CustomerPopUpDialog()
{
    // Covers a pop-up destroyed without having been closed through done(). After a normal close it
    // returns at once; the result is ignored because a destructor can no longer keep the window
    // open.
    finish();
}

// Makes a line edit that shows one field of the source's current record and cannot change it. The
// edit starts as a child of the dialog and passes to the page once its row is part of that page's
// layout.
QLineEdit *CustomerPopUpDialog::boundEdit(store::DataSource *source, const char *field, const QString &name)
{
    auto *edit = new QLineEdit(this);
    edit->setObjectName(name);
    auto *binding = new store::FieldBinding(edit, source, latin(field));
    binding->setReadOnly(true);
    return edit;
}

QWidget *CustomerPopUpDialog::buildBilling()
{
    auto *page = new QWidget(this);
    page->setObjectName(QStringLiteral("BillingTab"));
    auto *form = new QFormLayout(page);
    store::DataSource *src = &m_detail->customerSource();
    form->addRow(QStringLiteral("Company"), boundEdit(src, kCompany, QStringLiteral("CompanyEdit")));
    form->addRow(QStringLiteral("Name"), boundEdit(src, kName, QStringLiteral("NameEdit")));
    form->addRow(QStringLiteral("Street"), boundEdit(src, kStreet, QStringLiteral("StreetEdit")));
    form->addRow(QStringLiteral("City"), boundEdit(src, kCity, QStringLiteral("CityEdit")));
    form->addRow(QStringLiteral("State"), boundEdit(src, kState, QStringLiteral("StateEdit")));
    form->addRow(QStringLiteral("ZIP"), boundEdit(src, kZip, QStringLiteral("ZipEdit")));
    form->addRow(QStringLiteral("Phone"), boundEdit(src, kPhone, QStringLiteral("PhoneEdit")));

    // Has no parent yet; the form takes it over, with the edit and the button in it, in the
    // addRow() call below.
    auto *emailRow = new QHBoxLayout;
    emailRow->addWidget(boundEdit(src, kEmail, QStringLiteral("EmailEdit")), 1);
    auto *emailBtn = new QToolButton(page);
    emailBtn->setObjectName(QStringLiteral("EmailBtn"));
    emailBtn->setText(QStringLiteral("&Write..."));
    emailBtn->setToolTip(QStringLiteral("Write an e-mail to this customer"));
    connect(emailBtn, &QToolButton::clicked, this, &CustomerPopUpDialog::EmailBtnClick);
    emailRow->addWidget(emailBtn);
    form->addRow(QStringLiteral("E-Mail"), emailRow);

    QLineEdit *pass = boundEdit(src, kPass, QStringLiteral("PasswordEdit"));
    pass->setEchoMode(QLineEdit::Password);
    form->addRow(QStringLiteral("Password"), pass);
    form->addRow(QStringLiteral("Customer ID"), boundEdit(src, kCustId, QStringLiteral("CustomerIdEdit")));

    auto *subscribed = new QCheckBox(QStringLiteral("Subscribed"), page);
    subscribed->setObjectName(QStringLiteral("SubscribedCheck"));
    (new store::FieldBinding(subscribed, src, latin(kSubscribe)))->setReadOnly(true);
    form->addRow(QString(), subscribed);

    auto *link = new QLabel(QStringLiteral("<a href=\"sentitems\">Sent Items Filter</a>"), page);
    link->setObjectName(QStringLiteral("SentItemsFilterLink"));
    link->setToolTip(QStringLiteral("The letters sent to this customer's e-mail address"));
    // The link text is only a trigger: QLabel does not open links by itself unless told to, and
    // the lambda ignores the target it is given.
    connect(link, &QLabel::linkActivated, this, [this] { SentItemsFilterClick(); });
    form->addRow(QString(), link);
    return page;
}

QWidget *CustomerPopUpDialog::buildShipping()
{
    auto *page = new QWidget(this);
    page->setObjectName(QStringLiteral("ShippingTab"));
    auto *form = new QFormLayout(page);
    // The same source as on the Billing tab, so both pages show the same customer record, here
    // through its shipping fields.
    store::DataSource *src = &m_detail->customerSource();
    form->addRow(QStringLiteral("Company"), boundEdit(src, kShipCompany, QStringLiteral("SCompanyEdit")));
    form->addRow(QStringLiteral("Name"), boundEdit(src, kShipName, QStringLiteral("SNameEdit")));
    form->addRow(QStringLiteral("Street"), boundEdit(src, kShipStreet, QStringLiteral("SStreetEdit")));
    form->addRow(QStringLiteral("City"), boundEdit(src, kShipCity, QStringLiteral("SCityEdit")));
    form->addRow(QStringLiteral("State"), boundEdit(src, kShipState, QStringLiteral("SStateEdit")));
    form->addRow(QStringLiteral("ZIP"), boundEdit(src, kShipZip, QStringLiteral("SZipEdit")));
    form->addRow(QStringLiteral("Phone"), boundEdit(src, kShipPhone, QStringLiteral("SPhoneEdit")));
    auto *note = new QLabel(latin(kGiftModuleNote), page);
    note->setWordWrap(true);
    form->addRow(note);
    return page;
}

QWidget *CustomerPopUpDialog::buildNotes()
{
    auto *page = new QWidget(this);
    page->setObjectName(QStringLiteral("NotesTab"));
    auto *layout = new QVBoxLayout(page);
    auto *mine = new QLabel(QStringLiteral("&Your Account Notes:"), page);
    auto *notes = new QPlainTextEdit(page);
    notes->setObjectName(QStringLiteral("YourNotesMemo"));
    mine->setBuddy(notes);
    // The one binding in this window left editable. It uses the notes source, while the memo below
    // shows the field of the same name from the customer record. What is typed here is stored when
    // finish() closes the detail.
    new store::FieldBinding(notes, &m_detail->notesSource(), latin(kNotes));
    layout->addWidget(mine);
    layout->addWidget(notes, 2);
    auto *theirs = new QLabel(QStringLiteral("Customer's Account Notes"), page);
    auto *customerNotes = new QPlainTextEdit(page);
    customerNotes->setObjectName(QStringLiteral("CustomerNotesMemo"));
    (new store::FieldBinding(customerNotes, &m_detail->customerSource(), latin(kNotes)))->setReadOnly(true);
    layout->addWidget(theirs);
    layout->addWidget(customerNotes, 1);
    return page;
}

QWidget *CustomerPopUpDialog::buildHistory()
{
    auto *page = new QWidget(this);
    page->setObjectName(QStringLiteral("HistoryTab"));
    auto *layout = new QVBoxLayout(page);
    auto *row = new QHBoxLayout;
    auto *goTo = new QPushButton(QStringLiteral("&Go To Selected Order"), page);
    goTo->setObjectName(QStringLiteral("GoToOrderBtn"));
    // Push buttons in a dialog are auto-default unless told otherwise, so without this Enter could
    // trigger an order command and close the pop-up.
    goTo->setAutoDefault(false);
    connect(goTo, &QPushButton::clicked, this, &CustomerPopUpDialog::GoToSelectedOrderClick);
    auto *viewAll = new QPushButton(QStringLiteral("&View These Orders in Orders View"), page);
    viewAll->setObjectName(QStringLiteral("ViewOrdersBtn"));
    viewAll->setAutoDefault(false);
    connect(viewAll, &QPushButton::clicked, this, &CustomerPopUpDialog::ViewTheseOrdersClick);
    auto *nav = new store::DbNavigator(m_prompts, page);
    nav->setObjectName(QStringLiteral("HistoryNavigator"));
    nav->setDataSource(&m_detail->historySource());
    // Only moving and refreshing are offered, in keeping with the read-only model of the grid
    // below.
    nav->setVisibleButtons(store::DbNavigator::kMoveButtons | store::DbNavigator::Button::Refresh);
    row->addWidget(goTo);
    row->addWidget(viewAll);
    row->addStretch(1);
    row->addWidget(nav);
    layout->addLayout(row);

    auto *model = new store::DatasetModel(page);
    model->setDataSource(&m_detail->historySource());
    model->setReadOnly(true);
    store::DatasetColumn total(latin(kTotal), QStringLiteral("Total"));
    total.foreground = Qt::red;
    store::DatasetColumn state(latin(kOrderState), QStringLiteral("Order Status"));
    state.background = QColor(0xc0, 0xc0, 0xc0);
    // The column order matters further down, where columns are addressed by position: 0 is
    // Invoice, 1 is Date and 2 is Total. Inserting a column before Total means adjusting the
    // delegate and width calls too.
    model->setColumns({{latin(kInv), QStringLiteral("Invoice")},
                       {latin(kIDate), QStringLiteral("Date")},
                       total,
                       state,
                       {latin(kCompany), QStringLiteral("Company")},
                       {latin(kName), QStringLiteral("Name")},
                       {latin(kMethod), QStringLiteral("Method")},
                       {latin(kCardNum), QStringLiteral("Card Number")},
                       {latin(kCardType), QStringLiteral("Card Type")},
                       {latin(kPurchaseOrder), QStringLiteral("Purchase Order")}});
    auto *grid = new store::DbGrid(m_prompts, page);
    grid->setObjectName(QStringLiteral("HistoryGrid"));
    grid->setDatasetModel(model);
    // A view does not take ownership of a column delegate, so the grid is passed to the delegate
    // as its owner. Index 2 is the Total column.
    grid->setItemDelegateForColumn(2, new MoneyDelegate(grid));
    // Set after the model, since the header has no columns to size before that. Index 1 is the
    // Date column.
    grid->setColumnWidth(1, 160);
    layout->addWidget(grid, 1);

    auto *status = new QStatusBar(page);
    status->setObjectName(QStringLiteral("HistoryStatus"));
    status->setSizeGripEnabled(false);
    // The labels are kept in members because the figures are written later, by showFigures().
    m_count = new QLabel(status);
    m_count->setObjectName(QStringLiteral("NumberOfOrdersLabel"));
    m_average = new QLabel(status);
    m_average->setObjectName(QStringLiteral("AverageLabel"));
    m_total = new QLabel(status);
    m_total->setObjectName(QStringLiteral("TotalLabel"));
    status->addWidget(m_count, 1);
    status->addWidget(m_average, 1);
    status->addWidget(m_total, 1);
    layout->addWidget(status);
    return page;
}

void CustomerPopUpDialog::showFigures()
{
    // Reads the figures once, when the window is built. Average and total are appended as the text
    // they arrive in; no money formatting happens here.
    const PurchaseFigures f = m_detail->figures();
    m_count->setText(QStringLiteral("Number of Orders: %1").arg(f.count));
    m_average->setText(QStringLiteral("Average: ") + f.average);
    m_total->setText(QStringLiteral("Total: ") + f.total);
}

void CustomerPopUpDialog::setCurrentTab(PopUpTab tab)
{
    m_tabs->setCurrentIndex(int(tab));
}

// May be called repeatedly: after the first success it returns true without touching the detail
// again. A failure leaves m_finished false, so the merchant can correct the note and close again.
bool CustomerPopUpDialog::finish()
{
    if (m_finished)
        return true;
    try {
        if (!m_detail->close())
            return false;
    } catch (const store::DatasetError &e) {
        // A dataset error is shown and then treated like a refused note, so callers have only true
        // or false to deal with.
        m_prompts.error(QString::fromUtf8(e.what()));
        return false;
    }
    m_finished = true;
    return true;
}

void CustomerPopUpDialog::done(int result)
{
    // accept() and reject() both end in done(), so the Close button and Escape pass through here.
    // Returning without the base call keeps the dialog open and its event loop running.
    if (!finish())
        return;
    QDialog::done(result);
}

void CustomerPopUpDialog::showOrders(const QString &field, const std::optional<QString> &value)
{
    // The note is stored before the Orders View moves the current order (and with it the
    // data module's customer under the pop-up from the Orders View).
    if (!finish())
        return;
    // Without a value, for instance when no order is selected, the Orders View is left alone and
    // the pop-up just closes.
    if (value) {
        orders::TOrdersView *view = orders::showOrdersView(m_host);
        // Lets a newly shown Orders View handle its pending events before the filter is applied to
        // it.
        QCoreApplication::processEvents();
        if (view)
            view->ShowCustomView(field, *value);
    }
    // Reaches done() and so finish() a second time, which returns true at once because the detail
    // is already closed.
    accept();
}

void CustomerPopUpDialog::GoToSelectedOrderClick()
{
    // The invoice is read as an argument, hence before showOrders() closes the dataset it comes
    // from.
    showOrders(latin(kInv), m_detail->selectedInvoice());
}

void CustomerPopUpDialog::ViewTheseOrdersClick()
{
    // Filters on the customer number instead of one invoice, so the Orders View lists all orders
    // of this customer. The number too is read before the datasets close.
    showOrders(latin(kCustId), m_detail->historyCustomerId());
}

void CustomerPopUpDialog::EmailBtnClick()
{
    // The button can still be pressed while showOrders() processes events after finish(), when the
    // datasets are closed; m_finished is tested first for that case. An empty dataset has no row
    // to address a letter to.
    if (m_finished || !m_detail->customer().isActive() || m_detail->customer().isEmpty())
        return;
    mail::showNewMessageDialog(m_host, mail::LetterRecord::fromCustomer(m_detail->customer()));
}

void CustomerPopUpDialog::SentItemsFilterClick()
{
    // The same conditions as for writing a letter: the e-mail address below is read from the
    // current row, so the dataset must be open and hold one.
    if (m_finished || !m_detail->customer().isActive() || m_detail->customer().isEmpty())
        return;
    mail::showSentItemsFilteredOn(m_host, m_detail->customer().fieldByName(latin(kEmail))->asString());
}

void CustomerPopUpDialog::CloseBtnClick()
{
    // Stores nothing itself; accept() leads to done(), which closes the window only if finish()
    // succeeds.
    accept();
}

} // namespace sw::customers
