/*
 * Edits the expression and the three rejection rules of the spoof prevention through a form bound
 * to the settings. The constructor pairs each input with one Settings member, and the click
 * handlers then read and write through the form's fields, not through the widgets. A click on
 * SuggestLabel fills in a suggested expression, and a click on the GET or POST box may bring a
 * warning; neither saves anything. OKBtnClick applies the form and closes the dialog only if the
 * save succeeded.
 */
#include "sync/ui/tsecuritystuff.h"

#include "common/prompts.h"
#include "config/settings.h"
#include "sync/spoofprevention.h"
#include "sync/ui/dialoglayout.h"

#include <QCheckBox>
#include <QFontDatabase>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QVBoxLayout>

namespace sw::sync {

namespace {

constexpr int kHelpTopic = 46;

// Both flags have to be cleared: a button in a QDialog is auto-default from the start, and QDialog
// may then pick it as the target of Enter even though no button was made the default.
QPushButton *plainButton(const QString &text, const QString &name, QWidget *parent)
{
    auto *button = new QPushButton(text, parent);
    button->setObjectName(name);
    // No button is the default: Enter in the expression box must not save it.
    button->setAutoDefault(false);
    button->setDefault(false);
    return button;
}

} // namespace

TSecurityStuff::TSecurityStuff(Prompts &prompts, Settings &settings, const QString &dataFolder, QWidget *parent)
    : QDialog(parent)
    , m_prompts(prompts)
    , m_form(settings, dataFolder, prompts)
{
    setObjectName(QStringLiteral("SecurityStuff"));
    setWindowTitle(QStringLiteral("Advanced Spoof Prevention"));

    auto *expression = new QGroupBox(QStringLiteral("Security Expression"), this);
    auto *warning = new QLabel(QStringLiteral("Only advanced Orvane Commerce Developers should edit this "
                                              "expression. Anything other than the suggested value may "
                                              "cause functional problems on your Web Site."),
                               expression);
    warning->setTextFormat(Qt::PlainText);
    warning->setWordWrap(true);
    MSecURL = new QLineEdit(expression);
    MSecURL->setObjectName(QStringLiteral("MSecURL"));
    // Fixed pitch, so the escapes of the expression line up and are easy to count.
    QFont fixed = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    // The hint and the fixed-pitch flag guide Qt's choice of a substitute if the system's fixed
    // font cannot be matched.
    fixed.setStyleHint(QFont::TypeWriter);
    fixed.setFixedPitch(true);
    MSecURL->setFont(fixed);
    SuggestLabel = new QLabel(QStringLiteral("Click Here for Suggested Expression"), expression);
    SuggestLabel->setObjectName(QStringLiteral("SuggestLabel"));
    SuggestLabel->setTextFormat(Qt::PlainText);
    QFont underlined = SuggestLabel->font();
    underlined.setUnderline(true);
    SuggestLabel->setFont(underlined);
    QPalette navy = SuggestLabel->palette();
    navy.setColor(QPalette::WindowText, QColor(0x00, 0x00, 0x80));
    SuggestLabel->setPalette(navy);
    SuggestLabel->setCursor(Qt::PointingHandCursor);
    // Maximum keeps the label from growing beyond its text. Otherwise the hand cursor and the
    // clickable area could spread over empty space beside the words.
    SuggestLabel->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Preferred);
    // QLabel has no clicked signal for plain text, so the click is picked up in eventFilter.
    SuggestLabel->installEventFilter(this);
    auto *expressionLayout = new QVBoxLayout(expression);
    expressionLayout->addWidget(warning);
    expressionLayout->addWidget(MSecURL);
    expressionLayout->addWidget(SuggestLabel, 0, Qt::AlignRight);

