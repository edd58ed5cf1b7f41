#include "settings/ui/tallaccountdiscount.h"

#include "common/prompts.h"
#include "config/settings.h"
#include "settings/pricesettings.h"
#include "settings/settingsedit.h"
#include "settings/ui/dialogparts.h"

#include <QFormLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace sw::settings {

namespace {

constexpr int kHelpTopic = 52;

} // namespace

TAllAccountDiscount::TAllAccountDiscount(Prompts &prompts, Settings &settings, const QString &dataFolder,
                                         QWidget *parent)
    : QDialog(parent)
    , m_prompts(prompts)
    , m_settings(settings)
    , m_dataFolder(dataFolder)
{
    setObjectName(QStringLiteral("AllAccountDiscount"));
    setWindowTitle(QStringLiteral("All Account Discount"));
    auto *group = new QGroupBox(QStringLiteral("Account Holder Discount"), this);
    DiscountEdit = numberEdit(group, "DiscountEdit");
    DiscountEdit->setText(allAccountDiscountText(settings));
    auto *field = new QFormLayout;
    field->addRow(QStringLiteral("Discount Percentage:"), DiscountEdit);
    auto *groupLayout = new QVBoxLayout(group);
    groupLayout->addWidget(wrappedLabel(QString::fromLatin1(kAllAccountDiscountIntro), group));
    groupLayout->addWidget(wrappedLabel(QString::fromLatin1(kAllAccountDiscountFormat), group));
    groupLayout->addLayout(field);

    auto *ok = makeButton(this, "OKBtn", QStringLiteral("&OK"));
    ok->setDefault(true);
    auto *cancel = makeButton(this, "CancelBtn", QStringLiteral("&Cancel"));
    auto *help = makeButton(this, "HelpBtn", QStringLiteral("&Help"));
    connect(ok, &QPushButton::clicked, this, &TAllAccountDiscount::OKBtnClick);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(help, &QPushButton::clicked, this, &TAllAccountDiscount::HelpBtnClick);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(group);
    layout->addLayout(buttonRow({ok, cancel, help}));
    resize(400, 220);
    centreOnScreen(*this, parent);
}

void TAllAccountDiscount::OKBtnClick()
{
    DiscountEdit->setText(percentToFraction(DiscountEdit->text()));
    Settings changed = m_settings;
    if (!storeAllAccountDiscount(DiscountEdit->text(), changed)) {
        m_prompts.notice(QString::fromLatin1(kAllAccountDiscountError));
        reject();
        return;
    }
    if (!commitSettings(m_settings, changed, m_dataFolder)) {
        m_prompts.error(settingsNotSavedText(m_dataFolder));
        return;
    }
    accept();
}

void TAllAccountDiscount::HelpBtnClick()
{
    m_prompts.showHelp(kHelpTopic);
}

} // namespace sw::settings
