/*
 * Lets the merchant edit the shipping log, choose complete or partial shipment and pick a letter
 * template, then passes the choices to the core. The radio choice reaches the core as it changes,
 * while the template text is read only on OK. OK closes the dialog just when the core agrees;
 * leaving by rejection runs the core's cancel().
 */
#include "orders/ui/tshipping_log.h"

#include "common/prompts.h"

#include "orders/orderletters.h"
#include "orders/ordertexts.h"
#include "orders/ui/dialogparts.h"
#include "store/datamodule/maindata.h"
#include "store/dataset/dataset.h"

#include <QComboBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

namespace sw::orders {

TShipping_Log::TShipping_Log(store::TMainDataMod &data, Prompts &prompts, const QString &dataFolder, QWidget *parent)
    : QDialog(parent)
    , m_prompts(prompts)
    , m_core(std::make_unique<ShippingWizardCore>(data, prompts, dataFolder))
{
    setObjectName(QStringLiteral("Shipping_Log"));
    setWindowTitle(QStringLiteral("Shipping Wizard"));
    auto *layout = new QVBoxLayout(this);

    auto *mark = new QGroupBox(QStringLiteral("Mark Order"), this);
    auto *markLayout = new QVBoxLayout(mark);
    m_completely = new QRadioButton(QStringLiteral("Co&mpletely Shipped"), mark);
    m_completely->setObjectName(QStringLiteral("CompletelyShipped"));
    m_completely->setChecked(true);
    m_partially = new QRadioButton(QStringLiteral("&Partially Shipped"), mark);
    m_partially->setObjectName(QStringLiteral("PartiallyShipped"));
    // One connection serves both buttons, because radio buttons with the same parent exclude each
    // other: choosing Partially sends true, going back to Completely sends false. Nothing is sent
    // at opening, so the core then works with its own starting value.
    connect(m_partially, &QRadioButton::toggled, this, [this](bool on) { m_core->setPartiallyShipped(on); });
    markLayout->addWidget(m_completely);
    markLayout->addWidget(m_partially);

    auto *letter = new QGroupBox(QStringLiteral("Optional Tessiva Template"), this);
    auto *letterLayout = new QVBoxLayout(letter);
    letterLayout->addWidget(
        new QLabel(QStringLiteral("If no Tessiva Template is selected, no letter will be sent:"), letter));
    m_templates = new QComboBox(letter);
    m_templates->setObjectName(QStringLiteral("TemplateBox"));
    guarded(prompts, [this] { m_templates->addItems(m_core->templateChoices()); });
    letterLayout->addWidget(m_templates);

    auto *top = new QHBoxLayout;
    top->addWidget(mark);
    top->addWidget(letter, 1);
    layout->addLayout(top);
    addDetailGrid(*layout, prompts, data.Shipping_LOGSource, shippingLogColumns(), this);
    const OkCancelHelp buttons = addOkCancelHelp(*this, *layout, prompts, kShippingWizardTopic);
    connect(buttons.ok, &QPushButton::clicked, this, &TShipping_Log::OKBtnClick);
    connect(buttons.cancel, &QPushButton::clicked, this, &TShipping_Log::CancelBtnClick);
    // Tied to the rejected signal and not to the button, so that Escape and closing the window
    // also run the core's cancel().
    connect(this, &QDialog::rejected, this, [this] { guarded(m_prompts, [this] { m_core->cancel(); }); });
    resize(720, 420);
}

TShipping_Log::~TShipping_Log() = default;

void TShipping_Log::OKBtnClick()
{
    // Starts as false, so the dialog stays open with its entries unless ok() returns true.
    bool close = false;
    guarded(m_prompts, [this, &close] { close = m_core->ok(m_templates->currentText()); });
    if (close)
        accept();
}

void TShipping_Log::CancelBtnClick()
{
    // Must not call the core's cancel() itself: reject() emits rejected, and the connection made
    // in the constructor would run it a second time.
    reject();
}

} // namespace sw::orders
