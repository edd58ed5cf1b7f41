/*
 * Drives the letter windows the way a user does, by clicking, typing and triggering menu actions,
 * and then checks the widgets, the datasets behind them and the recorded prompts. Apart from the
 * set-up, each test builds a Desk, which wires form, data module and letter commands together and
 * opens a database in a temporary folder. Some windows are constructed directly, others are
 * reached through the form's commands or the public entry functions. A modal window blocks the
 * code that opens it, so the steps to perform in it are queued beforehand with Desk::whenModal().
 */
#include "mailfixture.h"

#include "mail/lettertext.h"
#include "mail/outbox.h"
#include "mail/templates.h"
#include "mail/ui/mailcommands.h"
#include "mail/ui/tnewio.h"
#include "mail/ui/tnewmailmessage.h"
#include "mail/ui/tnewmessagetype.h"
#include "mail/ui/toutboxform.h"
#include "mail/ui/tsentitems.h"
#include "mail/ui/ttexteditor.h"
#include "shell/ui/mainform.h"
#include "store/dataset/ui/dbnavigator.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>

using namespace sw::mail;
using Kind = sw::RecordingPrompts::Kind;
using sw::MainCommand;

namespace {

// The desk program as main() wires it, with the letter windows registered.
struct Desk
{
    QTemporaryDir root;
    sw::Settings settings;
    sw::RecordingPrompts prompts;
    std::unique_ptr<sw::TMainForm> form;
    std::unique_ptr<sw::store::TMainDataMod> data;

    Desk()
    {
        // The database is opened from this folder further down, so it has to exist by then.
        QDir(root.path()).mkdir(QStringLiteral("data"));
        form = std::make_unique<sw::TMainForm>(prompts, settings, root.path());
        // After the window loaded sw.ini.
        settings.infoMail = QStringLiteral("info@acme.test");
        settings.CompanyName = QStringLiteral("Acme");
        data = std::make_unique<sw::store::TMainDataMod>(prompts, *form);
        // The order matters: the form gets its module first, then the letter commands, and only
        // then is the database opened, through the form's own command.
        form->attachDataModule(*data);
        registerCommands(*form);
        form->runCommand(MainCommand::OpenDatabase);
        // Drops whatever was recorded during start-up, so that tests can compare the complete list
        // of prompts with what they caused themselves.
        prompts.clear();
    }
    ~Desk()
    {
        // The module was built on the form, so it has to go while the form still exists.
        data.reset();
    }
    QString folder() const { return form->dataFolder(); }
    void addTemplate(const QString &subject, const QString &body)
    {
        auto &docs = *data->DocsTable;
        docs.append();
        docs.fieldByName("DOCNAME")->setString(subject);
        docs.fieldByName("DOCBODY")->setString(body);
        docs.fieldByName("FROM")->setString(QStringLiteral("\"Acme\" <info@acme.test>"));
        // A failed QVERIFY leaves only this helper. The calling test carries on, although it is
        // already marked as failed.
        QVERIFY(docs.post());
    }
    void addLetter(const QString &type, const QString &to, const QString &subject)
    {
        auto &outbox = *data->OUTBOX;
        // The OutBox is not kept open by the desk, so the first letter opens it and later ones
        // find it active.
        if (!outbox.isActive())
            outbox.open();
        outbox.append();
        outbox.fieldByName("IDATE")->setDateTime(QDateTime(QDate(2026, 3, 1), QTime(9, 0)));
        outbox.fieldByName("TYPE")->setString(type);
        outbox.fieldByName("TO")->setString(to);
        outbox.fieldByName("FROM")->setString(QStringLiteral("\"Acme\" <info@acme.test>"));
        outbox.fieldByName("SUBJECT")->setString(subject);
        outbox.fieldByName("BODY")->setString(QStringLiteral("Hello,\r\nyour parcel left today."));
        QVERIFY(outbox.post());
    }
    // Runs `step` once the next modal window is up.
    static void whenModal(std::function<void(QWidget *)> step)
    {
        // A zero timer fires once an event loop runs, which here is the loop of the modal window
        // itself. That is why whenModal() has to be called before the line that opens the window;
        // afterwards it would be too late, as that line does not return until the window closes.
        QTimer::singleShot(0, [step] {
            QWidget *modal = QApplication::activeModalWidget();
            QVERIFY(modal);
            step(modal);
            // A failed check must not leave the test waiting on an open window.
            if (QTest::currentTestFailed())
                modal->close();
        });
    }
};

// Saves a picture of the window when SW_MAIL_SHOTS names a folder, and otherwise does nothing.
// With the variable set it also shows the window, so checks on visibility belong before the call.
void shoot(QWidget *window, const char *name)
{
    const QByteArray dir = qgetenv("SW_MAIL_SHOTS");
    if (dir.isEmpty())
        return;
    window->show();
    QApplication::processEvents();
    window->grab().save(QString::fromLocal8Bit(dir) + "/letters-" + name + ".png");
}

} // namespace

