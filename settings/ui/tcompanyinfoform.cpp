/*
 * Builds a dialog of eleven line edits in three titled groups and ties each one to a string member
 * of Settings through m_form. The constructor does all the wiring. After that the class only
 * reacts to OK, which asks m_form to store the fields and closes the dialog if that worked, and to
 * Help.
 */
#include "settings/ui/tcompanyinfoform.h"

#include "common/prompts.h"
#include "config/settings.h"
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
    , m_form(settings, dataFolder, prompts)
{
    setObjectName(QStringLiteral("CompanyInfoForm"));
    setWindowTitle(QStringLiteral("Company Information"));

    auto *company = new QGroupBox(QStringLiteral("Company Information"), this);
    // Gets the form's buffer before the first field is bound to it; the gift and regional tax
    // dialogs keep the same order.
    declareCompanyInfo(m_form.buffer());
    QFormLayout *rows = nullptr;
    // Creates one edit, adds it to the form layout in `rows` and binds it to the given member.
    // `rows` is captured by reference, so each group must point it at its own layout before its
    // first field; it starts as null, and a call before line one of that setup would go through a
    // null pointer.
    const auto field = [&](QWidget *group, const char *name, const char *caption, QString Settings::*member) {
        QLineEdit *edit = textEdit(group, name);
        rows->addRow(QString::fromLatin1(caption), edit);
        m_form.bind(edit, member);
        return edit;
    };
    rows = new QFormLayout(company);
    CompanyName = field(company, "CompanyName", "Company Name:", &Settings::CompanyName);
    CompanyStreet = field(company, "CompanyStreet", "Street:", &Settings::CompanyStreet);
    CompanyCity = field(company, "CompanyCity", "City:", &Settings::CompanyCity);
    CompanyState = field(company, "CompanyState", "State:", &Settings::CompanyState);
    CompanyZip = field(company, "CompanyZip", "Zip:", &Settings::CompanyZip);

    auto *phones = new QGroupBox(QStringLiteral("Phone Number"), this);
    rows = new QFormLayout(phones);
    CompanyPhone = field(phones, "CompanyPhone", "Phone:", &Settings::CompanyPhone);
    TollFree = field(phones, "TollFree", "Toll Free:", &Settings::TollFree);

    auto *mail = new QGroupBox(QStringLiteral("E-mail Addresses"), this);
    rows = new QFormLayout(mail);
    WEbMasterEmail = field(mail, "WEbMasterEmail", "Webmaster:", &Settings::WEbMasterEmail);
    OrderEmail = field(mail, "OrderEmail", "Order Notification:", &Settings::OrderEmail);
    BillingMail = field(mail, "BillingMail", "Billing:", &Settings::BillingMail);
    infoMail = field(mail, "infoMail", "Information:", &Settings::infoMail);

    const DialogButtons buttons = okCancelHelp(*this);
    connect(buttons.ok, &QPushButton::clicked, this, &TCompanyInfoForm::OKBtnClick);
    connect(buttons.help, &QPushButton::clicked, this, &TCompanyInfoForm::HelpBtnClick);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(company);
    layout->addWidget(phones);
    layout->addWidget(mail);
    layout->addLayout(buttons.row);

    resize(420, 480);
    // Follows resize() so that the dialog already has its final size when it is positioned.
    centreOnScreen(*this, parent);
}

void TCompanyInfoForm::OKBtnClick()
{
    // A failed save has been reported and changed nothing; the dialog stays open.
    if (m_form.apply().saved())
        accept();
}

void TCompanyInfoForm::HelpBtnClick()
{
    m_prompts.showHelp(kHelpTopic);
}

} // namespace sw::settings