    mSecRef = new QCheckBox(QStringLiteral("Reject NULL HTTP_REFERER (Recommended)"), this);
    mSecRef->setObjectName(QStringLiteral("mSecRef"));
    MSecGet = new QCheckBox(QStringLiteral("Reject GET Requests"), this);
    MSecGet->setObjectName(QStringLiteral("MSecGet"));
    MSecPost = new QCheckBox(QStringLiteral("Reject POST Requests"), this);
    MSecPost->setObjectName(QStringLiteral("MSecPost"));
    // clicked, not toggled: only the merchant's own click warns, once per click.
    connect(MSecGet, &QCheckBox::clicked, this, &TSecurityStuff::RejectMethodClick);
    connect(MSecPost, &QCheckBox::clicked, this, &TSecurityStuff::RejectMethodClick);

    auto *okButton = plainButton(QStringLiteral("OK"), QStringLiteral("OKBtn"), this);
    auto *cancelButton = plainButton(QStringLiteral("Cancel"), QStringLiteral("CancelBtn"), this);
    auto *helpButton = plainButton(QStringLiteral("Help"), QStringLiteral("HelpBtn"), this);
    connect(okButton, &QPushButton::clicked, this, &TSecurityStuff::OKBtnClick);
    connect(cancelButton, &QPushButton::clicked, this, &QDialog::reject);
    connect(helpButton, &QPushButton::clicked, this, &TSecurityStuff::HelpBtnClick);
    QHBoxLayout *buttons = buttonRow({okButton, cancelButton, helpButton});

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(expression);
    layout->addWidget(mSecRef);
    layout->addWidget(MSecGet);
    layout->addWidget(MSecPost);
    layout->addStretch();
    layout->addLayout(buttons);

    // The bindings come after all controls exist. The form reaches a setting by the same member
    // pointer later on, so SuggestLabelClick and RejectMethodClick depend on the bind lines for
    // SecURL, SecGet and SecPost.
    declareSpoofPrevention(m_form.buffer());
    m_form.bind(MSecURL, &Settings::SecURL);
    m_form.bind(MSecGet, &Settings::SecGet);
    m_form.bind(MSecPost, &Settings::SecPost);
    m_form.bind(mSecRef, &Settings::SecRef);

    // Fixes the size before centring, which depends on it; the stretch above absorbs the unused
    // height.
    setFixedSize(413, 268);
    centreOnScreen(*this, parent);
}

// Builds the suggestion from the committed StoreDomain, that is, from the stored settings and not
// from anything pending in this dialog. The text replaces whatever the field held, but it is still
// only an edit: Cancel drops it and OK saves it.
void TSecurityStuff::SuggestLabelClick()
{
    m_form.field(&Settings::SecURL).setText(SuggestedExpression(m_form.buffer().committed().StoreDomain));
}

// Serves both boxes and reads both states, so the order in which they are ticked does not matter.
// With GET already ticked, a click that ticks POST passes true and true to the test, because
// clicked is emitted after the check state has changed. The notice only informs; the ticks stay as
// they are.
void TSecurityStuff::RejectMethodClick()
{
    if (RejectsEveryRequest(m_form.field(&Settings::SecGet).isChecked(), m_form.field(&Settings::SecPost).isChecked()))
        m_prompts.notice(QString::fromLatin1(kBothRejectedWarning));
}

void TSecurityStuff::OKBtnClick()
{
    // A failed save has been reported and changed nothing; staying open keeps what the
    // merchant chose for another try or for Cancel.
    if (m_form.apply().saved())
        accept();
}

void TSecurityStuff::HelpBtnClick()
{
    m_prompts.showHelp(kHelpTopic);
}

// Turns a left-button release on SuggestLabel into SuggestLabelClick. The event type must be
// tested before the cast to QMouseEvent, and the event is then passed on in either case.
bool TSecurityStuff::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == SuggestLabel && event->type() == QEvent::MouseButtonRelease
        && static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton)
        SuggestLabelClick();
    return QDialog::eventFilter(watched, event);
}

} // namespace sw::sync