class TestMailWindows : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void postOfficeCommandsAreRegistered();
    void templatesWindowEnablesOnABody();
    void templateDialogSavesAndRefusesADuplicate();
    void templateDialogExamplesTagsAndBlink();
    void emptyOutBoxShowsMessageAndNoWindow();
    void outBoxFiltersAndTypeDelete();
    void outBoxEditPostsThroughItsOwnTable();
    void newEmailMessageFillsFromAndPosts();
    void newMessageDialogForOrderAndCustomer();
    void sentItemsFilteredOnOneRecipient();
};

void TestMailWindows::initTestCase()
{
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    // Static because the environment variable names this folder for the rest of the run; a local
    // one would be deleted when the function returns. It keeps the tests away from the user's own
    // settings.
    static QTemporaryDir config;
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(config.path()));
}

void TestMailWindows::postOfficeCommandsAreRegistered()
{
    Desk desk;
    for (MainCommand c :
         {MainCommand::OutBox, MainCommand::SentItems, MainCommand::NewEmailMessages, MainCommand::TessivaTemplates})
        QVERIFY(desk.form->action(c)->isEnabled());
    QVERIFY(outBoxWindow(*desk.form));
    // Registering the commands already creates the OutBox window, but it must stay hidden until
    // its command is run.
    QVERIFY(!outBoxWindow(*desk.form)->isVisible());
    QVERIFY(newMailMessageWindow(*desk.form));
}

void TestMailWindows::templatesWindowEnablesOnABody()
{
    Desk desk;
    desk.addTemplate(QStringLiteral("Thank You From Acme"), QStringLiteral("Dear %ts_name%,\r\nThanks!"));
    // The window is on the stack and also has the form as its parent. This works because it is
    // declared after desk: it is destroyed first and leaves the form's list of children, so the
    // form does not delete it again.
    TTextEditor window(desk.prompts, desk.settings, *desk.data, desk.folder(), desk.form.get());
    QCOMPARE(window.windowTitle(), QStringLiteral("Tessiva Templates"));
    QVERIFY(window.findChild<QToolButton *>("ModifyButton")->isEnabled());
    QVERIFY(window.findChild<QPlainTextEdit *>("FORMMEMO")->isReadOnly());
    // The stored CR LF reaches the memo as a plain line feed, which is how QPlainTextEdit returns
    // its text.
    QCOMPARE(window.FORMMEMO->toPlainText(), QStringLiteral("Dear %ts_name%,\nThanks!"));
    QCOMPARE(window.DBNavigator1->hint(sw::store::DbNavigator::Button::Last), QStringLiteral("Last record"));
    shoot(&window, "templates");

    desk.prompts.answerQuestion(true);
    window.DeleteButton->click();
    QCOMPARE(desk.prompts.texts(Kind::Question), QStringList{"Delete record?"});
    // The deleted template was the only one. Without a current record there is nothing to modify
    // or delete, so both buttons have to switch off.
    QVERIFY(!window.ModifyButton->isEnabled());
    QVERIFY(!window.DeleteButton->isEnabled());
    window.HelpButton->click();
    QCOMPARE(desk.prompts.helpTopics(), QList<int>{26});
}

