/*
 * Edits one setting through a settings form: the constructor binds a single text field to
 * AllAccountsDiscount, and OK applies the form and picks the way out from the status it gets back.
 * Two outcomes close the dialog, one as accepted and one as rejected, while a failed save leaves
 * it up for another try.
 */
#include "settings/ui/tallaccountdiscount.h"

#include "common/prompts.h"
#include "config/settings.h"
#include "settings/pricesettings.h"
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
    , m_form(settings, dataFolder, prompts)
{
    setObjectName(QStringLiteral("AllAccountDiscount"));
    setWindowTitle(QStringLiteral("All Account Discount"));
    auto *group = new QGroupBox(QStringLiteral("Account Holder Discount"), this);
    DiscountEdit = textEdit(group, "DiscountEdit");
    // The discount is declared on the buffer before the field is bound to it, so the binding finds
    // the declaration in place.
    declareAllAccountDiscount(m_form.buffer());
    m_form.bind(DiscountEdit, &Settings::AllAccountsDiscount);
    auto *field = new QFormLayout;
    field->addRow(QStringLiteral("Discount Percentage:"), DiscountEdit);
    auto *groupLayout = new QVBoxLayout(group);
    groupLayout->addWidget(wrappedLabel(QString::fromLatin1(kAllAccountDiscountIntro), group));
    groupLayout->addWidget(wrappedLabel(QString::fromLatin1(kAllAccountDiscountFormat), group));
    groupLayout->addLayout(field);

    const DialogButtons buttons = okCancelHelp(*this);
    connect(buttons.ok, &QPushButton::clicked, this, &TAllAccountDiscount::OKBtnClick);
    connect(buttons.help, &QPushButton::clicked, this, &TAllAccountDiscount::HelpBtnClick);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(group);
    layout->addLayout(buttons.row);
    resize(400, 220);
    centreOnScreen(*this, parent);
}

void TAllAccountDiscount::OKBtnClick()
{
    // apply() is called once and each branch works from that one attempt. With no default label, a
    // compiler that warns about unhandled enum values can point out a status added later.
    switch (m_form.apply().status) {
    case SettingsBuffer::Result::Status::Saved:
        accept();
        break;
    case SettingsBuffer::Result::Status::Refused:
        // Not a number: said so, nothing stored, and the dialog closes as Cancel would.
        m_prompts.notice(QString::fromLatin1(kAllAccountDiscountError));
        // Closing through reject() gives the caller of exec() the same result as Cancel, which
        // fits because no discount was stored.
        reject();
        break;
    case SettingsBuffer::Result::Status::NotSaved:
    case SettingsBuffer::Result::Status::CompanionNotSaved:
        // Reported; nothing changed and the dialog stays open.
        break;
    }
}

void TAllAccountDiscount::HelpBtnClick()
{
    m_prompts.showHelp(kHelpTopic);
}

} // namespace sw::settings
