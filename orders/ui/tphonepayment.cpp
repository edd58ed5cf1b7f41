/*
 * Shows the current order's card details for entry by hand and stores them on OK. The edit fields
 * are bound to the shared order source, so typing goes into the order's pending edit rather than
 * into copies held by the dialog. PhonePaymentCore supplies the card types and does the storing;
 * leaving without OK discards the pending edit through the rejected signal.
 */
#include "orders/ui/tphonepayment.h"

#include "common/prompts.h"

#include "orders/orderdialogs.h"
#include "orders/ordertexts.h"
#include "orders/ui/dialogparts.h"
#include "store/datamodule/maindata.h"
#include "store/dataset/dataset.h"
#include "store/dataset/ui/fieldbinding.h"

#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace sw::orders {

namespace {

// Creates an edit tied to one order field and reports binding errors as notices. The lambda keeps
// a reference to the prompts, which must outlive the parent; the connection ends when the parent
// is destroyed.
QLineEdit *boundEdit(const char *field, const QString &name, store::TMainDataMod &data, Prompts &prompts,
                     QWidget *parent)
{
    auto *edit = new QLineEdit(parent);
    edit->setObjectName(name);
    auto *binding = new store::FieldBinding(edit, data.ORDERSSOURCE, QLatin1String(field));
    QObject::connect(binding, &store::FieldBinding::errorOccurred, parent,
                     [&prompts](const QString &message) { prompts.notice(message); });
    return edit;
}

} // namespace

TPhonePayment::TPhonePayment(store::TMainDataMod &data, Prompts &prompts, const QString &dataFolder, QWidget *parent)
    : QDialog(parent)
    , m_data(data)
    , m_prompts(prompts)
{
    setObjectName(QStringLiteral("PhonePayment"));
    setWindowTitle(QStringLiteral("Phone Payment"));
    // A failure is reported and leaves m_core null while the dialog is still built, so later uses
    // have to test the pointer.
    guarded(prompts, [&] { m_core = std::make_unique<PhonePaymentCore>(data, dataFolder); });

    auto *layout = new QVBoxLayout(this);
    auto *grid = new QGridLayout;
    addFieldRow(*grid, 0, QStringLiteral("Name:"), data.ORDERSSOURCE, QLatin1String(kName), this);
    addFieldRow(*grid, 1, QStringLiteral("Company:"), data.ORDERSSOURCE, QLatin1String(kCompany), this);
    addFieldRow(*grid, 2, QStringLiteral("Phone:"), data.ORDERSSOURCE, QStringLiteral("PHONE"), this);
    addFieldRow(*grid, 3, QStringLiteral("Invoice:"), data.ORDERSSOURCE, QLatin1String(kInv), this);
    addFieldRow(*grid, 4, QStringLiteral("TOTAL:"), data.ORDERSSOURCE, QLatin1String(kTotal), this);

    auto *cardType = new QComboBox(this);
    cardType->setObjectName(QStringLiteral("CardTypeBox"));
    cardType->setEditable(true);
    // The list is filled before the binding is made, because filling an empty combo box selects
    // its first item, which a bound box could take for a choice. Being editable, the box also
    // accepts a type not listed.
    if (m_core)
        cardType->addItems(m_core->cardTypes());
    new store::FieldBinding(cardType, data.ORDERSSOURCE, QLatin1String(kCardType));
    grid->addWidget(new QLabel(QStringLiteral("Card Type:"), this), 5, 0);
    grid->addWidget(cardType, 5, 1);
    grid->addWidget(new QLabel(QStringLiteral("Card Number:"), this), 6, 0);
    grid->addWidget(boundEdit(kCardNum, QStringLiteral("CardNumEdit"), data, prompts, this), 6, 1);
    auto *expiry = new QHBoxLayout;
    QLineEdit *month = boundEdit("CCMONTH", QStringLiteral("MonthEdit"), data, prompts, this);
    QLineEdit *year = boundEdit("CCYEAR", QStringLiteral("YearEdit"), data, prompts, this);
    // Each part holds at most two characters, such as 09 and 27. The width of four zeros leaves
    // room for the frame around them.
    for (QLineEdit *e : {month, year}) {
        e->setMaxLength(2);
        e->setMaximumWidth(e->fontMetrics().horizontalAdvance(QStringLiteral("0000")));
    }
    expiry->addWidget(month);
    expiry->addWidget(new QLabel(QStringLiteral("/"), this));
    expiry->addWidget(year);
    expiry->addStretch();
    grid->addWidget(new QLabel(QStringLiteral("Expires Mo. / Yr.:"), this), 7, 0);
    grid->addLayout(expiry, 7, 1);
    grid->addWidget(new QLabel(QStringLiteral("CC Phone:"), this), 8, 0);
    grid->addWidget(boundEdit("CCPHONE", QStringLiteral("CCPhoneEdit"), data, prompts, this), 8, 1);
    layout->addLayout(grid);

    const OkCancelHelp buttons = addOkCancelHelp(*this, *layout, prompts, kPhonePaymentTopic);
    connect(buttons.ok, &QPushButton::clicked, this, &TPhonePayment::OKBtnClick);
    connect(buttons.cancel, &QPushButton::clicked, this, &TPhonePayment::CancelBtnClick);
    // However the dialog is left without OK (Cancel, Escape, its close box), what was
    // typed is dropped, so the shared order table is not left in edit.
    connect(this, &QDialog::rejected, this, [this] { guarded(m_prompts, [this] { discardPending(*m_data.ORDERs); }); });
    resize(420, 330);
}

// Defaulted here, where PhonePaymentCore is a complete type, which destroying m_core requires.
TPhonePayment::~TPhonePayment() = default;

void TPhonePayment::OKBtnClick()
{
    // Stays false when ok() throws, so an error and a refusal both keep the dialog open.
    bool stored = false;
    guarded(m_prompts, [this, &stored] { stored = !m_core || m_core->ok(); });
    // A refused post keeps the dialog open with what was typed.
    if (stored)
        accept();
}

void TPhonePayment::CancelBtnClick()
{
    // Emits rejected, and the connection made in the constructor does the discarding, so Cancel
    // needs no cleanup of its own.
    reject();
}

} // namespace sw::orders
