/*
 * Lets the user write or change a letter template, mirroring the text on screen into m_core, which
 * judges whether it may be saved and saves it. Widget changes run through fieldsChanged(), which
 * copies all three fields and sets the OK button; inserted tags and loaded examples change the
 * widgets and so take the same path. In Modify mode the stored values must reach the widgets
 * before those signals are connected. An event filter adds F1 help, the pointer shape over the
 * body and the end of the blinking.
 */
#include "mail/ui/tnewio.h"

#include "common/cco.h"
#include "common/prompts.h"
#include "mail/lettertext.h"

#include <QAction>
#include <QFontDatabase>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextBlock>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace sw::mail {

namespace {

// The colour flips at each interval, so 3000 ms at 100 ms gives about 30 flips, or 15 red flashes.
constexpr int kBlinkIntervalMs = 100;
constexpr int kBlinkDurationMs = 3000;

QToolButton *editButton(const QString &text, const QString &name, QWidget *parent)
{
    auto *button = new QToolButton(parent);
    button->setObjectName(name);
    button->setText(text);
    button->setToolButtonStyle(Qt::ToolButtonTextOnly);
    return button;
}

} // namespace

TemplateHighlighter::TemplateHighlighter(QTextDocument *document)
    : QSyntaxHighlighter(document)
{
}

// Qt calls this for one block, that is one line of the body, whenever it changes. No state is
// carried from block to block, so a tag broken over two lines is not seen as one run.
void TemplateHighlighter::highlightBlock(const QString &text)
{
    for (const HighlightRun &run : highlightRuns(text)) {
        QTextCharFormat format;
        // Yellow is the common ground of all runs. Marked adds red text and OldSpelling an
        // underline; other kinds keep just the background.
        format.setBackground(Qt::yellow);
        if (run.kind == HighlightKind::Marked)
            format.setForeground(Qt::red);
        if (run.kind == HighlightKind::OldSpelling)
            format.setFontUnderline(true);
        setFormat(int(run.start), int(run.length), format);
    }
}

