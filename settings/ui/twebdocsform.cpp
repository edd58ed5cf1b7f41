#include "settings/ui/twebdocsform.h"

#include "common/prompts.h"
#include "config/settings.h"
#include "settings/settingsedit.h"
#include "settings/storeidentity.h"
#include "settings/ui/dialogparts.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>

namespace sw::settings {

namespace {

constexpr int kHelpTopic = 23;

} // namespace

TWebDocsForm::TWebDocsForm(Prompts &prompts, Settings &settings, const QString &dataFolder, QWidget *parent)
    : QDialog(parent)
    , m_prompts(prompts)
    , m_settings(settings)
    , m_dataFolder(dataFolder)
{
    setObjectName(QStringLiteral("WebDocsForm"));
    setWindowTitle(QStringLiteral("Web Documents"));
    PageControl1 = new QTabWidget(this);
    PageControl1->setObjectName(QStringLiteral("PageControl1"));

    auto *cgiPage = new QWidget;
    auto *location = new QGroupBox(QStringLiteral("Orvane Location"), cgiPage);
    CGIBINLocation = textEdit(location, "CGIBINLocation");
    SSLCheck = new QCheckBox(QStringLiteral("My web site has SSL and the https location to the cgi-bin is:"), location);
    SSLCheck->setObjectName(QStringLiteral("SSLCheck"));
    SSLCGIBINLocation = textEdit(location, "SSLCGIBINLocation");
    SecureOnlyCheck = new QCheckBox(QStringLiteral("Do not offer non-secure checkout (Secure ONLY)"), location);
    SecureOnlyCheck->setObjectName(QStringLiteral("SecureOnlyCheck"));
    auto *locationLayout = new QVBoxLayout(location);
    locationLayout->addWidget(new QLabel(QStringLiteral("URL to the cgi-bin on your web site:"), location));
    locationLayout->addWidget(CGIBINLocation);
    locationLayout->addSpacing(8);
    locationLayout->addWidget(SSLCheck);
    locationLayout->addWidget(SSLCGIBINLocation);
    locationLayout->addWidget(SecureOnlyCheck);
    locationLayout->addStretch();
    auto *cgiLayout = new QVBoxLayout(cgiPage);
    cgiLayout->addWidget(location);
    PageControl1->addTab(cgiPage, QStringLiteral("CGI Location (Vital Configs)"));

    auto *pagesPage = new QWidget;
    auto *references = new QGroupBox(QStringLiteral("Web Page References"), pagesPage);
    Home_page = textEdit(references, "Home_page");
    store_entrance = textEdit(references, "store_entrance");
    policies_page = textEdit(references, "policies_page");
    auto *referencesLayout = new QVBoxLayout(references);
    referencesLayout->addWidget(new QLabel(QStringLiteral("Location of Home Page:"), references));
    referencesLayout->addWidget(Home_page);
    referencesLayout->addWidget(new QLabel(QStringLiteral("Web Site Store Entrance:"), references));
    referencesLayout->addWidget(store_entrance);
    referencesLayout->addWidget(new QLabel(QStringLiteral("Location of Policies Page:"), references));
    referencesLayout->addWidget(policies_page);
    referencesLayout->addStretch();
    auto *pagesLayout = new QVBoxLayout(pagesPage);
    pagesLayout->addWidget(references);
    PageControl1->addTab(pagesPage, QStringLiteral("Web Pages"));

    auto *ok = makeButton(this, "OKBtn", QStringLiteral("&OK"));
    ok->setDefault(true);
    auto *cancel = makeButton(this, "CancelBtn", QStringLiteral("&Cancel"));
    auto *help = makeButton(this, "HelpBtn", QStringLiteral("&Help"));
    connect(ok, &QPushButton::clicked, this, &TWebDocsForm::OKBtnClick);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(help, &QPushButton::clicked, this, &TWebDocsForm::HelpBtnClick);
    connect(SSLCheck, &QCheckBox::clicked, this, &TWebDocsForm::SSLCheckClick);
    connect(SecureOnlyCheck, &QCheckBox::clicked, this, &TWebDocsForm::SecureOnlyCheckClick);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(PageControl1);
    layout->addLayout(buttonRow({ok, cancel, help}));

    const WebDocuments docs = WebDocuments::load(settings);
    CGIBINLocation->setText(docs.CGIBINLocation);
    SSLCheck->setChecked(docs.UseSSL);
    SSLCGIBINLocation->setText(docs.SSLCGIBINLocation);
    SecureOnlyCheck->setChecked(docs.SSLOnly);
    Home_page->setText(docs.Home_page);
    store_entrance->setText(docs.store_entrance);
    policies_page->setText(docs.policies_page);
    updateSslFields();
    PageControl1->setCurrentIndex(0);
    resize(480, 300);
    centreOnScreen(*this, parent);
}

void TWebDocsForm::updateSslFields()
{
    WebDocuments docs;
    docs.UseSSL = SSLCheck->isChecked();
    SSLCGIBINLocation->setEnabled(docs.sslFieldsEnabled());
    SecureOnlyCheck->setEnabled(docs.sslFieldsEnabled());
}

void TWebDocsForm::SSLCheckClick()
{
    updateSslFields();
}

void TWebDocsForm::SecureOnlyCheckClick()
{
    if (WebDocuments::asksOnSecureOnly(SecureOnlyCheck->isChecked(), m_settings)
        && m_prompts.question(QString::fromLatin1(kSecureOnlyQuestion)))
        m_prompts.showHelp(kSecureOnlyHelpTopic);
}

void TWebDocsForm::OKBtnClick()
{
    Settings changed = m_settings;
    WebDocuments{CGIBINLocation->text(), SSLCheck->isChecked(), SSLCGIBINLocation->text(),
                 SecureOnlyCheck->isChecked(), Home_page->text(), store_entrance->text(), policies_page->text()}
        .store(changed);
    if (!commitSettings(m_settings, changed, m_dataFolder)) {
        m_prompts.error(settingsNotSavedText(m_dataFolder));
        return;
    }
    accept();
}

void TWebDocsForm::HelpBtnClick()
{
    m_prompts.showHelp(kHelpTopic);
}

} // namespace sw::settings
