#include "settings/ui/tcompanyinfoform.h"

#include "common/prompts.h"
#include "config/settings.h"
#include "settings/settingsedit.h"
#include "settings/storeidentity.h"
#include "settings/ui/dialogparts.h"

#include <QFormLayout>
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace sw::settings {

namespace {

constexpr int kHelpTopic = 11;

} // namespace

TCompanyInfoForm::TCompanyInfoForm(Prompts &prompts, Settings &settings, const QString &dataFolder, QWidget *parent)
    : QDialog(parent)
    , m_prompts(prompts)
    , m_settings(settings)
    , m_dataFolder(dataFolder)
{
    setObjectName(QStringLiteral("CompanyInfoForm"));
    setWindowTitle(QStringLiteral("Company Information"));

    auto *company = new QGroupBox(QStringLiteral("Company Information"), this);
    auto *companyFields = new QFormLayout(company);
    CompanyName = textEdit(company, "CompanyName");
    CompanyStreet = textEdit(company, "CompanyStreet");
    CompanyCity = textEdit(company, "CompanyCity");
    CompanyState = textEdit(company, "CompanyState");
    CompanyZip = textEdit(company, "CompanyZip");
    companyFields->addRow(QStringLiteral("Company Name:"), CompanyName);
    companyFields->addRow(QStringLiteral("Street:"), CompanyStreet);
    companyFields->addRow(QStringLiteral("City:"), CompanyCity);
    companyFields->addRow(QStringLiteral("State:"), CompanyState);
    companyFields->addRow(QStringLiteral("Zip:"), CompanyZip);

    auto *phones = new QGroupBox(QStringLiteral("Phone Number"), this);
    auto *phoneFields = new QFormLayout(phones);
    CompanyPhone = textEdit(phones, "CompanyPhone");
    TollFree = textEdit(phones, "TollFree");
    phoneFields->addRow(QStringLiteral("Phone:"), CompanyPhone);
    phoneFields->addRow(QStringLiteral("Toll Free:"), TollFree);

    auto *mail = new QGroupBox(QStringLiteral("E-mail Addresses"), this);
    auto *mailFields = new QFormLayout(mail);
    WEbMasterEmail = textEdit(mail, "WEbMasterEmail");
    OrderEmail = textEdit(mail, "OrderEmail");
    BillingMail = textEdit(mail, "BillingMail");
    infoMail = textEdit(mail, "infoMail");
    mailFields->addRow(QStringLiteral("Webmaster:"), WEbMasterEmail);
    mailFields->addRow(QStringLiteral("Order Notification:"), OrderEmail);
    mailFields->addRow(QStringLiteral("Billing:"), BillingMail);
    mailFields->addRow(QStringLiteral("Information:"), infoMail);

    auto *ok = makeButton(this, "OKBtn", QStringLiteral("&OK"));
    ok->setDefault(true);
    auto *cancel = makeButton(this, "CancelBtn", QStringLiteral("&Cancel"));
    auto *help = makeButton(this, "HelpBtn", QStringLiteral("&Help"));
    connect(ok, &QPushButton::clicked, this, &TCompanyInfoForm::OKBtnClick);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(help, &QPushButton::clicked, this, &TCompanyInfoForm::HelpBtnClick);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(company);
    layout->addWidget(phones);
    layout->addWidget(mail);
    layout->addLayout(buttonRow({ok, cancel, help}));

    const CompanyInfo info = CompanyInfo::load(settings);
    CompanyName->setText(info.CompanyName);
    CompanyStreet->setText(info.CompanyStreet);
    CompanyCity->setText(info.CompanyCity);
    CompanyState->setText(info.CompanyState);
    CompanyZip->setText(info.CompanyZip);
    CompanyPhone->setText(info.CompanyPhone);
    TollFree->setText(info.TollFree);
    WEbMasterEmail->setText(info.WEbMasterEmail);
    OrderEmail->setText(info.OrderEmail);
    BillingMail->setText(info.BillingMail);
    infoMail->setText(info.infoMail);
    resize(420, 480);
    centreOnScreen(*this, parent);
}

void TCompanyInfoForm::OKBtnClick()
{
    Settings changed = m_settings;
    CompanyInfo{CompanyName->text(), CompanyStreet->text(), CompanyCity->text(), CompanyState->text(),
                CompanyZip->text(),  CompanyPhone->text(),  TollFree->text(),    WEbMasterEmail->text(),
                OrderEmail->text(),  BillingMail->text(),   infoMail->text()}
        .store(changed);
    if (!commitSettings(m_settings, changed, m_dataFolder)) {
        m_prompts.error(settingsNotSavedText(m_dataFolder));
        return;
    }
    accept();
}

void TCompanyInfoForm::HelpBtnClick()
{
    m_prompts.showHelp(kHelpTopic);
}

} // namespace sw::settings
