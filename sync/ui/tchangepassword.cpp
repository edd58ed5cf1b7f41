/*
 * Runs a modal dialog that takes a new password twice and hands it back only when both entries
 * agree. One validator filters edits in both boxes, and each change of text runs passwordChanged,
 * which sets the state of the OK button with the same passwordsConfirm test that OKBtnClick
 * repeats before it accepts. The static ask wraps the whole cycle: it builds the dialog, runs it
 * and reads the text out while the boxes still exist.
 */
#include "sync/ui/tchangepassword.h"

#include "common/prompts.h"
#include "sync/passwordrules.h"
#include "sync/ui/dialoglayout.h"

#include <QApplication>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QValidator>
#include <QVBoxLayout>

#include <algorithm>

namespace sw::sync {

namespace {

constexpr int kHelpTopic = 0;

// Refuses any edit that would put a character other than a password character into the
// box, whether typed or pasted; the box then reports inputRejected.
class PasswordCharacterValidator : public QValidator
{
public:
    using QValidator::QValidator;

    // Judges the whole text the edit would produce, so one refused character in a long paste drops
    // the entire paste. Empty input is Acceptable, as all_of is true for no characters, and so a
    // box can be cleared. Length must not be refused here: Invalid for short text would block the
    // first keystroke.
    State validate(QString &input, int &) const override
    {
        return std::all_of(input.cbegin(), input.cend(), isPasswordCharacter) ? Acceptable : Invalid;
    }
};

QLineEdit *passwordBox(const QString &name, QValidator *validator, QWidget *parent)
{
    auto *box = new QLineEdit(parent);
    box->setObjectName(name);
    box->setEchoMode(QLineEdit::Password);
    box->setStyleSheet(QStringLiteral("lineedit-password-character: 42"));
    box->setValidator(validator);
    QObject::connect(box, &QLineEdit::inputRejected, box, [] { QApplication::beep(); });
    return box;
}

} // namespace

TChangePassword::TChangePassword(Prompts &prompts, QWidget *parent)
    : QDialog(parent)
    , m_prompts(prompts)
{
    setObjectName(QStringLiteral("ChangePassword"));
    setWindowTitle(QStringLiteral("Change Password"));

    auto *rules = new QLabel(QString::fromLatin1(kPasswordRulesText), this);
    rules->setObjectName(QStringLiteral("RulesLabel"));
    rules->setTextFormat(Qt::PlainText);
    rules->setWordWrap(true);
    // A word-wrapped label can shrink to a tall, narrow column; room for about 55 average
    // characters prevents that.
    rules->setMinimumWidth(rules->fontMetrics().averageCharWidth() * 55);

    auto *validator = new PasswordCharacterValidator(this);
    NP1 = passwordBox(QStringLiteral("NP1"), validator, this);
    NP2 = passwordBox(QStringLiteral("NP2"), validator, this);
    // The slot uses OKBtn, which is created further down, so no text may be put into the boxes
    // before then.
    connect(NP1, &QLineEdit::textChanged, this, &TChangePassword::passwordChanged);
    connect(NP2, &QLineEdit::textChanged, this, &TChangePassword::passwordChanged);
    auto *boxes = new QFormLayout;
    boxes->addRow(QStringLiteral("New Password:"), NP1);
    boxes->addRow(QStringLiteral("Confirm Password:"), NP2);

    OKBtn = new QPushButton(QStringLiteral("&OK"), this);
    OKBtn->setObjectName(QStringLiteral("OKBtn"));
    OKBtn->setDefault(true);
    // Set by hand because textChanged does not fire for boxes that start out empty.
    OKBtn->setEnabled(false);
    auto *cancelButton = new QPushButton(QStringLiteral("&Cancel"), this);
    cancelButton->setObjectName(QStringLiteral("CancelBtn"));
    auto *helpButton = new QPushButton(QStringLiteral("&Help"), this);
    helpButton->setObjectName(QStringLiteral("HelpBtn"));
    // Push buttons in a QDialog are auto-default, so a focused Help button would otherwise take
    // Enter away from OK.
    helpButton->setAutoDefault(false);
    connect(OKBtn, &QPushButton::clicked, this, &TChangePassword::OKBtnClick);
    connect(cancelButton, &QPushButton::clicked, this, &QDialog::reject);
    connect(helpButton, &QPushButton::clicked, this, &TChangePassword::HelpBtnClick);
    QHBoxLayout *buttons = buttonRow({OKBtn, cancelButton, helpButton});

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(rules);
    layout->addLayout(boxes);
    layout->addLayout(buttons);
    layout->setSizeConstraint(QLayout::SetFixedSize);

    adjustSize();
    centreOnScreen(*this, parent);
}

std::optional<QString> TChangePassword::ask(Prompts &prompts, QWidget *parent)
{
    TChangePassword dialog(prompts, parent);
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    return dialog.newPassword();
}

QString TChangePassword::newPassword() const
{
    return NP1->text();
}

void TChangePassword::OKBtnClick()
{
    // Callers other than the button must not confirm two passwords that do not match.
    if (passwordsConfirm(NP1->text(), NP2->text()))
        accept();
}

void TChangePassword::HelpBtnClick()
{
    m_prompts.showHelp(kHelpTopic);
}

void TChangePassword::passwordChanged()
{
    OKBtn->setEnabled(passwordsConfirm(NP1->text(), NP2->text()));
}

} // namespace sw::sync
