/*
 * Lets the user pick a letter template and passes its name to the core, which completes the order.
 * OK is enabled by the core's rule on the chosen text, checked once at opening and again at each
 * change of the choice.
 */
#include "orders/ui/tcompleteorderform.h"

#include "common/prompts.h"
#include "orders/orderletters.h"
#include "orders/ordertexts.h"
#include "orders/ui/dialogparts.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace sw::orders {

TCompleteOrderForm::TCompleteOrderForm(store::TMainDataMod &data, Prompts &prompts, const QString &dataFolder,
                                       QWidget *parent)
    : QDialog(parent)
    , m_prompts(prompts)
    , m_core(std::make_unique<CompleteOrderCore>(data, prompts, dataFolder))
{
    setObjectName(QStringLiteral("CompleteOrderForm"));
    setWindowTitle(QStringLiteral("Complete Order"));
    auto *layout = new QVBoxLayout(this);
    auto *label = new QLabel(QStringLiteral("Please Select a \"Thank You\" letter:"), this);
    m_templates = new QComboBox(this);
    m_templates->setObjectName(QStringLiteral("TemplateBox"));
    label->setBuddy(m_templates);
    // If the templates can't be read, the error is shown and the dialog still opens, with whatever
    // was added so far.
    guarded(prompts, [this] { m_templates->addItems(m_core->templateChoices()); });
    // Filling an empty combo box selects its first entry; -1 clears that, so a letter goes out
    // only by a deliberate choice.
    m_templates->setCurrentIndex(-1);
    layout->addWidget(label);
    layout->addWidget(m_templates);

    m_ok = dialogButton(QStringLiteral("&OK"), QStringLiteral("OKBtn"), this);
    m_ok->setDefault(true);
    auto *cancel = dialogButton(QStringLiteral("&Cancel"), QStringLiteral("CancelBtn"), this);
    connect(m_ok, &QPushButton::clicked, this, &TCompleteOrderForm::OKBtnClick);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_templates, &QComboBox::currentTextChanged, this, &TCompleteOrderForm::updateOk);
    auto *row = new QHBoxLayout;
    row->addStretch();
    row->addWidget(m_ok);
    row->addWidget(cancel);
    layout->addLayout(row);
    // The signal was connected after the list was filled, so the first state of OK has to be set
    // by hand.
    updateOk();
    resize(380, 130);
}

TCompleteOrderForm::~TCompleteOrderForm() = default;

void TCompleteOrderForm::updateOk()
{
    m_ok->setEnabled(CompleteOrderCore::okEnabled(m_templates->currentText()));
}

void TCompleteOrderForm::OKBtnClick()
{
    // A false from ok() keeps the dialog open with the template still chosen. The flag starts
    // true, so after an error box the dialog closes.
    bool close = true;
    guarded(m_prompts, [this, &close] { close = m_core->ok(m_templates->currentText()); });
    if (close)
        accept();
}

void TCompleteOrderForm::keyPressEvent(QKeyEvent *event)
{
    // This dialog has no Help button, so F1 is caught here. Other keys go to QDialog, which
    // handles Escape and Enter.
    if (event->key() == Qt::Key_F1) {
        m_prompts.showHelp(kCompleteOrderTopic);
        return;
    }
    QDialog::keyPressEvent(event);
}

} // namespace sw::orders
