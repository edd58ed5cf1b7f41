#include "settings/ui/toptions_cc_form.h"

#include "common/prompts.h"
#include "config/settings.h"
#include "settings/settingsedit.h"
#include "settings/ui/dialogparts.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QDir>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QVBoxLayout>

namespace sw::settings {

namespace {

constexpr int kHelpTopic = 12;

QString cardListNotSavedText(const QString &dataFolder)
{
    return QStringLiteral("The card list could not be saved to %1 in the data folder %2, so nothing was "
                          "changed. Check that the folder can be written, then press OK again.")
        .arg(QLatin1String(kCardListFileName), QDir::toNativeSeparators(dataFolder));
}

QCheckBox *check(QWidget *parent, const char *name, const char *caption)
{
    auto *box = new QCheckBox(QString::fromLatin1(caption), parent);
    box->setObjectName(QString::fromLatin1(name));
    return box;
}

} // namespace

TOPTIONS_CC_FORM::TOPTIONS_CC_FORM(Prompts &prompts, Settings &settings, const QString &dataFolder, QWidget *parent)
    : QDialog(parent)
    , m_prompts(prompts)
    , m_settings(settings)
    , m_dataFolder(dataFolder)
{
    setObjectName(QStringLiteral("OPTIONS_CC_FORM"));
    setWindowTitle(QStringLiteral("Payment Options"));
    PageControl1 = new QTabWidget(this);
    PageControl1->setObjectName(QStringLiteral("PageControl1"));

    auto *general = new QWidget;
    AcceptCCCheck = check(general, "AcceptCCCheck", "I will accept credit cards");
    auto *cardsBox = new QGroupBox(general);
    CardList = new QListWidget(cardsBox);
    CardList->setObjectName(QStringLiteral("CardList"));
    CardList->setToolTip(QString::fromLatin1(kRemoveCardHint));
    CardEdit = textEdit(cardsBox, "CardEdit");
    AddBtn = makeButton(cardsBox, "AddBtn", QStringLiteral("Add"));
    auto *entryRow = new QHBoxLayout;
    entryRow->addWidget(CardEdit);
    entryRow->addWidget(AddBtn);
    auto *cardsLayout = new QVBoxLayout(cardsBox);
    cardsLayout->addWidget(CardList);
    cardsLayout->addLayout(entryRow);
    cardsLayout->addWidget(wrappedLabel(QString::fromLatin1(kRemoveCardHint), cardsBox));

    auto *other = new QGroupBox(QStringLiteral("Other Payment Types"), general);
    ChecksByMailCheck = check(other, "ChecksByMailCheck", "Payments by mail");
    PurchaseOrderCheck = check(other, "PurchaseOrderCheck", "Purchase orders");
    CodOrdersCheck = check(other, "CodOrdersCheck", "C.O.D. orders");
    CardsByPhoneCheck = check(other, "CardsByPhoneCheck", "Credit Card by phone");
    CodFeeEdit = numberEdit(other, "CodFeeEdit");
    auto *fee = new QFormLayout;
    fee->addRow(QStringLiteral("C.O.D. fee:"), CodFeeEdit);
    auto *otherLayout = new QVBoxLayout(other);
    otherLayout->addWidget(ChecksByMailCheck);
    otherLayout->addWidget(PurchaseOrderCheck);
    otherLayout->addWidget(CodOrdersCheck);
    otherLayout->addWidget(CardsByPhoneCheck);
    otherLayout->addLayout(fee);
    otherLayout->addStretch();

    auto *columns = new QHBoxLayout;
    columns->addWidget(cardsBox, 1);
    columns->addWidget(other, 1);
    auto *generalLayout = new QVBoxLayout(general);
    generalLayout->addWidget(AcceptCCCheck);
    generalLayout->addLayout(columns);
    PageControl1->addTab(general, QStringLiteral("General Methods"));

    auto *processing = new QWidget;
    auto *how = new QGroupBox(QStringLiteral("How I will accept credit cards:"), processing);
    LocalRadio = new QRadioButton(QStringLiteral("Directly from my Web site to be processed later manually."), how);
    LocalRadio->setObjectName(QStringLiteral("LocalRadio"));
    RemoteRadio = new QRadioButton(QStringLiteral("At a remote Web site using an HTML Form Method."), how);
    RemoteRadio->setObjectName(QStringLiteral("RemoteRadio"));
    RealtimeRadio = new QRadioButton(
        QStringLiteral("Directly on my Web site using realtime background credit card processing."), how);
    RealtimeRadio->setObjectName(QStringLiteral("RealtimeRadio"));
    auto *group = new QButtonGroup(this);
    group->addButton(LocalRadio);
    group->addButton(RemoteRadio);
    group->addButton(RealtimeRadio);
    auto *howLayout = new QVBoxLayout(how);
    howLayout->addWidget(LocalRadio);
    howLayout->addWidget(RemoteRadio);
    howLayout->addWidget(RealtimeRadio);
    auto *options = new QGroupBox(QStringLiteral("Other Options"), processing);
    CVVCheck = check(options, "CVVCheck", "Ask for and require CVV Input.");
    CCPhoneCheck = check(options, "CCPhoneCheck", "Ask for bank phone number printed on credit card.");
    auto *optionsLayout = new QVBoxLayout(options);
    optionsLayout->addWidget(CVVCheck);
    optionsLayout->addWidget(CCPhoneCheck);
    auto *processingLayout = new QVBoxLayout(processing);
    processingLayout->addWidget(how);
    processingLayout->addWidget(options);
    processingLayout->addStretch();
    PageControl1->addTab(processing, QStringLiteral("Card Processing Methods"));

    auto *ok = makeButton(this, "OKBtn", QStringLiteral("&OK"));
    ok->setDefault(true);
    auto *cancel = makeButton(this, "CancelBtn", QStringLiteral("&Cancel"));
    auto *help = makeButton(this, "HelpBtn", QStringLiteral("&Help"));
    connect(ok, &QPushButton::clicked, this, &TOPTIONS_CC_FORM::OKBtnClick);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(help, &QPushButton::clicked, this, &TOPTIONS_CC_FORM::HelpBtnClick);
    connect(AddBtn, &QPushButton::clicked, this, &TOPTIONS_CC_FORM::AddBtnClick);
    connect(CardList, &QListWidget::itemDoubleClicked, this,
            [this](QListWidgetItem *item) { CardListDblClick(CardList->row(item)); });
    for (QAbstractButton *box : {static_cast<QAbstractButton *>(AcceptCCCheck), static_cast<QAbstractButton *>(LocalRadio),
                                 static_cast<QAbstractButton *>(RemoteRadio),
                                 static_cast<QAbstractButton *>(RealtimeRadio)})
        connect(box, &QAbstractButton::clicked, this, &TOPTIONS_CC_FORM::updateEnabling);
    connect(CardEdit, &QLineEdit::textChanged, this, &TOPTIONS_CC_FORM::updateEnabling);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(PageControl1);
    layout->addLayout(buttonRow({ok, cancel, help}));

    const std::optional<QStringList> cards = readCardList(dataFolder);
    if (!cards)
        m_prompts.error(QStringLiteral("The card list %1 cannot be read; it starts empty.")
                            .arg(QDir::toNativeSeparators(QDir(dataFolder).filePath(QLatin1String(kCardListFileName)))));
    const PaymentOptions o = PaymentOptions::load(settings, cards.value_or(QStringList()));
    m_cards = o.cards;
    CardList->addItems(m_cards);
    AcceptCCCheck->setChecked(o.AcceptCC);
    LocalRadio->setChecked(o.processing == CardProcessing::Local);
    RemoteRadio->setChecked(o.processing == CardProcessing::Remote);
    RealtimeRadio->setChecked(o.processing == CardProcessing::Realtime);
    CVVCheck->setChecked(o.AskCVV);
    CCPhoneCheck->setChecked(o.AskCCPhone);
    ChecksByMailCheck->setChecked(o.ChecksByMail);
    PurchaseOrderCheck->setChecked(o.PurchaseOrder);
    CodOrdersCheck->setChecked(o.CodOrders);
    CardsByPhoneCheck->setChecked(o.CardsByPhone);
    CodFeeEdit->setText(o.CODFEE);
    updateEnabling();
    PageControl1->setCurrentIndex(0);
    resize(560, 360);
    centreOnScreen(*this, parent);
}

PaymentOptions TOPTIONS_CC_FORM::current() const
{
    PaymentOptions o;
    o.AcceptCC = AcceptCCCheck->isChecked();
    if (LocalRadio->isChecked())
        o.processing = CardProcessing::Local;
    else if (RemoteRadio->isChecked())
        o.processing = CardProcessing::Remote;
    else if (RealtimeRadio->isChecked())
        o.processing = CardProcessing::Realtime;
    o.AskCVV = CVVCheck->isChecked();
    o.AskCCPhone = CCPhoneCheck->isChecked();
    o.ChecksByMail = ChecksByMailCheck->isChecked();
    o.PurchaseOrder = PurchaseOrderCheck->isChecked();
    o.CodOrders = CodOrdersCheck->isChecked();
    o.CardsByPhone = CardsByPhoneCheck->isChecked();
    o.CODFEE = CodFeeEdit->text();
    o.cards = m_cards;
    return o;
}

void TOPTIONS_CC_FORM::updateEnabling()
{
    const PaymentOptions o = current();
    const bool cards = o.cardControlsEnabled();
    for (QWidget *w : {static_cast<QWidget *>(CardList), static_cast<QWidget *>(CardEdit),
                       static_cast<QWidget *>(LocalRadio), static_cast<QWidget *>(RemoteRadio),
                       static_cast<QWidget *>(RealtimeRadio), static_cast<QWidget *>(CardsByPhoneCheck),
                       static_cast<QWidget *>(CCPhoneCheck)})
        w->setEnabled(cards);
    AddBtn->setEnabled(o.addEnabled(CardEdit->text()));
    CVVCheck->setEnabled(o.cvvEnabled());
}

void TOPTIONS_CC_FORM::AddBtnClick()
{
    PaymentOptions o = current();
    o.addCard(CardEdit->text());
    m_cards = o.cards;
    CardList->clear();
    CardList->addItems(m_cards);
    CardEdit->clear();
    updateEnabling();
}

void TOPTIONS_CC_FORM::CardListDblClick(int row)
{
    PaymentOptions o = current();
    o.removeCard(row);
    m_cards = o.cards;
    CardList->clear();
    CardList->addItems(m_cards);
}

void TOPTIONS_CC_FORM::OKBtnClick()
{
    const PaymentOptions o = current();
    Settings changed = m_settings;
    o.store(changed);
    const std::optional<QStringList> before = readCardList(m_dataFolder);
    if (!writeCardList(m_dataFolder, o.cards)) {
        m_prompts.error(cardListNotSavedText(m_dataFolder));
        return;
    }
    if (!commitSettings(m_settings, changed, m_dataFolder)) {
        // Put the old list back, so the two files still belong together.
        if (before)
            writeCardList(m_dataFolder, *before);
        m_prompts.error(settingsNotSavedText(m_dataFolder));
        return;
    }
    accept();
}

void TOPTIONS_CC_FORM::HelpBtnClick()
{
    m_prompts.showHelp(kHelpTopic);
}

} // namespace sw::settings