void TestMailWindows::templateDialogSavesAndRefusesADuplicate()
{
    Desk desk;
    // The same input twice: the first round stores the template, the second meets it as a
    // duplicate.
    for (int round = 0; round < 2; ++round) {
        Tnewio dialog(TemplateDialogCore::Mode::New, desk.prompts, desk.settings, *desk.data->DocsTable,
                      desk.folder(), desk.form.get());
        QCOMPARE(dialog.windowTitle(), QStringLiteral("New Tessiva Template"));
        QVERIFY(!dialog.OkButton->isEnabled());
        QTest::keyClicks(dialog.SubjectText, "Welcome");
        QTest::keyClicks(dialog.FromText, "info@acme.test");
        // Subject and sender are not enough; OK waits for the body as well.
        QVERIFY(!dialog.OkButton->isEnabled());
        QTest::keyClicks(dialog.MainMemoEdit, "Hello ");
        QVERIFY(dialog.OkButton->isEnabled());
        dialog.OkButton->click();
        if (round == 0) {
            QCOMPARE(dialog.result(), int(QDialog::Accepted));
        } else {
            // Rejected is also the result a dialog starts with, so this shows that the refused
            // save did not accept it. The typed subject must still be there for another try.
            QCOMPARE(dialog.result(), int(QDialog::Rejected));
            QCOMPARE(desk.prompts.texts(Kind::Notice),
                     QStringList{QString::fromLatin1(kTemplateSaveFailedMessage)});
            QCOMPARE(dialog.SubjectText->text(), QStringLiteral("Welcome"));
        }
    }
    // One entry besides the blank one, so the second round stored nothing.
    QCOMPARE(templatePicker(desk.folder()), (QStringList{QString(), "Welcome"}));
}

void TestMailWindows::templateDialogExamplesTagsAndBlink()
{
    Desk desk;
    Tnewio dialog(TemplateDialogCore::Mode::New, desk.prompts, desk.settings, *desk.data->DocsTable, desk.folder(),
                  desk.form.get());
    QVERIFY(dialog.isBlinking());
    QEvent enter(QEvent::Enter);
    // Stands in for the mouse moving onto the label, which is what ends the blinking.
    QApplication::sendEvent(dialog.ExampleLabel, &enter);
    QVERIFY(!dialog.isBlinking());

    // An example letter fills all three fields at once, with the company name and mail address
    // taken from the settings, so OK is enabled straight away.
    dialog.findChild<QAction *>("ShowThankYourLetter")->trigger();
    QCOMPARE(dialog.SubjectText->text(), QStringLiteral("Thank You From Acme"));
    QCOMPARE(dialog.FromText->text(), QStringLiteral("\"Acme\" <info@acme.test>"));
    QVERIFY(dialog.MainMemoEdit->toPlainText().endsWith("The entire staff of Acme"));
    QVERIFY(dialog.OkButton->isEnabled());
    QVERIFY(dialog.findChild<QObject *>("GenericLetter"));

    dialog.MainMemoEdit->selectAll();
    // A tag is inserted at the cursor and replaces a selection. With everything selected it
    // becomes the whole text; the next one, with nothing selected, is added behind it.
    dialog.findChild<QAction *>("Tag_ts_invoice_number")->trigger();
    QCOMPARE(dialog.MainMemoEdit->toPlainText(), QStringLiteral("%ts_invoice_number%"));
    dialog.findChild<QAction *>("Tag_ts_name")->trigger();
    QCOMPARE(dialog.MainMemoEdit->toPlainText(), QStringLiteral("%ts_invoice_number%%ts_name%"));
    // The affiliate groups exist and are never shown.
    QVERIFY(!dialog.findChild<QAction *>("Tag_ts_affiliate_id")->associatedObjects().isEmpty());
    int hiddenGroups = 0;
    // Counts the entries that open a submenu and are hidden. The condition is a bool, so each
    // match adds 1.
    for (QAction *a : dialog.TagsButton->menu()->actions())
        hiddenGroups += a->menu() && !a->isVisible();
    QCOMPARE(hiddenGroups, 2);

    // F1 on an older spelling opens its help topic.
    dialog.MainMemoEdit->setPlainText(QStringLiteral("No. %invoice_number%"));
    QTextCursor cursor = dialog.MainMemoEdit->textCursor();
    // Position 8 lies inside the tag: "No. " takes positions 0 to 3, the percent sign is at 4, and
    // the cursor ends up between "inv" and "oice".
    cursor.setPosition(8);
    dialog.MainMemoEdit->setTextCursor(cursor);
    QTest::keyClick(dialog.MainMemoEdit, Qt::Key_F1);
    QCOMPARE(desk.prompts.helpTopics(), QList<int>{49});

    // The settings are read when the example is chosen, not when the dialog is built. Without a
    // company name this example leaves the subject empty, and that alone disables OK. The name is
    // put back before the next example.
    desk.settings.CompanyName.clear();
    dialog.findChild<QAction *>("ShowGenericLetter")->trigger();
    QCOMPARE(dialog.SubjectText->text(), QString());
    QVERIFY(!dialog.OkButton->isEnabled());
    desk.settings.CompanyName = QStringLiteral("Acme");
    dialog.findChild<QAction *>("ShowShippingProfile")->trigger();
    shoot(&dialog, "template-dialog");
}

