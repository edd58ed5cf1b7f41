/*
 * Edits the current record of the OutBox table through widgets bound to its fields, so there is no
 * copying between widgets and letter here. The record must already be in edit when the dialog
 * opens. PostClick() saves through the core and accepts; the other ways out pass through done()
 * with another result, which cancels the edit.
 */
#include "mail/ui/teditmessage.h"

#include "mail/outbox.h"
#include "mail/ui/letterview.h"
#include "store/dataset/dataset.h"
#include "store/dataset/ui/fieldbinding.h"

#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

namespace sw::mail {

TEditMessage::TEditMessage(Prompts &prompts, OutBoxCore &outbox, QWidget *parent)
    : QDialog(parent)
    , m_outbox(outbox)
{
    setObjectName(QStringLiteral("TEditMessage"));
    setWindowTitle(QStringLiteral("Edit Message"));
    resize(640, 480);
    store::DataSource *source = &outbox.source();

    auto *bar = new QToolBar(this);
    PostButton = toolBarButton(bar, QStringLiteral("Post Updates"), QStringLiteral("PostButton"));
    CancelButton = toolBarButton(bar, QStringLiteral("Cancel Updates"), QStringLiteral("CancelButton"));

    // Creates a line edit and ties it to one field of the shared data source; the widget's object
    // name is separate from the field name.
    auto line = [this, source](const char *field, const char *name) {
        auto *edit = new QLineEdit(this);
        edit->setObjectName(QString::fromLatin1(name));
        new store::FieldBinding(edit, source, QString::fromLatin1(field));
        return edit;
    };
    ToEdit = line("TO", "ToEdit");
    FromEdit = line("FROM", "FromEdit");
    SubjectEdit = line("SUBJECT", "SubjectEdit");
    BodyMemo = new QPlainTextEdit(this);
    BodyMemo->setObjectName(QStringLiteral("BodyMemo"));
    new store::FieldBinding(BodyMemo, source, QStringLiteral("BODY"));
    StateLabel = new QLabel(this);
    StateLabel->setObjectName(QStringLiteral("StateLabel"));

    auto *form = new QFormLayout;
    form->addRow(QStringLiteral("To:"), ToEdit);
    form->addRow(QStringLiteral("From:"), FromEdit);
    form->addRow(QStringLiteral("Subject:"), SubjectEdit);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(bar);
    layout->addLayout(form);
    layout->addWidget(BodyMemo, 1);
    layout->addWidget(StateLabel);

    auto showState = [this] { StateLabel->setText(store::stateName(m_outbox.table().state())); };
    connect(source, &store::DataSource::stateChange, this, showState);
    // stateChange reports later changes only, so the label is filled once by hand for the state
    // the table is already in.
    showState();
    connect(PostButton, &QToolButton::clicked, this, &TEditMessage::PostClick);
    connect(CancelButton, &QToolButton::clicked, this, &TEditMessage::CancelClick);
}

void TEditMessage::PostClick()
{
    // When the post fails the dialog stays open with the record as typed, and the user can correct
    // it or cancel.
    if (m_outbox.postEdit())
        accept();
}

void TEditMessage::CancelClick()
{
    reject();
}

void TEditMessage::done(int result)
{
    // Escape and the title bar's close button end here too, not just the cancel button. An
    // accepted dialog has already posted, so there is no edit left to cancel.
    if (result != Accepted)
        m_outbox.cancelEdit();
    QDialog::done(result);
}

} // namespace sw::mail