Tnewio::Tnewio(TemplateDialogCore::Mode mode, Prompts &prompts, const Settings &settings, store::Table &docs,
               const QString &folder, QWidget *parent)
    : QDialog(parent)
    , m_prompts(prompts)
    , m_settings(settings)
    , m_core(mode, docs, prompts, folder)
    , m_blink(new QTimer(this))
{
    setObjectName(QStringLiteral("Tnewio"));
    setWindowTitle(m_core.caption());
    resize(700, 560);

    // The example letters, each kept in its own string holder.
    for (int i = 0; i < kExampleLetterCount; ++i) {
        auto *holder = new TCCO(exampleComponentName(ExampleLetter(i)), this);
        holder->setCustomizedStrings(exampleLines(ExampleLetter(i)));
    }

    SubjectText = new QLineEdit(this);
    SubjectText->setObjectName(QStringLiteral("SubjectText"));
    FromText = new QLineEdit(this);
    FromText->setObjectName(QStringLiteral("FromText"));
    MainMemoEdit = new QPlainTextEdit(this);
    MainMemoEdit->setObjectName(QStringLiteral("MainMemoEdit"));
    QFont fixed = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    fixed.setFixedPitch(true);
    MainMemoEdit->setFont(fixed);
    MainMemoEdit->setLineWrapMode(QPlainTextEdit::NoWrap);
    MainMemoEdit->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    MainMemoEdit->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // Key presses arrive at the editor but mouse moves at its viewport, so the filter has to sit
    // on both.
    MainMemoEdit->installEventFilter(this);
    MainMemoEdit->viewport()->installEventFilter(this);
    // Without tracking, move events come only while a button is held, and the pointer shape would
    // not change on plain hovering.
    MainMemoEdit->viewport()->setMouseTracking(true);
    // The highlighter is a child of the document and is deleted with it, so no pointer is kept.
    new TemplateHighlighter(MainMemoEdit->document());

    CopyButton = editButton(QStringLiteral("Copy"), QStringLiteral("CopyButton"), this);
    CutButton = editButton(QStringLiteral("Cut"), QStringLiteral("CutButton"), this);
    PasteButton = editButton(QStringLiteral("Paste"), QStringLiteral("PasteButton"), this);
    TagsButton = editButton(QStringLiteral("Tessiva Tags"), QStringLiteral("TagsButton"), this);
    TagsButton->setMenu(buildTagMenu());
    // InstantPopup opens the menu as soon as the button is pressed; the button has no action of
    // its own.
    TagsButton->setPopupMode(QToolButton::InstantPopup);
    ExampleButton = editButton(QStringLiteral("Show me an example"), QStringLiteral("ExampleButton"), this);
    ExampleButton->setMenu(buildExampleMenu());
    ExampleButton->setPopupMode(QToolButton::InstantPopup);
    ExampleLabel = new QLabel(QStringLiteral("Show me an example"), this);
    ExampleLabel->setObjectName(QStringLiteral("ExampleLabel"));
    // Both widgets are watched for the mouse entering, which ends the blinking in eventFilter().
    ExampleLabel->installEventFilter(this);
    ExampleButton->installEventFilter(this);

    OkButton = new QPushButton(QStringLiteral("&OK"), this);
    OkButton->setObjectName(QStringLiteral("OkButton"));
    OkButton->setEnabled(false);
    CancelButton = new QPushButton(QStringLiteral("&Cancel"), this);
    CancelButton->setObjectName(QStringLiteral("CancelButton"));
    // Push buttons in a QDialog are auto-default, so Enter in Subject or From would press one of
    // them. Turning this off keeps Enter in a field from saving or cancelling.
    OkButton->setAutoDefault(false);
    CancelButton->setAutoDefault(false);

    auto *fields = new QFormLayout;
    fields->addRow(QStringLiteral("Subject:"), SubjectText);
    fields->addRow(QStringLiteral("From:"), FromText);
    auto *tools = new QHBoxLayout;
    tools->addWidget(CopyButton);
    tools->addWidget(CutButton);
    tools->addWidget(PasteButton);
    tools->addWidget(TagsButton);
    tools->addStretch(1);
    tools->addWidget(ExampleLabel);
    tools->addWidget(ExampleButton);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(OkButton);
    buttons->addWidget(CancelButton);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(fields);
    layout->addLayout(tools);
    layout->addWidget(MainMemoEdit, 1);
    layout->addLayout(buttons);

    // This must come before the textChanged connections. fieldsChanged() copies all three widgets
    // at once, so with them in place, setting Subject would overwrite m_core.from and m_core.body
    // with the still empty editors, and the stored letter would be lost before it was shown.
    if (mode == TemplateDialogCore::Mode::Modify) {
        m_core.loadCurrent();
        SubjectText->setText(m_core.subject);
        FromText->setText(m_core.from);
        MainMemoEdit->setPlainText(m_core.body);
    }

    connect(SubjectText, &QLineEdit::textChanged, this, &Tnewio::fieldsChanged);
    connect(FromText, &QLineEdit::textChanged, this, &Tnewio::fieldsChanged);
    connect(MainMemoEdit, &QPlainTextEdit::textChanged, this, &Tnewio::fieldsChanged);
    connect(CopyButton, &QToolButton::clicked, MainMemoEdit, &QPlainTextEdit::copy);
    connect(CutButton, &QToolButton::clicked, MainMemoEdit, &QPlainTextEdit::cut);
    connect(PasteButton, &QToolButton::clicked, MainMemoEdit, &QPlainTextEdit::paste);
    connect(OkButton, &QPushButton::clicked, this, &Tnewio::OkButtonClick);
    connect(CancelButton, &QPushButton::clicked, this, &QDialog::reject);
    // Called once by hand, since no signal has fired yet: it brings m_core in line with the
    // widgets and sets the OK button for the starting text.
    fieldsChanged();

    // The example label blinks red until the mouse first passes over it, or for 3 s.
    m_blink->setInterval(kBlinkIntervalMs);
    connect(m_blink, &QTimer::timeout, this, [this] {
        m_blinkOn = !m_blinkOn;
        ExampleLabel->setStyleSheet(m_blinkOn ? QStringLiteral("color: red;") : QString());
    });
    m_blink->start();
    // The dialog is the context object, so if it is destroyed within the 3 s the call is dropped.
    QTimer::singleShot(kBlinkDurationMs, this, &Tnewio::stopBlinking);
}

