/*
 * Edits the connection and mail settings through a form that holds the edits back until OK. The
 * constructor builds the controls, declares the settings on the form's buffer and binds each input
 * to one Settings member; after that no method here copies values by hand. OKBtnClick has the form
 * apply the edits and closes the dialog only if they were saved, while Cancel goes straight to
 * reject. An event filter on SMTPHELLO_TEXT shows a notice when that box is clicked.
 */
#include "sync/ui/tmanagerconnection.h"

#include "common/prompts.h"
#include "config/settings.h"
#include "sync/connectionsettings.h"
#include "sync/ui/dialoglayout.h"

#include <QCheckBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

namespace sw::sync {

namespace {

constexpr int kHelpTopic = 10;

// Fixes the format to plain text, since a QLabel otherwise guesses from the content whether it is
// rich text. Wrapping lets the long explanations fit the fixed width of the dialog.
QLabel *wrappedLabel(const char *text, QWidget *parent)
{
    auto *label = new QLabel(QString::fromLatin1(text), parent);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    return label;
}

} // namespace

// Builds the controls first and binds them last, because bind needs the finished widgets. On
// destruction the order is reversed: m_form is a member and goes first, then the QWidget base
// deletes the controls, which are owned through their parents.
TManagerConnection::TManagerConnection(Prompts &prompts, Settings &settings, const QString &dataFolder,
                                       QWidget *parent)
    : QDialog(parent)
    , m_prompts(prompts)
    , m_form(settings, dataFolder, prompts)
{
    setObjectName(QStringLiteral("ManagerConnection"));
    setWindowTitle(QStringLiteral("Shopwarden Net Connection Settings"));

    auto *location = new QGroupBox(QStringLiteral("Shopwarden CGI Location"), this);
    ManagerURLText = new QLineEdit(location);
    ManagerURLText->setObjectName(QStringLiteral("ManagerURLText"));
    CheckBox1 = new QCheckBox(QStringLiteral("Ignore my invalid certificate"), location);
    CheckBox1->setObjectName(QStringLiteral("CheckBox1"));
    auto *locationLayout = new QVBoxLayout(location);
    locationLayout->addWidget(wrappedLabel(
        "This must be the fully qualified URL to the Shopwarden CGI script (shopwarden.cgi).", location));
    locationLayout->addWidget(ManagerURLText);
    locationLayout->addWidget(wrappedLabel("This URL may contain either HTTPS or HTTP. If HTTPS is used, "
                                           "you must also have an SSL compatible server.",
                                           location));
    locationLayout->addWidget(wrappedLabel(
        "If you are using your ISP's security, you can tell Shopwarden to ignore your invalid "
        "certificate, otherwise Shopwarden will reject a domain/certificate mismatch and will "
        "reject an expired certificate.",
        location));
    locationLayout->addWidget(CheckBox1);

    auto *mail = new QGroupBox(QStringLiteral("Sending Mail"), this);
    ServerText = new QLineEdit(mail);
    ServerText->setObjectName(QStringLiteral("ServerText"));
    PORTNUM = new QSpinBox(mail);
    PORTNUM->setObjectName(QStringLiteral("PORTNUM"));
    PORTNUM->setSingleStep(1);
    SMTPHELLO_TEXT = new QLineEdit(mail);
    SMTPHELLO_TEXT->setObjectName(QStringLiteral("SMTPHELLO_TEXT"));
    // QLineEdit has no clicked signal, so the dialog watches the events of the box in eventFilter.
    SMTPHELLO_TEXT->installEventFilter(this);
    auto *serverRow = new QHBoxLayout;
    serverRow->addWidget(new QLabel(QStringLiteral("SMTP Server:"), mail));
    // The stretch factors 3 here and 2 for SMTPHELLO_TEXT share the spare width of the row: of 100
    // spare pixels about 60 go to this box and 40 to the other. The labels and PORTNUM have factor
    // 0 and keep their natural width.
    serverRow->addWidget(ServerText, 3);
    serverRow->addWidget(new QLabel(QStringLiteral("PORT:"), mail));
    serverRow->addWidget(PORTNUM);
    serverRow->addWidget(new QLabel(QStringLiteral("Hello"), mail));
    serverRow->addWidget(SMTPHELLO_TEXT, 2);
    SMTPStartTLSBox = new QCheckBox(QStringLiteral("Use STARTTLS"), mail);
    SMTPStartTLSBox->setObjectName(QStringLiteral("SMTPStartTLSBox"));
    SMTPUserText = new QLineEdit(mail);
    SMTPUserText->setObjectName(QStringLiteral("SMTPUserText"));
    SMTPPasswordText = new QLineEdit(mail);
    SMTPPasswordText->setObjectName(QStringLiteral("SMTPPasswordText"));
    auto *loginRow = new QHBoxLayout;
    loginRow->addWidget(SMTPStartTLSBox);
    loginRow->addWidget(new QLabel(QStringLiteral("User:"), mail));
    loginRow->addWidget(SMTPUserText, 1);
    loginRow->addWidget(new QLabel(QStringLiteral("Password:"), mail));
    loginRow->addWidget(SMTPPasswordText, 1);
    auto *mailLayout = new QVBoxLayout(mail);
    mailLayout->addLayout(serverRow);
    mailLayout->addLayout(loginRow);

    auto *okButton = new QPushButton(QStringLiteral("&OK"), this);
    okButton->setObjectName(QStringLiteral("OKBtn"));
    okButton->setDefault(true);
    auto *cancelButton = new QPushButton(QStringLiteral("&Cancel"), this);
    cancelButton->setObjectName(QStringLiteral("CancelBtn"));
    auto *helpButton = new QPushButton(QStringLiteral("Help"), this);
    helpButton->setObjectName(QStringLiteral("HelpBtn"));
    connect(okButton, &QPushButton::clicked, this, &TManagerConnection::OKBtnClick);
    connect(cancelButton, &QPushButton::clicked, this, &QDialog::reject);
    connect(helpButton, &QPushButton::clicked, this, &TManagerConnection::HelpBtnClick);
    QHBoxLayout *buttons = buttonRow({okButton, cancelButton, helpButton});

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(location);
    layout->addWidget(mail);
    // Takes up the height left over in the fixed-size window, so the buttons stay at the bottom
    // edge and the groups are not pulled apart.
    layout->addStretch();
    layout->addLayout(buttons);

    // From here on the form's buffer knows the settings and the controls. A further setting needs
    // its control created above and a bind line below; OKBtnClick then covers it without change.
    declareConnectionSettings(m_form.buffer());
    m_form.bind(ManagerURLText, &Settings::OrvaneManagerURL);
    m_form.bind(CheckBox1, &Settings::IGNORE_INVALID_CERT);
    m_form.bind(ServerText, &Settings::SMTPServer);
    m_form.bind(PORTNUM, &Settings::SMTPPORT);
    m_form.bind(SMTPHELLO_TEXT, &Settings::SMTPhello);
    m_form.bind(SMTPStartTLSBox, &Settings::SMTPStartTLS);
    m_form.bind(SMTPUserText, &Settings::SMTPUser);
    m_form.bind(SMTPPasswordText, &Settings::SMTPPassword);

    // The size is settled before the dialog is centred, as the position depends on it.
    setFixedSize(501, 375);
    centreOnScreen(*this, parent);
}

void TManagerConnection::OKBtnClick()
{
    // A failed save has been reported and changed nothing; staying open keeps what the
    // merchant typed for another try or for Cancel.
    if (m_form.apply().saved())
        accept();
}

void TManagerConnection::HelpBtnClick()
{
    m_prompts.showHelp(kHelpTopic);
}

// Sees the events of SMTPHELLO_TEXT before the box does. The type is tested before the cast, since
// only mouse events may be treated as QMouseEvent; the order of the && terms must stay. Releases
// of other buttons, such as the right one for the context menu, show no notice.
bool TManagerConnection::eventFilter(QObject *watched, QEvent *event)
{
    // On release, so the box has taken focus and its press is finished before a modal
    // notice takes the mouse; the box stays editable afterwards.
    if (watched == SMTPHELLO_TEXT && event->type() == QEvent::MouseButtonRelease
        && static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton)
        m_prompts.notice(QString::fromLatin1(kHelloNotice));
    // Reached after a notice as well, so the release is not swallowed and the box can finish its
    // own mouse handling.
    return QDialog::eventFilter(watched, event);
}

} // namespace sw::sync