void TestMailWindows::emptyOutBoxShowsMessageAndNoWindow()
{
    Desk desk;
    desk.form->runCommand(MainCommand::OutBox);
    QCOMPARE(desk.prompts.texts(Kind::Notice), QStringList{QString::fromLatin1(kNoMessagesMessage)});
    QVERIFY(!outBoxWindow(*desk.form)->isVisible());
    // The command has to open the table to find out that it is empty, so it must also close it
    // again when no window is shown.
    QVERIFY(!outBoxWindow(*desk.form)->core().table().isActive());
}

void TestMailWindows::outBoxFiltersAndTypeDelete()
{
    Desk desk;
    desk.addLetter("SHIPPING", "ann@x.test", "Your order has shipped");
    desk.addLetter("", "bo@x.test", "A question");
    desk.addLetter("SHIPPING", "cy@x.test", "Shipped too");
    TOUTBOXFORM *window = outBoxWindow(*desk.form);
    QVERIFY(window->openOutBox());
    window->show();
    QVERIFY(window->EditButton->isEnabled());
    QVERIFY(!window->StatusBar1->isVisible());
    shoot(window, "outbox");

    // Called by hand because no menu is opened here. It sets which menu entries are enabled for
    // the current letter, so it has to be repeated after the current letter changes.
    window->PopupMenu1Popup();
    QVERIFY(window->DeleteAllOfType->isEnabled());
    window->FilterRecipient->trigger();
    QCOMPARE(window->core().table().recordCount(), 1);
    desk.prompts.answerQuestion(true);
    window->DeleteAllOfType->trigger();
    QCOMPARE(window->core().table().recordCount(), 0);
    QVERIFY(!window->EditButton->isEnabled());
    QVERIFY(!window->DeleteButton->isEnabled());
    // Brings back the one letter that is left. It has no type, so the menu must not offer to
    // delete all of its type.
    window->RemoveFilter->trigger();
    QCOMPARE(window->core().table().recordCount(), 1);
    QCOMPARE(window->findChild<QLabel *>("SubjectLabel")->text(), QStringLiteral("A question"));
    window->PopupMenu1Popup();
    QVERIFY(!window->DeleteAllOfType->isEnabled());

    window->HelpButton->click();
    QCOMPARE(desk.prompts.helpTopics(), QList<int>{24});
    window->close();
    // Closing the window releases the table but does not destroy the window: the form keeps it for
    // the next time the command is run.
    QVERIFY(!window->core().table().isActive());
    QVERIFY(!window->isVisible());
    QVERIFY(desk.form->findChild<TOUTBOXFORM *>());
}

void TestMailWindows::outBoxEditPostsThroughItsOwnTable()
{
    Desk desk;
    desk.addLetter("SALES", "ann@x.test", "Spring sale");
    TOUTBOXFORM *window = outBoxWindow(*desk.form);
    QVERIFY(window->openOutBox());
    // Queued before EditClick(), which does not return until the edit window is closed.
    Desk::whenModal([](QWidget *modal) {
        QCOMPARE(modal->windowTitle(), QStringLiteral("Edit Message"));
        QCOMPARE(modal->findChild<QLabel *>("StateLabel")->text(), QStringLiteral("Edit"));
        auto *subject = modal->findChild<QLineEdit *>("SubjectEdit");
        subject->selectAll();
        QTest::keyClicks(subject, "Summer sale");
        // Posting also closes the edit window, and that lets EditClick() return below.
        modal->findChild<QToolButton *>("PostButton")->click();
    });
    window->EditClick();
    // The change is visible at once in the OutBox window's own table, without a refresh, and no
    // edit is left pending.
    QCOMPARE(window->core().table().state(), sw::store::DatasetState::Browse);
    QCOMPARE(window->core().table().fieldByName("SUBJECT")->asString(), QStringLiteral("Summer sale"));
    window->close();
}