QMenu *Tnewio::buildTagMenu()
{
    auto *menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("TagsMenu"));
    // The pointer to the tag is kept by the action and read when it is triggered, so callers must
    // pass text with static lifetime, such as a literal. The object name drops the percent signs:
    // "%ts_affiliate_id%" gives "Tag_ts_affiliate_id".
    auto add = [this](QMenu *to, const QString &caption, const char *tag) {
        QAction *action = to->addAction(caption);
        action->setObjectName(QStringLiteral("Tag_") + QString::fromLatin1(tag).remove(QLatin1Char('%')));
        connect(action, &QAction::triggered, this, [this, tag] { insertTag(QString::fromLatin1(tag)); });
        return action;
    };
    add(menu, QStringLiteral("Global Name"), kTagName);
    QMenu *address = menu->addMenu(QStringLiteral("Global Address"));
    add(address, QStringLiteral("Street"), kTagStreet);
    add(address, QStringLiteral("City"), kTagCity);
    add(address, QStringLiteral("State"), kTagState);
    add(address, QStringLiteral("ZIP"), kTagZip);
    add(address, QStringLiteral("Country"), kTagCountry);
    menu->addSeparator();
    QMenu *orders = menu->addMenu(QStringLiteral("Orders View Only"));
    add(orders, QStringLiteral("Order Date Time"), kTagOrderDateTime);
    add(orders, QStringLiteral("Invoice Number"), kTagInvoiceNumber);
    add(orders, QStringLiteral("Customer ID"), kTagCustomerId);
    add(orders, QStringLiteral("Order Total"), kTagOrderTotal);
    add(orders, QStringLiteral("Payment Method"), kTagPaymentMethod);
    add(orders, QStringLiteral("Coupon Code"), kTagCouponCode);
    orders->addSeparator();
    QMenu *wizard = orders->addMenu(QStringLiteral("Shipping Wizard"));
    add(wizard, QStringLiteral("Shipping Info"), kTagShippingInfo);
    // Two groups of a module this program does not have: present, never shown.
    QMenu *affiliates = menu->addMenu(QStringLiteral("Affiliates View Only"));
    add(affiliates, QStringLiteral("Affiliate ID"), "%ts_affiliate_id%");
    add(affiliates, QStringLiteral("Pay To"), "%ts_affiliate_payto%");
    add(affiliates, QStringLiteral("Site URL"), "%ts_affiliate_site_url%");
    add(affiliates, QStringLiteral("Site Title"), "%ts_affiliate_site_title%");
    add(affiliates, QStringLiteral("Affiliate Linking"), "%ts_affiliate_link%");
    // Hiding the submenu's own action removes its entry from the parent menu, while the actions in
    // it still exist and can be found by name.
    affiliates->menuAction()->setVisible(false);
    QMenu *reports = menu->addMenu(QStringLiteral("Affiliate Reports"));
    add(reports, QStringLiteral("Current Total"), "%ts_affiliate_ledger_total%");
    add(reports, QStringLiteral("Full Report"), "%ts_affiliate_full_report%");
    reports->menuAction()->setVisible(false);
    return menu;
}

QMenu *Tnewio::buildExampleMenu()
{
    auto *menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("ExampleMenu"));
    // The example is captured by value, and the action is named "Show" followed by the example's
    // component name.
    auto add = [this](QMenu *to, const QString &caption, ExampleLetter example) {
        QAction *action = to->addAction(caption);
        action->setObjectName(QStringLiteral("Show") + exampleComponentName(example));
        connect(action, &QAction::triggered, this, [this, example] { loadExample(example); });
    };
    add(menu, QStringLiteral("Generic Letter"), ExampleLetter::GenericLetter);
    menu->addSeparator();
    QMenu *shipping = menu->addMenu(QStringLiteral("Shipping Notification (Orders View -> Shipping Wizard)"));
    add(shipping, QStringLiteral("Partially Shipped"), ExampleLetter::ShippingProfilepartial);
    add(shipping, QStringLiteral("Completely Shipped"), ExampleLetter::ShippingProfile);
    menu->addSeparator();
    add(menu, QStringLiteral("Thank You Letter (Orders View -> Mark Complete)"), ExampleLetter::ThankYourLetter);
    menu->addSeparator();
    QMenu *promotions = menu->addMenu(QStringLiteral("Online Promotions (Customers View -> Build List)"));
    add(promotions, QStringLiteral("Coupon Promotion"), ExampleLetter::CouponPromotion);
    add(promotions, QStringLiteral("Blow-Out Sale!"), ExampleLetter::BlowOut);
    return menu;
}

