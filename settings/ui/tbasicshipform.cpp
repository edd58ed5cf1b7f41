#include "settings/ui/tbasicshipform.h"

#include "common/prompts.h"
#include "config/settings.h"
#include "settings/settingsedit.h"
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

constexpr std::array kWeightMethodCaptions{
    "Items are integers of ounces (16 = 1lb.)",
    "Items are integers of pounds (1=1lb.)",
    "Items are pounds and ounces (1.15 = 1lb, 15oz)",
};

constexpr char kHandlingText[] =
    "The handling fee is added to the shipping quote of every package. It is folded into the shipping "
    "charge and never shown to the shopper as a separate fee.";

QLabel *text(const char *caption, QWidget *parent)
{
    return new QLabel(QString::fromLatin1(caption), parent);
}

// A page of one sentence with fields in it, as the merchant reads it.
QWidget *sentencePage(std::initializer_list<QWidget *> parts)
{
    auto *page = new QWidget;
    auto *flow = new QGridLayout(page);
    int row = 0;
    for (QWidget *part : parts) {
        part->setParent(page);
        flow->addWidget(part, row++, 0, Qt::AlignLeft);
    }
    flow->setRowStretch(row, 1);
    return page;
}

struct GridParts
{
    store::DbNavigator *navigator;
    store::DbGrid *grid;
};

