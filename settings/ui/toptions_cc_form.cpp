/*
 * Lets the user choose payment types, card processing and the accepted card names on two tabs. The
 * check boxes, radio buttons and fee are bound through m_form to its buffer, and m_options is
 * built over that same buffer and also holds the card list. Handlers change m_options first and
 * then redraw the list or the enabled states from it, so the widgets never serve as the record of
 * the cards. OK stores everything with a single apply().
 */
#include "settings/ui/toptions_cc_form.h"

#include "common/prompts.h"
#include "config/settings.h"
#include "settings/ui/dialogparts.h"

#include <QButtonGroup>
#include <QCheckBox>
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

// Makes a check box with an object name and a caption. Both are read as Latin-1, so text outside
// that range would come out wrong.
QCheckBox *check(QWidget *parent, const char *name, const char *caption)
{
    auto *box = new QCheckBox(QString::fromLatin1(caption), parent);
    box->setObjectName(QString::fromLatin1(name));
    return box;
}

} // namespace

// The order matters here: widgets, connections, m_options, bindings, then the first
// updateEnabling(). The handlers dereference m_options, which is still null while the widgets are
// being built, so nothing may click a button or change CardEdit before it is created.
TOPTIONS_CC_FORM::TOPTIONS_CC_FORM(Prompts &prompts, Settings &settings, const QString &dataFolder, QWidget *parent)
    : QDialog(parent)
    , m_prompts(prompts)
    , m_form(settings, dataFolder, prompts)
{
    setObjectName(QStringLiteral("OPTIONS_CC_FORM"));
    setWindowTitle(QStringLiteral("Payment Options"));
    PageControl1 = new QTabWidget(this);
    PageControl1->setObjectName(QStringLiteral("PageControl1"));

    // Created without a parent; addTab() below hands the page to the tab widget, which then owns
    // it.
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
    CodFeeEdit = textEdit(other, "CodFeeEdit");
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
    // A button group is exclusive by default, so checking one radio button unchecks the other two.
    // Each button is still bound to a Settings member of its own.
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

    const DialogButtons buttons = okCancelHelp(*this);
    connect(buttons.ok, &QPushButton::clicked, this, &TOPTIONS_CC_FORM::OKBtnClick);
    connect(buttons.help, &QPushButton::clicked, this, &TOPTIONS_CC_FORM::HelpBtnClick);
    connect(AddBtn, &QPushButton::clicked, this, &TOPTIONS_CC_FORM::AddBtnClick);
    // Turns the item into its zero-based row before anything is removed, so a double click on the
    // third card passes 2. The item itself is deleted when showCards() clears the list, so it must
    // not be used after the call.
    connect(CardList, &QListWidget::itemDoubleClicked, this,
            [this](QListWidgetItem *item) { CardListDblClick(CardList->row(item)); });
    // The casts give the braced list a single element type, without which the loop would not
    // compile. clicked is emitted for user clicks and not for setChecked(), so values set by code
    // do not run updateEnabling() this way; the constructor calls it once itself.
    for (QAbstractButton *box : {static_cast<QAbstractButton *>(AcceptCCCheck), static_cast<QAbstractButton *>(LocalRadio),
                                 static_cast<QAbstractButton *>(RemoteRadio),
                                 static_cast<QAbstractButton *>(RealtimeRadio)})
        connect(box, &QAbstractButton::clicked, this, &TOPTIONS_CC_FORM::updateEnabling);
    connect(CardEdit, &QLineEdit::textChanged, this, &TOPTIONS_CC_FORM::updateEnabling);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(PageControl1);
    layout->addLayout(buttons.row);

    const std::optional<QStringList> cards = readCardList(dataFolder);
    // An empty optional means the card list could not be read, which is reported before the dialog
    // goes on with no cards. A list that was read but has no entries gives no message.
    if (!cards)
        m_prompts.error(cardListUnreadableText(dataFolder));
    // Built after the list is read and before the first use of m_options in showCards(). The
    // member is declared after m_form, so it is destroyed before the form whose buffer it was
    // given.
    m_options = std::make_unique<PaymentOptions>(m_form.buffer(), cards.value_or(QStringList()));
    showCards();
    m_form.bind(AcceptCCCheck, &Settings::AcceptCC);
    m_form.bind(LocalRadio, &Settings::CC_Local);
    m_form.bind(RemoteRadio, &Settings::CC_Remote);
    m_form.bind(RealtimeRadio, &Settings::CC_Rtime);
    m_form.bind(CVVCheck, &Settings::AskCVV);
    m_form.bind(CCPhoneCheck, &Settings::AskCCPhone);
    m_form.bind(ChecksByMailCheck, &Settings::ChecksByMail);
    m_form.bind(PurchaseOrderCheck, &Settings::PurchaseOrder);
    m_form.bind(CodOrdersCheck, &Settings::CodOrders);
    m_form.bind(CardsByPhoneCheck, &Settings::CardsByPhone);
    m_form.bind(CodFeeEdit, &Settings::CODFEE);
    // Sets the first enabled states, once the fields are bound and m_options exists.
    updateEnabling();
    PageControl1->setCurrentIndex(0);
    resize(560, 360);
    centreOnScreen(*this, parent);
}

// Takes the states from m_options and not from the widgets, so a change has to reach the buffer
// before this runs. Seven controls share one answer, while the Add button and the CVV box each
// have their own rule. AcceptCCCheck is left out of the list and so stays usable for turning cards
// back on.
void TOPTIONS_CC_FORM::updateEnabling()
{
    const bool cards = m_options->cardControlsEnabled();
    for (QWidget *w : {static_cast<QWidget *>(CardList), static_cast<QWidget *>(CardEdit),
                       static_cast<QWidget *>(LocalRadio), static_cast<QWidget *>(RemoteRadio),
                       static_cast<QWidget *>(RealtimeRadio), static_cast<QWidget *>(CardsByPhoneCheck),
                       static_cast<QWidget *>(CCPhoneCheck)})
        w->setEnabled(cards);
    AddBtn->setEnabled(m_options->addEnabled(CardEdit->text()));
    CVVCheck->setEnabled(m_options->cvvEnabled());
}

// Rebuilds the whole list from m_options, which keeps row numbers in the widget equal to positions
// in cards(). Any selection is lost in the process.
void TOPTIONS_CC_FORM::showCards()
{
    CardList->clear();
    CardList->addItems(m_options->cards());
}

// Passes the text on as typed and redraws from m_options, so the list shows what was really kept.
// clear() emits textChanged only if there was text, so the explicit updateEnabling() also covers
// an edit that was already empty.
void TOPTIONS_CC_FORM::AddBtnClick()
{
    m_options->addCard(CardEdit->text());
    showCards();
    CardEdit->clear();
    updateEnabling();
}

// `row` must be a position in the list as last shown, because it is passed on unchanged as the
// index to remove. The change stays in m_options until OK.
void TOPTIONS_CC_FORM::CardListDblClick(int row)
{
    m_options->removeCard(row);
    showCards();
}

// No separate call stores the cards here; apply() is the one save for the list and the settings.
void TOPTIONS_CC_FORM::OKBtnClick()
{
    // The card list and sw.ini are saved together or not at all; a failure has been
    // reported and the dialog stays open.
    if (m_form.apply().saved())
        accept();
}

void TOPTIONS_CC_FORM::HelpBtnClick()
{
    m_prompts.showHelp(kHelpTopic);
}

} // namespace sw::settings
