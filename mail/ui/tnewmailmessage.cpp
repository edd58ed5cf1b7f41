/*
 * Enters a new letter directly into the shared OUTBOX table through widgets bound to its fields.
 * newMessage() starts the record and showPending() runs the dialog on it; PostClick() then stores
 * the letter and closes the table. Any other way out ends in done(), which cancels the unfinished
 * record before closing the table.
 */
#include "mail/ui/tnewmailmessage.h"

#include "common/prompts.h"
#include "config/settings.h"
#include "mail/outbox.h"
#include "mail/ui/letterview.h"
#include "store/datamodule/maindata.h"
#include "store/dataset/dataset.h"
#include "store/dataset/ui/fieldbinding.h"

#include <QComboBox>
#include <QFormLayout>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

namespace sw::mail {

namespace {

// True while a record is being inserted or edited. Activity is tested first, so a closed table
// counts as having nothing to post or cancel.
bool pending(const store::Dataset &ds)
{
    return ds.isActive() && (ds.state() == store::DatasetState::Insert || ds.state() == store::DatasetState::Edit);
}

} // namespace

TNewMailMessage::TNewMailMessage(Prompts &prompts, const Settings &settings, store::TMainDataMod &data,
                                 const QString &folder, QWidget *parent)
    : QDialog(parent)
    , m_prompts(prompts)
    , m_settings(settings)
    , m_data(data)
    , m_folder(folder)
{
    setObjectName(QStringLiteral("TNewMailMessage"));
    setWindowTitle(QStringLiteral("New E-mail Message"));
    resize(640, 520);
    store::DataSource *source = data.OUTBOXSource;

    auto *bar = new QToolBar(this);
    PostButton = toolBarButton(bar, QStringLiteral("Post New Message"), QStringLiteral("PostButton"));
    CancelButton = toolBarButton(bar, QStringLiteral("Cancel New Message"), QStringLiteral("CancelButton"));
    HelpButton = toolBarButton(bar, QStringLiteral("Help"), QStringLiteral("HelpButton"));

    auto line = [this, source](const char *field, const char *name) {
        auto *edit = new QLineEdit(this);
        edit->setObjectName(QString::fromLatin1(name));
        new store::FieldBinding(edit, source, QString::fromLatin1(field));
        return edit;
    };
    ToEdit = line("TO", "ToEdit");
    FromEdit = line("FROM", "FromEdit");
    // Watched for focus, so that eventFilter() can offer the default sender.
    FromEdit->installEventFilter(this);
    SubjectEdit = line("SUBJECT", "SubjectEdit");
    TypeCombo = new QComboBox(this);
    TypeCombo->setObjectName(QStringLiteral("TypeCombo"));
    TypeCombo->addItems(messageTypes());
    TypeCombo->setMaxVisibleItems(11);
    new store::FieldBinding(TypeCombo, source, QStringLiteral("TYPE"));
    BodyMemo = new QPlainTextEdit(this);
    BodyMemo->setObjectName(QStringLiteral("BodyMemo"));
    new store::FieldBinding(BodyMemo, source, QStringLiteral("BODY"));

    auto *form = new QFormLayout;
    form->addRow(QStringLiteral("To:"), ToEdit);
    form->addRow(QStringLiteral("From:"), FromEdit);
    form->addRow(QStringLiteral("Subject:"), SubjectEdit);
    form->addRow(QStringLiteral("Type:"), TypeCombo);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(bar);
    layout->addLayout(form);
    layout->addWidget(BodyMemo, 1);

    connect(PostButton, &QToolButton::clicked, this, &TNewMailMessage::PostClick);
    connect(CancelButton, &QToolButton::clicked, this, &TNewMailMessage::CancelClick);
    connect(HelpButton, &QToolButton::clicked, this, [this] { m_prompts.showHelp(kHelpTopic); });
}

void TNewMailMessage::newMessage()
{
    // The letter starts from an empty Letter. If that fails, a record already begun is cancelled
    // so the table is not left in insert, and the dialog is not shown.
    try {
        startPendingLetter(*m_data.OUTBOX, Letter{});
    } catch (const store::DatasetError &) {
        if (pending(*m_data.OUTBOX))
            m_data.OUTBOX->cancel();
        return;
    }
    showPending();
}

void TNewMailMessage::showPending()
{
    // The record must already be started, as newMessage() does. exec() blocks until done() has
    // run, so on return the record is either posted or cancelled.
    ToEdit->setFocus();
    exec();
}

bool TNewMailMessage::eventFilter(QObject *watched, QEvent *event)
{
    // Fills in the sender only when the field is empty and a record is open for writing, so a
    // sender already entered is kept. A field cleared by the user is filled again on the next
    // visit.
    if (watched == FromEdit && event->type() == QEvent::FocusIn && FromEdit->text().isEmpty()
        && pending(*m_data.OUTBOX)) {
        // The value is written to the record's field, not to the line edit, so the letter itself
        // carries it.
        m_data.OUTBOX->fieldByName(QStringLiteral("FROM"))->setString(m_settings.infoMail);
    }
    return QDialog::eventFilter(watched, event);
}

void TNewMailMessage::PostClick()
{
    // With nothing pending, or when the post fails, the dialog stays open and the letter can be
    // corrected.
    if (!pending(*m_data.OUTBOX) || !postPendingLetter(*m_data.OUTBOX, m_prompts, m_folder))
        return;
    m_prompts.notice(QString::fromLatin1(kMessageAddedMessage));
    // Closed before accept(), so done() finds no pending record and has nothing left to undo.
    m_data.OUTBOX->close();
    accept();
}

void TNewMailMessage::CancelClick()
{
    reject();
}

void TNewMailMessage::done(int result)
{
    // Cancelling comes first, because once the table is closed pending() no longer sees the
    // record. After a successful post neither step applies, as PostClick() has already closed the
    // table.
    if (pending(*m_data.OUTBOX))
        m_data.OUTBOX->cancel();
    if (result != Accepted && m_data.OUTBOX->isActive())
        m_data.OUTBOX->close();
    QDialog::done(result);
}

} // namespace sw::mail
