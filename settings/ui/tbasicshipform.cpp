/*
 * Builds the shipping dialog and keeps its page and enabled fields in step with the chosen method.
 * Most fields are bound to a settings buffer that m_shipping also works on, so the rules that
 * enable fields and the final save draw on the same pending values. A method button writes its
 * choice there, switches the page and refreshes the enabling. The two grids go another way: their
 * rows are posted straight to the tables, so Cancel does not take them back. Closing by any route
 * ends in done(), which posts what is pending and closes both tables.
 */
#include "settings/ui/tbasicshipform.h"

#include "common/prompts.h"
#include "config/settings.h"
#include "settings/tablesettings.h"
#include "settings/ui/dialogparts.h"
#include "store/datamodule/maindata.h"
#include "store/dataset/dataset.h"
#include "store/dataset/ui/datasetmodel.h"
#include "store/dataset/ui/dbgrid.h"
#include "store/dataset/ui/dbnavigator.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStackedWidget>
#include <QTabWidget>
#include <QVBoxLayout>

namespace sw::settings {

namespace {

constexpr int kHelpTopic = 16;
constexpr int kExtensionsHelpTopic = 17;

// The position of a caption is its button id, and that id is the value bound to WeightMethod: the
// ounces button is 0, pounds 1, pounds and ounces 2. Reordering the list would change what a
// stored setting means, and a longer list needs more slots in m_weightMethods.
constexpr std::array kWeightMethodCaptions{
    "Items are integers of ounces (16 = 1lb.)",
    "Items are integers of pounds (1=1lb.)",
    "Items are pounds and ounces (1.15 = 1lb, 15oz)",
};

constexpr char kHandlingText[] =
    "The handling fee is added to the shipping quote of every package. It is folded into the shipping "
    "charge and never shown to the shopper as a separate fee.";

// The parent may be null for a label handed to sentencePage(), which adopts its parts.
QLabel *text(const char *caption, QWidget *parent)
{
    return new QLabel(QString::fromLatin1(caption), parent);
}

// A page of one sentence with fields in it, as the merchant reads it.
QWidget *sentencePage(std::initializer_list<QWidget *> parts)
{
    // The page starts without a parent and belongs to the caller until it is added to the page
    // stack, which then owns it.
    auto *page = new QWidget;
    auto *flow = new QGridLayout(page);
    int row = 0;
    for (QWidget *part : parts) {
        // Reparenting gives the page ownership of parts that were made with no parent, and puts
        // them inside it.
        part->setParent(page);
        flow->addWidget(part, row++, 0, Qt::AlignLeft);
    }
    // After the loop, row is one past the last part, so the spare height goes to an empty row and
    // the sentence stays at the top. With three parts in rows 0 to 2, row 3 stretches.
    flow->setRowStretch(row, 1);
    return page;
}

struct GridParts
{
    store::DbNavigator *navigator;
    store::DbGrid *grid;
};

// Builds a model, a navigator and a grid over one data source. All three are children of parent
// and die with it, so the returned pointers are for use only, not for deleting. The table need not
// be open yet; the constructor opens both tables after the grids exist.
GridParts tableGrid(Prompts &prompts, store::DataSource *source, const QList<store::DatasetColumn> &columns,
                    const char *name, QWidget *parent)
{
    auto *model = new store::DatasetModel(parent);
    model->setColumns(columns);
    model->setDataSource(source);
    // The handler holds prompts by reference, so prompts must outlive parent. Naming parent as the
    // context drops the connection when parent is destroyed.
    QObject::connect(model, &store::DatasetModel::errorOccurred, parent,
                     [&prompts](const QString &message) { prompts.error(message); });
    auto *navigator = new store::DbNavigator(prompts, parent);
    // The prefix keeps object names apart when the dialog holds two grids: "ShipIt" gives
    // ShipItNavigator and ShipItGrid, "ShipItExt" gives ShipItExtNavigator and ShipItExtGrid.
    navigator->setObjectName(QStringLiteral("%1Navigator").arg(QLatin1String(name)));
    navigator->setDataSource(source);
    auto *grid = new store::DbGrid(prompts, parent);
    grid->setObjectName(QStringLiteral("%1Grid").arg(QLatin1String(name)));
    grid->setDatasetModel(model);
    grid->horizontalHeader()->setStretchLastSection(true);
    grid->verticalHeader()->setDefaultSectionSize(22);
    return {navigator, grid};
}

} // namespace

// m_shipping is built on the buffer inside m_form, so m_form must stay declared before it in the
// class: members are initialised in order of declaration, whatever the order of this list. The
// body creates the widgets first, then binds them, then shows the stored state, and opens the
// tables last.
TBasicShipForm::TBasicShipForm(Prompts &prompts, Settings &settings, const QString &dataFolder,
                               store::TMainDataMod &data, QWidget *parent)
    : QDialog(parent)
    , m_prompts(prompts)
    , m_form(settings, dataFolder, prompts)
    , m_shipping(m_form.buffer())
    , m_data(data)
{
    setObjectName(QStringLiteral("BasicShipForm"));
    setWindowTitle(QStringLiteral("Shipping Method"));

    // Left column: the method buttons and the fields every method shares.
    auto *left = new QVBoxLayout;
    m_methods = new QButtonGroup(this);
    // The numeric value of a choice serves as both the button id and the index into
    // m_methodButtons, so the values must stay within 0 to 5 unless that array grows.
    for (const ShippingChoiceRule &rule : shippingChoiceRules()) {
        auto *button = new QRadioButton(QString::fromLatin1(rule.caption), this);
        button->setObjectName(QStringLiteral("MethodButton%1").arg(int(rule.choice)));
        m_methods->addButton(button, int(rule.choice));
        m_methodButtons[size_t(rule.choice)] = button;
        left->addWidget(button);
        const ShippingChoice choice = rule.choice;
        // The choice is captured by value because the loop variables are gone when the click
        // comes. clicked is sent for a user's click but not for setChecked(), so checking a button
        // from code does not run MethodClick() again.
        connect(button, &QRadioButton::clicked, this, [this, choice] { MethodClick(choice); });
    }
    left->addSpacing(8);
    DefWeightEdit = textEdit(this, "DefWeightEdit");
    DefWeightEdit->setMaximumWidth(70);
    auto *weightRow = new QHBoxLayout;
    weightRow->addWidget(text("Default Weight:", this));
    weightRow->addWidget(DefWeightEdit);
    weightRow->addStretch();
    left->addLayout(weightRow);
    ShowExtensionsLink = new QLabel(QStringLiteral("<a href=\"#\">Show Shipping Extensions</a>"), this);
    ShowExtensionsLink->setObjectName(QStringLiteral("ShowExtensionsLink"));
    // The link has no real target. QLabel does not open links by itself by default, so activating
    // it only emits the signal used here.
    connect(ShowExtensionsLink, &QLabel::linkActivated, this, &TBasicShipForm::ShowExtensionsClick);
    left->addWidget(ShowExtensionsLink);
    left->addWidget(text("Default Shipping Display:", this));
    DefaultShippingMessageEdit = textEdit(this, "DefaultShippingMessageEdit");
    left->addWidget(DefaultShippingMessageEdit);
    auto *information = new QLabel(QStringLiteral("<a href=\"#\">[* Information *]</a>"), this);
    information->setObjectName(QStringLiteral("InformationLink"));
    connect(information, &QLabel::linkActivated, this, &TBasicShipForm::InformationClick);
    left->addWidget(information);
    left->addStretch();

    // Right: one page per method.
    Pages = new QStackedWidget(this);
    Pages->setObjectName(QStringLiteral("Pages"));
    Pages->setMinimumWidth(430);
    // showPage() turns a ShippingPage value straight into a stack index, so the pages must be
    // added in the order of that enum. This empty page takes index 0; the later blocks add the
    // method pages and finish with the extensions page at index 6.
    Pages->addWidget(new QWidget); // ShippingPage::None

    // These fields start as children of the dialog. Adding them to a row layout below moves them
    // into that row's widget, so the members are plain pointers and the widget tree owns the
    // fields. The same holds for the fields of the next pages.
    BasicBaseEdit = textEdit(this, "BasicBaseEdit");
    BasicPercentEdit = textEdit(this, "BasicPercentEdit");
    {
        auto *fields = new QWidget;
        auto *row = new QHBoxLayout(fields);
        row->setContentsMargins(0, 0, 0, 0);
        row->addWidget(text("with a  base shipping fee of $", fields));
        row->addWidget(BasicBaseEdit);
        auto *percent = new QWidget;
        auto *percentRow = new QHBoxLayout(percent);
        percentRow->setContentsMargins(0, 0, 0, 0);
        percentRow->addWidget(BasicPercentEdit);
        percentRow->addWidget(text("%  of the order total", percent));
        // The loose label is created with no parent, since its page does not exist until
        // sentencePage() makes it. The braces list the lines of the sentence from top to bottom.
        Pages->addWidget(sentencePage({text("I charge my customers", nullptr), fields, percent}));
    }
    PerItemFirstEdit = textEdit(this, "PerItemFirstEdit");
    PerItemSecondEdit = textEdit(this, "PerItemSecondEdit");
    {
        auto *first = new QWidget;
        auto *firstRow = new QHBoxLayout(first);
        firstRow->setContentsMargins(0, 0, 0, 0);
        firstRow->addWidget(text("I charge my customers $", first));
        firstRow->addWidget(PerItemFirstEdit);
        auto *second = new QWidget;
        auto *secondRow = new QHBoxLayout(second);
        secondRow->setContentsMargins(0, 0, 0, 0);
        secondRow->addWidget(text("for the first item and $", second));
        secondRow->addWidget(PerItemSecondEdit);
        Pages->addWidget(sentencePage({first, second, text("for each additional item", nullptr)}));
    }
    WeightCalcEdit = textEdit(this, "WeightCalcEdit");
    WeightBaseEdit = textEdit(this, "WeightBaseEdit");
    {
        auto *first = new QWidget;
        auto *firstRow = new QHBoxLayout(first);
        firstRow->setContentsMargins(0, 0, 0, 0);
        firstRow->addWidget(text("I charge my customers $", first));
        firstRow->addWidget(WeightCalcEdit);
        firstRow->addWidget(text("multiplied by the ", first));
        auto *second = new QWidget;
        auto *secondRow = new QHBoxLayout(second);
        secondRow->setContentsMargins(0, 0, 0, 0);
        secondRow->addWidget(text("weight of the item with a base shipping fee of $", second));
        secondRow->addWidget(WeightBaseEdit);
        Pages->addWidget(sentencePage({first, second}));
    }
    AdvancedBaseEdit = textEdit(this, "AdvancedBaseEdit");
    {
        auto *page = new QWidget;
        auto *layout = new QVBoxLayout(page);
        auto *first = new QHBoxLayout;
        first->addWidget(text("I will charge my customers a base shipping fee of $", page));
        first->addWidget(AdvancedBaseEdit);
        first->addStretch();
        layout->addLayout(first);
        layout->addWidget(text("plus the fees in the weights and fees below", page));
        // WEIGHT and FEE are the table's field names; the second string of each pair is the
        // heading the merchant sees. The navigator and grid share the source, so its buttons act
        // on the row selected in the grid.
        const GridParts parts = tableGrid(prompts, data.ShipItSource,
                                          {{QStringLiteral("WEIGHT"), QStringLiteral("Item Weight")},
                                           {QStringLiteral("FEE"), QStringLiteral("Fee for Weight")}},
                                          "ShipIt", page);
        ShipItNavigator = parts.navigator;
        ShipItGrid = parts.grid;
        layout->addWidget(ShipItNavigator);
        layout->addWidget(ShipItGrid, 1);
        Pages->addWidget(page);
    }
    {
        auto *page = new QWidget;
        LiveTabs = new QTabWidget(page);
        LiveTabs->setObjectName(QStringLiteral("LiveTabs"));
        auto *global = new QWidget;
        OriginZipEdit = textEdit(global, "OriginZipEdit");
        // The limit applies to typing and pasting, so a longer zip cannot be entered here.
        OriginZipEdit->setMaxLength(kOriginZipLength);
        OriginZipEdit->setMaximumWidth(80);
        auto *zipRow = new QHBoxLayout;
        zipRow->addWidget(text("Origin Zip:", global));
        zipRow->addWidget(OriginZipEdit);
        zipRow->addStretch();
        auto *handling = new QGroupBox(QStringLiteral("Handling Options"), global);
        HandlingEdit = textEdit(handling, "HandlingEdit");
        HandlingEdit->setMaximumWidth(90);
        CombineCheck = new QCheckBox(handling);
        CombineCheck->setObjectName(QStringLiteral("CombineCheck"));
        auto *combineText = wrappedLabel(
            QStringLiteral("When connecting to retrieve shipping quotes combine all items into one package."), handling);
        auto *handlingLayout = new QGridLayout(handling);
        // The explanation spans all three columns. Below it column 0 holds the dollar sign and the
        // check box, and column 2 takes the spare width, which keeps the short fee field beside
        // its sign.
        handlingLayout->addWidget(wrappedLabel(QString::fromLatin1(kHandlingText), handling), 0, 0, 1, 3);
        handlingLayout->addWidget(text("$", handling), 1, 0);
        handlingLayout->addWidget(HandlingEdit, 1, 1, Qt::AlignLeft);
        handlingLayout->addWidget(CombineCheck, 2, 0);
        handlingLayout->addWidget(combineText, 2, 1, 1, 2);
        handlingLayout->setColumnStretch(2, 1);
        auto *weights = new QGroupBox(QStringLiteral("Site Design Weight Options"), global);
        auto *weightsLayout = new QVBoxLayout(weights);
        // The group makes the three buttons exclusive and gives bindChoice() one object to bind.
        // It does not own the buttons, which belong to the group box.
        m_weightGroup = new QButtonGroup(this);
        QButtonGroup *weightGroup = m_weightGroup;
        for (size_t i = 0; i < kWeightMethodCaptions.size(); ++i) {
            auto *button = new QRadioButton(QString::fromLatin1(kWeightMethodCaptions[i]), weights);
            button->setObjectName(QStringLiteral("WeightMethod%1").arg(i));
            weightGroup->addButton(button, int(i));
            weightsLayout->addWidget(button);
            m_weightMethods[i] = button;
        }
        auto *globalLayout = new QVBoxLayout(global);
        globalLayout->addLayout(zipRow);
        globalLayout->addWidget(handling);
        globalLayout->addWidget(weights);
        globalLayout->addStretch();
        LiveTabs->addTab(global, QStringLiteral("Live Connection Global Options"));

        auto *ups = new QWidget;
        UPSCheck = new QCheckBox(QStringLiteral("Activate Live UPS"), ups);
        UPSCheck->setObjectName(QStringLiteral("UPSCheck"));
        UPSUsernameEdit = textEdit(ups, "UPSUsernameEdit");
        UPSPasswordEdit = textEdit(ups, "UPSPasswordEdit");
        UPSKeyEdit = textEdit(ups, "UPSKeyEdit");
        auto *upsFields = new QFormLayout(ups);
        upsFields->addRow(UPSCheck);
        upsFields->addRow(QStringLiteral("Username"), UPSUsernameEdit);
        upsFields->addRow(QStringLiteral("Password"), UPSPasswordEdit);
        upsFields->addRow(QStringLiteral("Key"), UPSKeyEdit);
        LiveTabs->addTab(ups, QStringLiteral("UPS"));

        auto *usps = new QWidget;
        USPSCheck = new QCheckBox(QStringLiteral("Activate Live USPS"), usps);
        USPSCheck->setObjectName(QStringLiteral("USPSCheck"));
        USPSUsernameEdit = textEdit(usps, "USPSUsernameEdit");
        USPSPasswordEdit = textEdit(usps, "USPSPasswordEdit");
        auto *uspsFields = new QFormLayout(usps);
        uspsFields->addRow(USPSCheck);
        uspsFields->addRow(QStringLiteral("Username"), USPSUsernameEdit);
        uspsFields->addRow(QStringLiteral("Password"), USPSPasswordEdit);
        LiveTabs->addTab(usps, QStringLiteral("USPS"));
        for (const char *carrier : {"FedEx", "DHL Direct"}) {
            auto *soon = new QWidget;
            auto *soonLayout = new QVBoxLayout(soon);
            soonLayout->addWidget(text("Coming Soon!", soon), 0, Qt::AlignCenter);
            LiveTabs->addTab(soon, QString::fromLatin1(carrier));
        }
        // The slots ask m_shipping, not the check box, whether the account fields are enabled, so
        // they rely on the binding having passed the new state on by the time clicked arrives.
        connect(UPSCheck, &QCheckBox::clicked, this, &TBasicShipForm::UPSCheckClick);
        connect(USPSCheck, &QCheckBox::clicked, this, &TBasicShipForm::USPSCheckClick);
        auto *layout = new QVBoxLayout(page);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(LiveTabs);
        Pages->addWidget(page);
    }
    {
        auto *page = new QWidget;
        auto *layout = new QVBoxLayout(page);
        auto *extensionsHelp = makeButton(page, "ExtensionsHelpBtn", QStringLiteral("Shipping Extensions"));
        connect(extensionsHelp, &QPushButton::clicked, this, &TBasicShipForm::ExtensionsHelpClick);
        UseExtensionsCheck = new QCheckBox(QStringLiteral("Use Custom Shipping Extensions"), page);
        UseExtensionsCheck->setObjectName(QStringLiteral("UseExtensionsCheck"));
        const GridParts parts = tableGrid(prompts, data.ShipItExtSource,
                                          {{QStringLiteral("DESCRIPTION"), QStringLiteral("Shipping Description")},
                                           {QStringLiteral("FLATFEE"), QStringLiteral("Add Fee")},
                                           {QStringLiteral("PERCENTAGE"), QStringLiteral("Add Percentage")}},
                                          "ShipItExt", page);
        ShipItExtNavigator = parts.navigator;
        ShipItExtGrid = parts.grid;
        // Column 0 is DESCRIPTION, the first in the list above, and gets extra width for its text.
        // Changing the column order means changing this index too.
        ShipItExtGrid->setColumnWidth(0, 200);
        auto *top = new QHBoxLayout;
        top->addWidget(extensionsHelp);
        top->addWidget(ShipItExtNavigator);
        top->addStretch();
        layout->addLayout(top);
        layout->addWidget(UseExtensionsCheck);
        layout->addWidget(ShipItExtGrid, 1);
        Pages->addWidget(page);
    }

    auto *body = new QHBoxLayout;
    body->addLayout(left);
    body->addWidget(Pages, 1);

    // This field is not bound through the form like the others: its text goes through m_shipping,
    // which is read and connected below.
    CustomCodeEdit = textEdit(this, "CustomCodeEdit");
    const DialogButtons buttons = okCancelHelp(*this);
    connect(buttons.ok, &QPushButton::clicked, this, &TBasicShipForm::OKBtnClick);
    connect(buttons.help, &QPushButton::clicked, this, &TBasicShipForm::HelpBtnClick);
    auto *bottom = buttons.row;
    // Inserting at 0 and then at 1 puts the label and the field, in that order, to the left of the
    // buttons already in the row.
    bottom->insertWidget(0, text("Custom Code:", this));
    bottom->insertWidget(1, CustomCodeEdit);

    auto *layout = new QVBoxLayout(this);
    layout->addLayout(body, 1);
    layout->addLayout(bottom);

    // Every bound widget must exist by now, which is why binding waits until all pages are built.
    // Each line pairs one widget with one member of Settings, and OK later applies them together.
    m_form.bind(BasicBaseEdit, &Settings::Basic_BaseShipping);
    m_form.bind(PerItemFirstEdit, &Settings::basicPerItem_First);
    m_form.bind(PerItemSecondEdit, &Settings::BasicPerItem_Second);
    m_form.bind(WeightBaseEdit, &Settings::Weightbased_BaseFee);
    m_form.bind(AdvancedBaseEdit, &Settings::AdvWeightBased_BaseFee);
    m_form.bind(WeightCalcEdit, &Settings::Weightbased_CalcFee);
    m_form.bind(BasicPercentEdit, &Settings::Basic_BasePercentage);
    m_form.bind(DefaultShippingMessageEdit, &Settings::DefaultShippingMessage);
    m_form.bind(DefWeightEdit, &Settings::DefWeight);
    m_form.bindChoice(m_weightGroup, &Settings::WeightMethod);
    m_form.bind(CombineCheck, &Settings::CombineItems);
    m_form.bind(UPSCheck, &Settings::USEUPS);
    m_form.bind(USPSCheck, &Settings::USEUSPS);
    m_form.bind(UPSUsernameEdit, &Settings::UPSUsername);
    m_form.bind(UPSPasswordEdit, &Settings::UPSPassword);
    m_form.bind(UPSKeyEdit, &Settings::UPSKey);
    m_form.bind(USPSUsernameEdit, &Settings::USPSUsername);
    m_form.bind(USPSPasswordEdit, &Settings::USPSPassword);
    m_form.bind(OriginZipEdit, &Settings::OriginZip);
    m_form.bind(HandlingEdit, &Settings::AddHandling);
    m_form.bind(UseExtensionsCheck, &Settings::UseShippingExtensions);
    // This is read once, as the dialog opens. updateEnabling() does not touch the check box, so
    // changing the method or the carriers leaves it as set here.
    CombineCheck->setEnabled(m_shipping.combineEnabled());
    // The text is set before the signal is connected, so loading the stored code does not count as
    // an edit and is not written back.
    CustomCodeEdit->setText(m_shipping.customCode());
    connect(CustomCodeEdit, &QLineEdit::textChanged, this, [this](const QString &code) { m_shipping.setCustomCode(code); });
    // With no stored choice, no button is checked. Checking one from code emits no clicked, so the
    // page and the enabling have to be set by the two calls that follow.
    if (const std::optional<ShippingChoice> choice = m_shipping.choice())
        m_methodButtons[size_t(*choice)]->setChecked(true);
    showPage(m_shipping.page());
    updateEnabling();
    // One try covers both tables: if ShipIt fails to open, ShipItExt is not tried. The error is
    // shown and the dialog still comes up, so the settings can be edited without the grids.
    try {
        data.ShipIt->open();
        data.ShipItExt->open();
    } catch (const store::DatasetError &error) {
        m_prompts.error(QString::fromUtf8(error.what()));
    }
    resize(720, 400);
    centreOnScreen(*this, parent);
}

// For None the whole stack is hidden, not just switched to its empty page, and currentPage()
// relies on that to report None.
void TBasicShipForm::showPage(ShippingPage page)
{
    Pages->setCurrentIndex(int(page));
    Pages->setVisible(page != ShippingPage::None);
}

ShippingPage TBasicShipForm::currentPage() const
{
    // isHidden() reflects the setVisible() call in showPage(), so the answer holds even before the
    // dialog is on screen. isVisible() would still be false then, and each page would be reported
    // as None.
    return Pages->isHidden() ? ShippingPage::None : ShippingPage(Pages->currentIndex());
}

// Must run after any change to the method or to a carrier's check box, because nothing here
// watches for them. The answers come from m_shipping, so the new state has to be there first.
void TBasicShipForm::updateEnabling()
{
    DefWeightEdit->setEnabled(m_shipping.defaultWeightEnabled());
    DefaultShippingMessageEdit->setEnabled(m_shipping.displayEnabled());
    // The link is hidden where the field beside it is only disabled, so the extensions page cannot
    // be reached from a method that does not use the display text.
    ShowExtensionsLink->setVisible(m_shipping.displayEnabled());
    for (QWidget *w : {UPSUsernameEdit, UPSPasswordEdit, UPSKeyEdit})
        w->setEnabled(m_shipping.upsFieldsEnabled());
    for (QWidget *w : {USPSUsernameEdit, USPSPasswordEdit})
        w->setEnabled(m_shipping.uspsFieldsEnabled());
}

void TBasicShipForm::MethodClick(ShippingChoice choice)
{
    // A user's click has already checked the button; this line keeps the buttons right when the
    // method is called directly. The choice is stored before updateEnabling() runs, since the
    // enabling depends on it.
    m_methodButtons[size_t(choice)]->setChecked(true);
    m_shipping.setChoice(choice);
    showPage(shippingChoiceRule(choice).page);
    updateEnabling();
}

void TBasicShipForm::ShowExtensionsClick()
{
    // Only the page changes: the method stays chosen and its button checked. Clicking that button
    // again still emits clicked, which brings the method's own page back.
    showPage(ShippingPage::Extensions);
}

void TBasicShipForm::InformationClick()
{
    m_prompts.notice(QString::fromLatin1(kShippingInformation));
}

void TBasicShipForm::ExtensionsHelpClick()
{
    m_prompts.showHelp(kExtensionsHelpTopic);
}

void TBasicShipForm::UPSCheckClick()
{
    updateEnabling();
}

void TBasicShipForm::USPSCheckClick()
{
    updateEnabling();
}

void TBasicShipForm::OKBtnClick()
{
    // A failed save has been reported and changed nothing; the dialog stays open.
    if (m_form.apply().saved())
        accept();
}

void TBasicShipForm::HelpBtnClick()
{
    m_prompts.showHelp(kHelpTopic);
}

void TBasicShipForm::done(int result)
{
    // The tables are tried in order and the first refusal stops the chain. If ShipIt is refused,
    // ShipItExt is not tried; if ShipItExt is refused, the ShipIt row is already posted. Neither
    // table is closed until both have passed, so the merchant can correct the row and close again.
    if (!postPendingRow(*m_data.ShipIt, m_prompts) || !postPendingRow(*m_data.ShipItExt, m_prompts))
        return;
    m_data.ShipIt->close();
    m_data.ShipItExt->close();
    QDialog::done(result);
}

} // namespace sw::settings
