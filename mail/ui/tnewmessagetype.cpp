/*
 * Gathers a template choice and passes it, with the folder and the record kept since construction,
 * to startLetterForRecord(), which works on the data module's OUTBOX. The window closes with
 * Accepted only when that call succeeds. Cancel goes straight to reject() and does not touch the
 * OUTBOX.
 */
#include "mail/ui/tnewmessagetype.h"

#include "common/prompts.h"
#include "mail/outbox.h"
#include "mail/templates.h"
#include "store/datamodule/maindata.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace sw::mail {

TNewMessageType::TNewMessageType(Prompts &prompts, store::TMainDataMod &data, const QString &folder,
                                 const LetterRecord &record, QWidget *parent)
    : QDialog(parent)
    , m_prompts(prompts)
    , m_data(data)
    , m_folder(folder)
    , m_record(record)
{
    setObjectName(QStringLiteral("TNewMessageType"));
    setWindowTitle(QStringLiteral("New Message Type"));

    TemplateCombo = new QComboBox(this);
    TemplateCombo->setObjectName(QStringLiteral("TemplateCombo"));
    TemplateCombo->addItems(templatePicker(folder));
    TemplateCombo->setMinimumWidth(320);
    OkButton = new QPushButton(QStringLiteral("&OK"), this);
    OkButton->setObjectName(QStringLiteral("OkButton"));
    CancelButton = new QPushButton(QStringLiteral("&Cancel"), this);
    CancelButton->setObjectName(QStringLiteral("CancelButton"));
    HelpButton = new QPushButton(QStringLiteral("&Help"), this);
    HelpButton->setObjectName(QStringLiteral("HelpButton"));

    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(OkButton);
    buttons->addWidget(CancelButton);
    buttons->addWidget(HelpButton);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(QStringLiteral("Optional Tessiva Template:"), this));
    layout->addWidget(TemplateCombo);
    layout->addLayout(buttons);

    connect(OkButton, &QPushButton::clicked, this, &TNewMessageType::OkButtonClick);
    connect(CancelButton, &QPushButton::clicked, this, &QDialog::reject);
    connect(HelpButton, &QPushButton::clicked, this, [this] { m_prompts.showHelp(kHelpTopic); });
}

// The combo's text is passed on, not its index, so the entries from templatePicker() must be in
// the form that startLetterForRecord() looks up. A false result leaves the window open with the
// choice intact, so another template can be picked; accept() is what tells the caller that a
// letter is pending.
void TNewMessageType::OkButtonClick()
{
    if (startLetterForRecord(*m_data.OUTBOX, m_prompts, m_folder, TemplateCombo->currentText(), m_record))
        accept();
}

} // namespace sw::mail