void TestMailWindows::newEmailMessageFillsFromAndPosts()
{
    Desk desk;
    Desk::whenModal([&desk](QWidget *modal) {
        auto *window = qobject_cast<TNewMailMessage *>(modal);
        QVERIFY(window);
        QCOMPARE(window->TypeCombo->count(), 11);
        QTest::keyClicks(window->ToEdit, "ann@x.test");
        // Entering the empty sender field fills in the address from the settings. Events are
        // processed so that the change of focus has taken effect before the text is read.
        window->FromEdit->setFocus();
        QApplication::processEvents();
        QCOMPARE(window->FromEdit->text(), QStringLiteral("info@acme.test"));
        QTest::keyClicks(window->SubjectEdit, "Hello");
        // Body still empty: the rule refuses and the letter stays pending.
        window->PostButton->click();
        // The refusal must neither close the window nor lose the input, because the same letter is
        // completed and posted further down.
        QCOMPARE(desk.prompts.texts(Kind::Notice).size(), 1);
        QVERIFY(window->isVisible());
        QTest::keyClicks(window->BodyMemo, "Thanks for your order.");
        window->TypeCombo->setCurrentText(QStringLiteral("GENERAL"));
        window->PostButton->click();
    });
    desk.form->runCommand(MainCommand::NewEmailMessages);
    QCOMPARE(desk.prompts.texts(Kind::Notice).last(), QString::fromLatin1(kMessageAddedMessage));
    sw::store::Query q;
    q.setDatabaseName(desk.folder());
    // FROM is a word of the SQL language, so as a column name it has to be quoted.
    q.setSql(QStringLiteral("SELECT TYPE, \"FROM\", BODY FROM outbox.DB"));
    q.open();
    QCOMPARE(q.recordCount(), 1);
    QCOMPARE(q.fieldByName("TYPE")->asString(), QStringLiteral("GENERAL"));
    QCOMPARE(q.fieldByName("FROM")->asString(), QStringLiteral("info@acme.test"));
    q.close();
    // The command opened the shared OutBox table for the letter and has to close it again
    // afterwards.
    QVERIFY(!desk.data->OUTBOX->isActive());
}

void TestMailWindows::newMessageDialogForOrderAndCustomer()
{
    Desk desk;
    desk.addTemplate(QStringLiteral("Status"), QStringLiteral("Dear %ts_name%, order %ts_invoice_number%."));
    LetterRecord order;
    order.name = QStringLiteral("Ann");
    order.email = QStringLiteral("ann@x.test");
    // Only the order number is set. The other values stay empty, which is enough for the one order
    // tag in the template.
    order.order = LetterRecord::OrderPart{{}, QStringLiteral("1001"), {}, {}, {}};
    LetterRecord customer = order;
    // The same person without an order part, which is how a letter to a customer differs from a
    // letter about an order.
    customer.order.reset();

    for (const LetterRecord &record : {order, customer}) {
        TNewMessageType dialog(desk.prompts, *desk.data, desk.folder(), record, desk.form.get());
        QCOMPARE(dialog.TemplateCombo->count(), 2);
        QCOMPARE(dialog.TemplateCombo->itemText(0), QString());
        // Entry 0 is the blank one, so the only template is at 1.
        dialog.TemplateCombo->setCurrentIndex(1);
        dialog.OkButton->click();
        QCOMPARE(dialog.result(), int(QDialog::Accepted));
        auto &outbox = *desk.data->OUTBOX;
        // OK only starts the letter in the shared table and stores nothing. The insert must be
        // cancelled at the end of the round, or the next round would meet a letter still pending.
        QCOMPARE(outbox.state(), sw::store::DatasetState::Insert);
        QCOMPARE(outbox.fieldByName("BODY")->asString(),
                 record.order ? QStringLiteral("Dear Ann, order 1001.") : QStringLiteral("Dear Ann, order ."));
        QCOMPARE(outbox.fieldByName("TYPE")->asString(), QString());
        outbox.cancel();
    }

    // A template deleted meanwhile: the message, and the dialog stays open.
    TNewMessageType dialog(desk.prompts, *desk.data, desk.folder(), customer, desk.form.get());
    // The list was filled when the dialog was built, so it still offers the template after the row
    // is removed below. The check for a missing template therefore has to happen on OK.
    dialog.TemplateCombo->setCurrentIndex(1);
    desk.data->DocsTable->first();
    desk.data->DocsTable->remove();
    dialog.OkButton->click();
    QCOMPARE(dialog.result(), int(QDialog::Rejected));
    QCOMPARE(desk.prompts.texts(Kind::Notice), QStringList{QString::fromLatin1(kInvalidTemplateMessage)});
    shoot(&dialog, "new-message-type");

    // Through the public entry point: the New E-mail Message window opens on the letter.
    desk.addTemplate(QStringLiteral("Status"), QStringLiteral("Hi %ts_name%"));
    // Two modal windows follow one another. The steps for the second are queued inside the steps
    // for the first, before OK is clicked, because that click leads on to the message window,
    // which blocks in turn.
    Desk::whenModal([](QWidget *modal) {
        Desk::whenModal([](QWidget *message) {
            auto *window = qobject_cast<TNewMailMessage *>(message);
            QVERIFY(window);
            QCOMPARE(window->BodyMemo->toPlainText(), QStringLiteral("Hi Ann"));
            window->TypeCombo->setCurrentText(QStringLiteral("SALES"));
            window->PostButton->click();
        });
        auto *picker = qobject_cast<TNewMessageType *>(modal);
        QVERIFY(picker);
        picker->TemplateCombo->setCurrentIndex(1);
        picker->OkButton->click();
    });
    // Returns only after both windows have closed, so the posted letter can be counted straight
    // away.
    showNewMessageDialog(*desk.form, customer);
    sw::store::Query q;
    q.setDatabaseName(desk.folder());
    q.setSql(QStringLiteral("SELECT TYPE, \"TO\" FROM outbox.DB"));
    q.open();
    QCOMPARE(q.recordCount(), 1);
    QCOMPARE(q.fieldByName("TO")->asString(), QStringLiteral("ann@x.test"));
    q.close();
}

