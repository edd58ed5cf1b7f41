/*
 * Shows the billing and card fields of the current order beside a read-only grid of merchant
 * accounts. The labels are bound to the orders source and the grid to the merchant source, so the
 * dialog copies no values itself. Its buttons open the payment dialogs on the same data module,
 * and a payment that changed the order closes this dialog too. The card number is a plain label,
 * so an event filter turns a left click on it into a call of the core that reformats it.
 */
#include "orders/ui/tccform.h"

#include "common/prompts.h"
#include "orders/orderdialogs.h"
#include "orders/ordertexts.h"
#include "orders/ui/dialogparts.h"
#include "orders/ui/tphonepayment.h"
#include "orders/ui/treceivepay_form.h"
#include "store/datamodule/maindata.h"
#include "store/dataset/dataset.h"
#include "store/dataset/ui/datasetmodel.h"
#include "store/dataset/ui/dbgrid.h"
#include "store/dataset/ui/fieldbinding.h"

#include <QEvent>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QVBoxLayout>

namespace sw::orders {

namespace {

// The field name also makes the object name: "CARDNUM" gives "CARDNUMLabel".
QLabel *boundLabel(const char *field, store::DataSource *source, QWidget *parent)
{
    auto *label = new QLabel(parent);
    label->setObjectName(QLatin1String(field) + QStringLiteral("Label"));
    new store::FieldBinding(label, source, QLatin1String(field));
    return label;
}

QLabel *heading(const QString &text, QWidget *parent)
{
    // The font is copied, made bold and set back, so family and size stay those of the label.
    auto *label = new QLabel(text, parent);
    QFont f = label->font();
    f.setBold(true);
    label->setFont(f);
    return label;
}

} // namespace

// The core shares the data module and the prompts with the dialog by reference, so both must
// outlive it.
TCCForm::TCCForm(store::TMainDataMod &data, Prompts &prompts, const QString &dataFolder, QWidget *parent)
    : QDialog(parent)
    , m_data(data)
    , m_prompts(prompts)
    , m_dataFolder(dataFolder)
    , m_core(std::make_unique<CreditCardCore>(data, prompts))
{
    setObjectName(QStringLiteral("CCForm"));
    setWindowTitle(QStringLiteral("Credit Card PopUp"));

    auto *panel = new QFrame(this);
    panel->setObjectName(QStringLiteral("InfoPanel"));
    // A child widget does not paint its own background by default; without this the white palette
    // set below would not show.
    panel->setAutoFillBackground(true);
    QPalette pal = panel->palette();
    pal.setColor(QPalette::Window, Qt::white);
    panel->setPalette(pal);
    auto *info = new QVBoxLayout(panel);
    store::DataSource *src = data.ORDERSSOURCE;
    info->addWidget(heading(QStringLiteral("Billing Information:"), panel));
    for (const char *field : {"COMPANY", "NAME", "STREET", "CITY", "STATE", "ZIP", "COUNTRY"})
        info->addWidget(boundLabel(field, src, panel));
    info->addSpacing(8);
    info->addWidget(heading(QStringLiteral("Credit Card Information:"), panel));
    info->addWidget(boundLabel(kCardType, src, panel));
    QLabel *cardNumber = boundLabel(kCardNum, src, panel);
    cardNumber->setCursor(Qt::PointingHandCursor);
    cardNumber->setToolTip(QStringLiteral("Click to reformat the card number"));
    // QLabel has no clicked signal, so the dialog watches the label's events itself.
    cardNumber->installEventFilter(this);
    // eventFilter compares against this pointer, so it has to name the same label the filter was
    // installed on.
    m_cardNumber = cardNumber;
    info->addWidget(cardNumber);
    auto *expiry = new QHBoxLayout;
    expiry->addWidget(boundLabel("CCMONTH", src, panel));
    expiry->addWidget(new QLabel(QStringLiteral("/"), panel));
    expiry->addWidget(boundLabel("CCYEAR", src, panel));
    expiry->addStretch();
    info->addLayout(expiry);
    info->addWidget(boundLabel("CCPHONE", src, panel));
    info->addStretch();

    auto *accounts = new store::DatasetModel(this);
    accounts->setDataSource(data.MerchantSource);
    accounts->setColumns({{QStringLiteral("ACCOUNT"), QStringLiteral("Account")},
                          {QStringLiteral("PHONE"), QStringLiteral("Phone")},
                          {QStringLiteral("MERCHANTNUMBER"), QStringLiteral("Merchant Number")},
                          {QStringLiteral("COMMENTS"), QStringLiteral("Comments")}});
    // The accounts are only looked at here; the grid offers no editing of them.
    accounts->setReadOnly(true);
    auto *grid = new store::DbGrid(prompts, this);
    grid->setObjectName(QStringLiteral("MerchantGrid"));
    grid->setDatasetModel(accounts);
    grid->setSelectionBehavior(QAbstractItemView::SelectRows);
    grid->horizontalHeader()->setStretchLastSection(true);

    auto *top = new QHBoxLayout;
    top->addWidget(panel);
    top->addWidget(grid, 1);

    auto *done = dialogButton(QStringLiteral("&Done"), QStringLiteral("DoneBtn"), this);
    // dialogButton switches auto-default off, so Enter means Done even while another button has
    // the focus.
    done->setDefault(true);
    auto *receive = dialogButton(QStringLiteral("&Receive Payment"), QStringLiteral("ReceivePaymentBtn"), this);
    auto *modify = dialogButton(QStringLiteral("&Modify Card Information"), QStringLiteral("ModifyBtn"), this);
    auto *help = dialogButton(QStringLiteral("&Help"), QStringLiteral("HelpBtn"), this);
    connect(done, &QPushButton::clicked, this, &QDialog::accept);
    connect(receive, &QPushButton::clicked, this, &TCCForm::ReceivePaymentBtnClick);
    connect(modify, &QPushButton::clicked, this, &TCCForm::ModifyBtnClick);
    connect(help, &QPushButton::clicked, this, [this] { m_prompts.showHelp(kCreditCardPopUpTopic); });
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    for (QPushButton *b : {done, receive, modify, help})
        buttons->addWidget(b);

    auto *layout = new QVBoxLayout(this);
    layout->addLayout(top, 1);
    layout->addLayout(buttons);
    resize(760, 360);
}

// Defined here and not in the header, because the header only forward-declares CreditCardCore and
// unique_ptr needs the full type to delete it.
TCCForm::~TCCForm() = default;

void TCCForm::ReceivePaymentBtnClick()
{
    // The core may turn the command down; then no payment dialog opens and this one stays as it
    // is.
    if (!m_core->confirmReceivePayment())
        return;
    TReceivePay_Form receive(m_data, m_prompts, this);
    receive.exec();
    // What counts is whether the order changed, not how the payment dialog was closed. If it did,
    // this dialog closes as accepted; otherwise it stays open.
    if (receive.orderChanged())
        accept();
}

void TCCForm::ModifyBtnClick()
{
    TPhonePayment phone(m_data, m_prompts, m_dataFolder, this);
    // The result is not used: this dialog stays open whether the card data was changed or not.
    phone.exec();
}

void TCCForm::CardNumClick()
{
    // An error from the reformatting is shown in the error box and does not escape into Qt's event
    // handling.
    guarded(m_prompts, [this] { m_core->reformatCardNumber(); });
}

bool TCCForm::eventFilter(QObject *watched, QEvent *event)
{
    // The type is checked before the cast, since only a mouse event may be read as QMouseEvent.
    // Other buttons and other watched objects go on to QDialog.
    if (watched == m_cardNumber && event->type() == QEvent::MouseButtonRelease
        && static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton) {
        CardNumClick();
        // True ends the event here, so the label does not handle the release as well.
        return true;
    }
    return QDialog::eventFilter(watched, event);
}

} // namespace sw::orders