void Tnewio::fieldsChanged()
{
    m_core.subject = SubjectText->text();
    m_core.from = FromText->text();
    // toPlainText() separates lines with a bare line feed, so "a", LF, "b" is stored as "a", CR
    // LF, "b". The replacement relies on that: text that already had CR LF would end up with a
    // doubled carriage return.
    m_core.body = MainMemoEdit->toPlainText();
    // The editor keeps line feeds; a stored body ends its lines with CR LF.
    m_core.body.replace(QLatin1Char('\n'), QStringLiteral("\r\n"));
    OkButton->setEnabled(m_core.okEnabled());
}

// The fields are copied again before the test, so a direct call to this public handler also works
// on the current text. If save() returns false the dialog stays open with everything typed.
void Tnewio::OkButtonClick()
{
    fieldsChanged();
    if (!m_core.okEnabled())
        return;
    if (m_core.save())
        accept();
}

// Replaces all three fields, and setPlainText() also resets the undo history, so the earlier body
// cannot be brought back with undo. Each setter fires textChanged and fieldsChanged() copies a
// half-filled state in between, which is harmless because f is a separate local and the last
// setter leaves all three in place.
void Tnewio::loadExample(ExampleLetter example)
{
    const TemplateFields f = fillFromExample(example, m_settings);
    FromText->setText(f.from);
    SubjectText->setText(f.subject);
    // Line ends become bare line feeds for the editor; fieldsChanged() turns them back into CR LF
    // for m_core.
    MainMemoEdit->setPlainText(QString(f.body).replace(QStringLiteral("\r\n"), QStringLiteral("\n")));
}

void Tnewio::insertTag(const QString &tag)
{
    // textCursor() returns a copy, but inserting through it edits the document itself. Focus then
    // returns to the body, so typing can go on there after the menu closes.
    MainMemoEdit->textCursor().insertText(tag);
    MainMemoEdit->setFocus();
}

bool Tnewio::isBlinking() const
{
    // The running timer is the only record of the blinking; m_blinkOn merely tells which colour is
    // showing.
    return m_blink->isActive();
}

// May run twice, once when the mouse enters and again from the 3 s timer; stopping a stopped timer
// and clearing an empty style change nothing. The style is reset because the last flip may have
// left the label red.
void Tnewio::stopBlinking()
{
    m_blink->stop();
    m_blinkOn = false;
    ExampleLabel->setStyleSheet(QString());
}

// Only an F1 press that opened a help page is consumed. Other watched events are passed on, so
// typing, selecting and hovering keep their normal behaviour.
bool Tnewio::eventFilter(QObject *watched, QEvent *event)
{
    if ((watched == ExampleLabel || watched == ExampleButton) && event->type() == QEvent::Enter)
        stopBlinking();
    if (watched == MainMemoEdit && event->type() == QEvent::KeyPress
        && static_cast<QKeyEvent *>(event)->key() == Qt::Key_F1) {
        // The topic is looked up from the caret's line and its offset within that line. A result
        // of 11 opens help, while 10 lets the key press go on to the editor.
        const QTextCursor cursor = MainMemoEdit->textCursor();
        const int topic = helpTopicAt(cursor.block().text(), cursor.positionInBlock());
        // Topics of 10 or below are not help pages of the body editor.
        if (topic > 10) {
            m_prompts.showHelp(topic);
            return true;
        }
    }
    if (watched == MainMemoEdit->viewport() && event->type() == QEvent::MouseMove) {
        const auto *mouse = static_cast<QMouseEvent *>(event);
        // cursorForPosition() expects viewport coordinates, which is what a viewport event
        // carries. The text position under the mouse is used here, not the caret, to show a hand
        // over an old spelling.
        const QTextCursor at = MainMemoEdit->cursorForPosition(mouse->position().toPoint());
        const bool onOldSpelling = helpTopicAt(at.block().text(), at.positionInBlock()) == kOldSpellingHelpTopic;
        MainMemoEdit->viewport()->setCursor(onOldSpelling ? Qt::PointingHandCursor : Qt::IBeamCursor);
    }
    return QDialog::eventFilter(watched, event);
}

} // namespace sw::mail