void TestMailWindows::sentItemsFilteredOnOneRecipient()
{
    Desk desk;
    desk.addLetter("SERVICE", "ann@x.test", "One");
    desk.addLetter("SERVICE", "bo@x.test", "Two");
    // Relies on the new OutBox numbering the two letters 1 and 2.
    QVERIFY(moveToSentItems(desk.folder(), 1));
    QVERIFY(moveToSentItems(desk.folder(), 2));

    // With no match there is a notice and a false result, and no window is left open.
    QVERIFY(!showSentItemsFilteredOn(*desk.form, QStringLiteral("nobody@x.test")));
    QCOMPARE(desk.prompts.texts(Kind::Notice), QStringList{QString::fromLatin1(kNoSentItemsForAddressMessage)});

    // An address passed to the constructor opens the window already filtered, so 1 of the 2
    // letters shows and the filter can be removed.
    TSentItems window(desk.prompts, desk.folder(), QStringLiteral("bo@x.test"), desk.form.get());
    QVERIFY(window.isOpen());
    window.show();
    QCOMPARE(window.core().table().recordCount(), 1);
    QVERIFY(window.RemoveFilterButton->isEnabled());
    window.RemoveFilterButton->click();
    QVERIFY(!window.RemoveFilterButton->isEnabled());
    QCOMPARE(window.core().table().recordCount(), 2);
    // There is nothing to filter on while the address box is empty; typing an address makes the
    // button usable.
    QVERIFY(!window.FilterButton->isEnabled());
    QTest::keyClicks(window.AddressEdit, "ann@x.test");
    window.FilterButton->click();
    QCOMPARE(window.core().table().recordCount(), 1);
    shoot(&window, "sent-items");
    // Removes the only letter in view. No question is asked for it: the list checked below holds
    // just the one about emptying.
    window.DeleteButton->click();
    QVERIFY(!window.DeleteButton->isEnabled());
    QVERIFY(!window.FilterOnAddress->isEnabled());
    desk.prompts.answerQuestion(true);
    window.EmptyButton->click();
    QCOMPARE(desk.prompts.texts(Kind::Question), QStringList{QString::fromLatin1(kEmptySentItemsQuestion)});
    window.RemoveFilterButton->click();
    QCOMPARE(window.core().table().recordCount(), 0);
    window.CloseButton->click();
    QVERIFY(!window.isOpen());
}

// These tests create widgets, so they need a full QApplication and a platform plugin that can show
// windows.
QTEST_MAIN(TestMailWindows)
#include "tst_mailwindows.moc"