GridParts tableGrid(Prompts &prompts, store::DataSource *source, const QList<store::DatasetColumn> &columns,
                    const char *name, QWidget *parent)
{
    auto *model = new store::DatasetModel(parent);
    model->setColumns(columns);
    model->setDataSource(source);
    QObject::connect(model, &store::DatasetModel::errorOccurred, parent,
                     [&prompts](const QString &message) { prompts.error(message); });
    auto *navigator = new store::DbNavigator(prompts, parent);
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

TBasicShipForm::TBasicShipForm(Prompts &prompts, Settings &settings, const QString &dataFolder,
                               store::TMainDataMod &data, QWidget *parent)
    : QDialog(parent)
    , m_prompts(prompts)
    , m_settings(settings)
    , m_dataFolder(dataFolder)
    , m_data(data)
{
    setObjectName(QStringLiteral("BasicShipForm"));
    setWindowTitle(QStringLiteral("Shipping Method"));

    // Left column: the method buttons and the fields every method shares.
    auto *left = new QVBoxLayout;
    m_methods = new QButtonGroup(this);
    for (const ShippingChoiceRule &rule : shippingChoiceRules()) {
        auto *button = new QRadioButton(QString::fromLatin1(rule.caption), this);
        button->setObjectName(QStringLiteral("MethodButton%1").arg(int(rule.choice)));
        m_methods->addButton(button, int(rule.choice));
        m_methodButtons[size_t(rule.choice)] = button;
        left->addWidget(button);
        const ShippingChoice choice = rule.choice;
        connect(button, &QRadioButton::clicked, this, [this, choice] { MethodClick(choice); });
    }
    left->addSpacing(8);
    DefWeightEdit = textEdit(this, "DefWeightEdit");
    DefWeightEdit->setValidator(new QIntValidator(0, 1000000, DefWeightEdit));
    DefWeightEdit->setMaximumWidth(70);
    auto *weightRow = new QHBoxLayout;
    weightRow->addWidget(text("Default Weight:", this));
    weightRow->addWidget(DefWeightEdit);
    weightRow->addStretch();
    left->addLayout(weightRow);
    ShowExtensionsLink = new QLabel(QStringLiteral("<a href=\"#\">Show Shipping Extensions</a>"), this);
    ShowExtensionsLink->setObjectName(QStringLiteral("ShowExtensionsLink"));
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
    Pages->addWidget(new QWidget); // ShippingPage::None

    BasicBaseEdit = numberEdit(this, "BasicBaseEdit");
    BasicPercentEdit = numberEdit(this, "BasicPercentEdit");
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
        Pages->addWidget(sentencePage({text("I charge my customers", nullptr), fields, percent}));
    }
    PerItemFirstEdit = numberEdit(this, "PerItemFirstEdit");
    PerItemSecondEdit = numberEdit(this, "PerItemSecondEdit");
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
    WeightCalcEdit = numberEdit(this, "WeightCalcEdit");
    WeightBaseEdit = numberEdit(this, "WeightBaseEdit");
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
    AdvancedBaseEdit = numberEdit(this, "AdvancedBaseEdit");
    {
        auto *page = new QWidget;
        auto *layout = new QVBoxLayout(page);
        auto *first = new QHBoxLayout;
        first->addWidget(text("I will charge my customers a base shipping fee of $", page));
        first->addWidget(AdvancedBaseEdit);
        first->addStretch();
        layout->addLayout(first);
        layout->addWidget(text("plus the fees in the weights and fees below", page));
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
        OriginZipEdit->setMaxLength(kOriginZipLength);
        OriginZipEdit->setMaximumWidth(80);
        auto *zipRow = new QHBoxLayout;
        zipRow->addWidget(text("Origin Zip:", global));
        zipRow->addWidget(OriginZipEdit);
        zipRow->addStretch();
        auto *handling = new QGroupBox(QStringLiteral("Handling Options"), global);
        HandlingEdit = numberEdit(handling, "HandlingEdit");
        HandlingEdit->setMaximumWidth(90);
        CombineCheck = new QCheckBox(handling);
        CombineCheck->setObjectName(QStringLiteral("CombineCheck"));
        auto *combineText = wrappedLabel(
            QStringLiteral("When connecting to retrieve shipping quotes combine all items into one package."), handling);
        auto *handlingLayout = new QGridLayout(handling);
        handlingLayout->addWidget(wrappedLabel(QString::fromLatin1(kHandlingText), handling), 0, 0, 1, 3);
        handlingLayout->addWidget(text("$", handling), 1, 0);
        handlingLayout->addWidget(HandlingEdit, 1, 1, Qt::AlignLeft);
        handlingLayout->addWidget(CombineCheck, 2, 0);
        handlingLayout->addWidget(combineText, 2, 1, 1, 2);
        handlingLayout->setColumnStretch(2, 1);
        auto *weights = new QGroupBox(QStringLiteral("Site Design Weight Options"), global);
        auto *weightsLayout = new QVBoxLayout(weights);
        auto *weightGroup = new QButtonGroup(this);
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
        UPSPasswordEdit = secretEdit(ups, "UPSPasswordEdit");
        UPSKeyEdit = secretEdit(ups, "UPSKeyEdit");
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
        USPSPasswordEdit = secretEdit(usps, "USPSPasswordEdit");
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

    CustomCodeEdit = textEdit(this, "CustomCodeEdit");
    auto *ok = makeButton(this, "OKBtn", QStringLiteral("&OK"));
    ok->setDefault(true);
    auto *cancel = makeButton(this, "CancelBtn", QStringLiteral("&Cancel"));
    auto *help = makeButton(this, "HelpBtn", QStringLiteral("&Help"));
    connect(ok, &QPushButton::clicked, this, &TBasicShipForm::OKBtnClick);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(help, &QPushButton::clicked, this, &TBasicShipForm::HelpBtnClick);
    auto *bottom = buttonRow({ok, cancel, help});
    bottom->insertWidget(0, text("Custom Code:", this));
    bottom->insertWidget(1, CustomCodeEdit);

    auto *layout = new QVBoxLayout(this);
    layout->addLayout(body, 1);
    layout->addLayout(bottom);

    fill(ShippingForm::load(settings));
    try {
        data.ShipIt->open();
        data.ShipItExt->open();
    } catch (const store::DatasetError &error) {
        m_prompts.error(QString::fromUtf8(error.what()));
    }
    resize(720, 400);
    centreOnScreen(*this, parent);
}

void TBasicShipForm::fill(const ShippingForm &f)
{
    BasicBaseEdit->setText(f.Basic_BaseShipping);
    PerItemFirstEdit->setText(f.basicPerItem_First);
    PerItemSecondEdit->setText(f.BasicPerItem_Second);
    WeightBaseEdit->setText(f.Weightbased_BaseFee);
    AdvancedBaseEdit->setText(f.AdvWeightBased_BaseFee);
    WeightCalcEdit->setText(f.Weightbased_CalcFee);
    BasicPercentEdit->setText(f.Basic_BasePercentage);
    DefaultShippingMessageEdit->setText(f.DefaultShippingMessage);
    DefWeightEdit->setText(f.DefWeight);
    if (f.WeightMethod >= 0 && f.WeightMethod < int(m_weightMethods.size()))
        m_weightMethods[size_t(f.WeightMethod)]->setChecked(true);
    CombineCheck->setChecked(f.CombineItems);
    CombineCheck->setEnabled(f.combineEnabled);
    UPSCheck->setChecked(f.USEUPS);
    USPSCheck->setChecked(f.USEUSPS);
    UPSUsernameEdit->setText(f.UPSUsername);
    UPSPasswordEdit->setText(f.UPSPassword);
    UPSKeyEdit->setText(f.UPSKey);
    USPSUsernameEdit->setText(f.USPSUsername);
    USPSPasswordEdit->setText(f.USPSPassword);
    OriginZipEdit->setText(f.OriginZip);
    HandlingEdit->setText(f.AddHandling);
    UseExtensionsCheck->setChecked(f.UseShippingExtensions);
    CustomCodeEdit->setText(f.customCode);

    m_methods->setExclusive(false);
    for (QRadioButton *button : m_methodButtons)
        button->setChecked(false);
    m_methods->setExclusive(true);
    if (f.choice)
        m_methodButtons[size_t(*f.choice)]->setChecked(true);
    showPage(f.page());
    updateEnabling();
}

ShippingForm TBasicShipForm::current() const
{
    ShippingForm f;
    const int checked = m_methods->checkedId();
    if (checked >= 0)
        f.choice = ShippingChoice(checked);
    f.customCode = CustomCodeEdit->text();
    f.Basic_BaseShipping = BasicBaseEdit->text();
    f.basicPerItem_First = PerItemFirstEdit->text();
    f.BasicPerItem_Second = PerItemSecondEdit->text();
    f.Weightbased_BaseFee = WeightBaseEdit->text();
    f.AdvWeightBased_BaseFee = AdvancedBaseEdit->text();
    f.Weightbased_CalcFee = WeightCalcEdit->text();
    f.Basic_BasePercentage = BasicPercentEdit->text();
    f.DefaultShippingMessage = DefaultShippingMessageEdit->text();
    f.DefWeight = DefWeightEdit->text();
    f.WeightMethod = m_settings.WeightMethod;
    for (size_t i = 0; i < m_weightMethods.size(); ++i) {
        if (m_weightMethods[i]->isChecked())
            f.WeightMethod = int(i);
    }
    f.CombineItems = CombineCheck->isChecked();
    f.combineEnabled = CombineCheck->isEnabled();
    f.USEUPS = UPSCheck->isChecked();
    f.USEUSPS = USPSCheck->isChecked();
    f.UPSUsername = UPSUsernameEdit->text();
    f.UPSPassword = UPSPasswordEdit->text();
    f.UPSKey = UPSKeyEdit->text();
    f.USPSUsername = USPSUsernameEdit->text();
    f.USPSPassword = USPSPasswordEdit->text();
    f.OriginZip = OriginZipEdit->text();
    f.AddHandling = HandlingEdit->text();
    f.UseShippingExtensions = UseExtensionsCheck->isChecked();
    return f;
}

void TBasicShipForm::showPage(ShippingPage page)
{
    Pages->setCurrentIndex(int(page));
    Pages->setVisible(page != ShippingPage::None);
}

ShippingPage TBasicShipForm::currentPage() const
{
    return Pages->isHidden() ? ShippingPage::None : ShippingPage(Pages->currentIndex());
}

void TBasicShipForm::updateEnabling()
{
    const ShippingForm f = current();
    DefWeightEdit->setEnabled(f.defaultWeightEnabled());
    DefaultShippingMessageEdit->setEnabled(f.displayEnabled());
    ShowExtensionsLink->setVisible(f.displayEnabled());
    for (QWidget *w : {UPSUsernameEdit, UPSPasswordEdit, UPSKeyEdit})
        w->setEnabled(f.upsFieldsEnabled());
    for (QWidget *w : {USPSUsernameEdit, USPSPasswordEdit})
        w->setEnabled(f.uspsFieldsEnabled());
}

void TBasicShipForm::MethodClick(ShippingChoice choice)
{
    m_methodButtons[size_t(choice)]->setChecked(true);
    showPage(shippingChoiceRule(choice).page);
    updateEnabling();
}

void TBasicShipForm::ShowExtensionsClick()
{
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
    ShippingForm f = current();
    f.normalizePercentage();
    BasicPercentEdit->setText(f.Basic_BasePercentage);
    Settings changed = m_settings;
    f.store(changed);
    if (!commitSettings(m_settings, changed, m_dataFolder)) {
        m_prompts.error(settingsNotSavedText(m_dataFolder));
        return;
    }
    accept();
}

void TBasicShipForm::HelpBtnClick()
{
    m_prompts.showHelp(kHelpTopic);
}

void TBasicShipForm::done(int result)
{
    if (!postPendingRow(*m_data.ShipIt, m_prompts) || !postPendingRow(*m_data.ShipItExt, m_prompts))
        return;
    m_data.ShipIt->close();
    m_data.ShipItExt->close();
    QDialog::done(result);
}

} // namespace sw::settings
