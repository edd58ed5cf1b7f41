/*
 * Collects sender, subject, text and an address list, and drives one BulkMailer run from them.
 * Edits are copied into m_core as they are typed, and changes in m_core come back as signals that
 * refill the two lists, the progress bar and the protocol line. SendButtonClick() calls run()
 * directly and stays inside it until the run ends, so the other handlers ask isRunning() before
 * they act. During that time the exit button asks for an abort instead of closing.
 */
#include "mail/ui/tbulkmail.h"

#include "common/prompts.h"
#include "mail/ui/letterview.h"

#include <QFormLayout>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QSplitter>
#include <QStatusBar>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

namespace sw::mail {

namespace {

const QString kExitCaption = QStringLiteral("Exit");
// Caption of the exit button during a run. It is display only: ExitButtonClick() decides by
// isRunning(), not by the text.
const QString kAbortCaption = QStringLiteral("Abort?");

} // namespace

Tbulkmail::Tbulkmail(Prompts &prompts, const Settings &settings, QWidget *parent)
    : QDialog(parent)
    , m_prompts(prompts)
    , m_settings(settings)
    , m_core(new BulkMailer(this))
{
    setObjectName(QStringLiteral("Tbulkmail"));
    setWindowTitle(QStringLiteral("Bulk Mail"));
    // Closing merely hides the dialog, so the fields, the list and the refused addresses are still
    // there when it is shown again.
    setAttribute(Qt::WA_DeleteOnClose, false);
    resize(760, 620);

    auto *bar = new QToolBar(QStringLiteral("Bulk Mailer"), this);
    bar->setObjectName(QStringLiteral("BulkMailerBar"));
    SendButton = toolBarButton(bar, QStringLiteral("Send Messages Now"), QStringLiteral("SendButton"));
    ExitButton = toolBarButton(bar, kExitCaption, QStringLiteral("ExitButton"));
    bar->addSeparator();
    LoadListButton = toolBarButton(bar, QStringLiteral("Load List"), QStringLiteral("LoadListButton"));
    HelpButton = toolBarButton(bar, QStringLiteral("Help"), QStringLiteral("HelpButton"));

    FromEdit = new QLineEdit(this);
    FromEdit->setObjectName(QStringLiteral("FromEdit"));
    SubjectEdit = new QLineEdit(this);
    SubjectEdit->setObjectName(QStringLiteral("SubjectEdit"));
    auto *fields = new QFormLayout;
    fields->addRow(QStringLiteral("From:"), FromEdit);
    fields->addRow(QStringLiteral("Subject:"), SubjectEdit);

    ListBox = new QListWidget(this);
    ListBox->setObjectName(QStringLiteral("ListBox"));
    RefusedList = new QListWidget(this);
    RefusedList->setObjectName(QStringLiteral("RefusedList"));
    RefusedList->setToolTip(QStringLiteral("Addresses the mail server will not accept, with its reply"));
    auto *lists = new QWidget(this);
    auto *listsLayout = new QVBoxLayout(lists);
    listsLayout->setContentsMargins(0, 0, 0, 0);
    listsLayout->addWidget(new QLabel(QStringLiteral("List:"), lists));
    listsLayout->addWidget(ListBox, 2);
    listsLayout->addWidget(new QLabel(QStringLiteral("Refused:"), lists));
    listsLayout->addWidget(RefusedList, 1);

    MessageMemo = new QPlainTextEdit(this);
    MessageMemo->setObjectName(QStringLiteral("MessageMemo"));
    QFont fixed = MessageMemo->font();
    fixed.setFamily(QStringLiteral("monospace"));
    fixed.setStyleHint(QFont::TypeWriter);
    MessageMemo->setFont(fixed);

    auto *split = new QSplitter(Qt::Horizontal, this);
    split->addWidget(lists);
    split->addWidget(MessageMemo);
    split->setStretchFactor(0, 1);
    split->setStretchFactor(1, 3);

    StatusBar1 = new QStatusBar(this);
    StatusBar1->setObjectName(QStringLiteral("StatusBar1"));
    StatusBar1->setSizeGripEnabled(false);
    ProgressBar1 = new QProgressBar(StatusBar1);
    ProgressBar1->setObjectName(QStringLiteral("ProgressBar1"));
    ProgressBar1->setMaximumWidth(160);
    ProtocolPane = new QLabel(StatusBar1);
    ProtocolPane->setObjectName(QStringLiteral("ProtocolPane"));
    StatusBar1->addWidget(new QLabel(QStringLiteral("Mail Progress:"), StatusBar1));
    StatusBar1->addWidget(ProgressBar1);
    StatusBar1->addWidget(ProtocolPane, 1);
    // Hidden until a run starts; SendButtonClick() shows it for the length of the run.
    StatusBar1->setVisible(false);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(bar);
    layout->addLayout(fields);
    layout->addWidget(split, 1);
    layout->addWidget(StatusBar1);

    connect(SendButton, &QToolButton::clicked, this, &Tbulkmail::SendButtonClick);
    connect(ExitButton, &QToolButton::clicked, this, &Tbulkmail::ExitButtonClick);
    connect(LoadListButton, &QToolButton::clicked, this, &Tbulkmail::LoadListButtonClick);
    connect(HelpButton, &QToolButton::clicked, this, [this] { m_prompts.showHelp(kHelpTopic); });
    // textChanged also fires when the text is set from code, so m_core follows the field whichever
    // way it changes, and the send button is judged on the new value.
    connect(FromEdit, &QLineEdit::textChanged, this, [this](const QString &text) {
        m_core->from = text;
        updateSendButton();
    });
    connect(SubjectEdit, &QLineEdit::textChanged, this, [this](const QString &text) {
        m_core->subject = text;
        updateSendButton();
    });
    connect(MessageMemo, &QPlainTextEdit::textChanged, this, [this] {
        m_core->text = MessageMemo->toPlainText();
        updateSendButton();
    });
    connect(m_core, &BulkMailer::addressesChanged, this, &Tbulkmail::showAddresses);
    connect(m_core, &BulkMailer::refusedChanged, this, &Tbulkmail::showRefused);
    connect(m_core, &BulkMailer::trail, ProtocolPane, &QLabel::setText);
    // A QProgressBar whose minimum and maximum are both 0 turns into a busy indicator. Raising a
    // total of 0 to 1 gives the range 0 to 1 instead, which shows as an empty bar; a total of 40
    // is used as it is.
    connect(m_core, &BulkMailer::progress, this, [this](int done, int total) {
        ProgressBar1->setMaximum(qMax(total, 1));
        ProgressBar1->setValue(done);
    });
    updateSendButton();
}

void Tbulkmail::updateSendButton()
{
    // Both conditions are needed: a field or list signal arriving during a run must not enable the
    // button again, even though the letter itself could be sent.
    SendButton->setEnabled(m_core->canSend() && !m_core->isRunning());
}

void Tbulkmail::showAddresses()
{
    // The list is rebuilt from m_core, so the box holds no addresses of its own and clearing it
    // first avoids duplicates. Whether the letter can be sent may change with the list, hence the
    // update at the end.
    ListBox->clear();
    ListBox->addItems(m_core->addresses());
    updateSendButton();
}

void Tbulkmail::showRefused()
{
    RefusedList->clear();
    for (const RefusedAddress &refused : m_core->refused()) {
        RefusedList->addItem(refused.address + QStringLiteral(" \u2014 ") + refused.reply);
        // The reply is repeated as the row's tooltip, so a long one can be read when the narrow
        // list cuts it off.
        RefusedList->item(RefusedList->count() - 1)->setToolTip(refused.reply);
    }
}

void Tbulkmail::LoadListButtonClick()
{
    const QString path = m_prompts.openFileName(QStringLiteral("Load List"),
                                                QStringLiteral("Text Files (*.txt);;List Files (*.list)"));
    // An empty path means no file was chosen; the current list is kept.
    if (path.isEmpty())
        return;
    QString error;
    if (!m_core->loadList(path, &error))
        m_prompts.error(error);
}

void Tbulkmail::SendButtonClick()
{
    // The handler is public and can be called without the button, so the conditions that enable
    // the button are tested again here. This also keeps a second run from starting inside the
    // first.
    if (m_core->isRunning() || !m_core->canSend())
        return;
    // The account is built on each send, so the run uses what the settings hold at this moment
    // rather than when the window was created.
    m_core->setAccount(SmtpAccount::fromSettings(m_settings));
    ExitButton->setText(kAbortCaption);
    ProtocolPane->clear();
    StatusBar1->setVisible(true);
    LoadListButton->setEnabled(false);
    SendButton->setEnabled(false);
    // Override cursors are stacked, so this call needs exactly one restoreOverrideCursor(). The
    // try block below makes sure that a std::exception thrown by the run does not skip it.
    QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    BulkMailer::Result result;
    try {
        result = m_core->run();
    } catch (const std::exception &e) {
        // An exception is treated as Deferred, so its text is shown as a warning below, with a
        // count of 0.
        result = {BulkMailer::Outcome::Deferred, 0, QString::fromUtf8(e.what())};
    }
    QGuiApplication::restoreOverrideCursor();
    StatusBar1->setVisible(false);
    LoadListButton->setEnabled(true);
    ExitButton->setText(kExitCaption);
    // Must follow the return of run(), because the button stays disabled as long as isRunning() is
    // true.
    updateSendButton();
    // The window is back in its idle state before a message opens. A finished run and one the user
    // aborted end without a message; the rest show the error text, as an error or, for Deferred,
    // as a warning.
    switch (result.outcome) {
    case BulkMailer::Outcome::Finished:
    case BulkMailer::Outcome::Aborted:
        break;
    case BulkMailer::Outcome::ConnectionFailed:
    case BulkMailer::Outcome::Invalid:
        m_prompts.error(result.error);
        break;
    case BulkMailer::Outcome::Deferred:
        m_prompts.warning(result.error);
        break;
    }
}

void Tbulkmail::ExitButtonClick()
{
    if (m_core->isRunning()) {
        // This only asks for the abort; the run ends when run() returns to SendButtonClick().
        // Another click before then lands here again and repeats the request instead of closing.
        m_core->requestAbort();
        ExitButton->setText(kExitCaption);
        return;
    }
    close();
}

// Escape, the title bar's close button and close() all arrive here by way of reject(). Leaving
// without calling QDialog::done() keeps the dialog visible while SendButtonClick() is still inside
// run().
void Tbulkmail::done(int result)
{
    // Closing while a run is under way stops it first; the window closes afterwards.
    if (m_core->isRunning()) {
        m_core->requestAbort();
        ExitButton->setText(kExitCaption);
        return;
    }
    QDialog::done(result);
}

} // namespace sw::mail
