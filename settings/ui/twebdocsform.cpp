/*
 * Builds a two-tab dialog in code and edits the settings through m_form's buffer. The constructor
 * creates the widgets, binds each to one Settings member, and then sets the enabled state of the
 * SSL fields from that buffer. After that, clicks on the two check boxes either refresh those
 * fields or raise a question. Only OK calls apply(), and the dialog is accepted only when that
 * reports a save.
 */
#include "settings/ui/twebdocsform.h"

#include "common/prompts.h"
#include "config/settings.h"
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

// The page for the Help button; the Secure ONLY question opens kSecureOnlyHelpTopic instead.
constexpr int kHelpTopic = 23;

} // namespace

TWebDocsForm::TWebDocsForm(Prompts &prompts, Settings &settings, const QString &dataFolder, QWidget *parent)
    : QDialog(parent)
    , m_prompts(prompts)
    , m_form(settings, dataFolder, prompts)
{
    setObjectName(QStringLiteral("WebDocsForm"));
    setWindowTitle(QStringLiteral("Web Documents"));
    PageControl1 = new QTabWidget(this);
    PageControl1->setObjectName(QStringLiteral("PageControl1"));

    // The page has no parent here because addTab() below takes ownership of it.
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

    const DialogButtons buttons = okCancelHelp(*this);
    connect(buttons.ok, &QPushButton::clicked, this, &TWebDocsForm::OKBtnClick);
    connect(buttons.help, &QPushButton::clicked, this, &TWebDocsForm::HelpBtnClick);
    // clicked() fires for the user's clicks and not for setChecked(), so filling the boxes from
    // code neither runs these slots nor raises the Secure ONLY question.
    connect(SSLCheck, &QCheckBox::clicked, this, &TWebDocsForm::SSLCheckClick);
    connect(SecureOnlyCheck, &QCheckBox::clicked, this, &TWebDocsForm::SecureOnlyCheckClick);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(PageControl1);
    layout->addLayout(buttons.row);

    declareWebDocuments(m_form.buffer());
    // OK does nothing but apply m_form, so a new field needs a bind() here as well as a widget
    // above, or its text would not be stored.
    m_form.bind(this->CGIBINLocation, &Settings::CGIBINLocation);
    m_form.bind(SSLCheck, &Settings::UseSSL);
    m_form.bind(this->SSLCGIBINLocation, &Settings::SSLCGIBINLocation);
    m_form.bind(SecureOnlyCheck, &Settings::SSLOnly);
    m_form.bind(this->Home_page, &Settings::Home_page);
    m_form.bind(this->store_entrance, &Settings::store_entrance);
    m_form.bind(this->policies_page, &Settings::policies_page);
    // Called by hand after the binds because no click has happened yet to bring the two SSL fields
    // in line with the loaded settings.
    updateSslFields();
    PageControl1->setCurrentIndex(0);
    resize(480, 300);
    centreOnScreen(*this, parent);
}

void TWebDocsForm::updateSslFields()
{
    // The rule is asked about the buffer, not the check box, so the buffer must already hold the
    // new tick when this runs. Disabling leaves the https address and the Secure ONLY tick as they
    // are.
    const bool enabled = sslFieldsEnabled(m_form.buffer());
    SSLCGIBINLocation->setEnabled(enabled);
    SecureOnlyCheck->setEnabled(enabled);
}

void TWebDocsForm::SSLCheckClick()
{
    updateSslFields();
}

void TWebDocsForm::SecureOnlyCheckClick()
{
    // The rule gets the new tick together with the buffer's committed() settings. The question is
    // put only when the rule says so, and neither answer changes the tick: Yes just opens the help
    // page.
    if (asksOnSecureOnly(SecureOnlyCheck->isChecked(), m_form.buffer().committed())
        && m_prompts.question(QString::fromLatin1(kSecureOnlyQuestion)))
        m_prompts.showHelp(kSecureOnlyHelpTopic);
}

void TWebDocsForm::OKBtnClick()
{
    // A failed save has been reported and changed nothing; the dialog stays open.
    if (m_form.apply().saved())
        accept();
}

void TWebDocsForm::HelpBtnClick()
{
    m_prompts.showHelp(kHelpTopic);
}

} // namespace sw::settings
