/*
 * Exercises the letter logic without any window: storing and finding templates, turning an order
 * or customer into a letter, posting to the OutBox, filtering and deleting there, and moving
 * letters on to the sent items. Apart from the locale set-up, each test builds its own MailDesk
 * and counts rows on the assumption that its tables start empty. Questions get their answer from
 * desk.prompts before the call that asks, and the messages shown are read back from the same
 * object. Results are checked on two sides: the state and view of the dataset in use, and often a
 * separate SQL count that no filter on that dataset can affect.
 */
#include "mailfixture.h"

#include "mail/lettertext.h"
#include "mail/outbox.h"
#include "mail/templates.h"

#include <QLocale>
#include <QTest>

using namespace sw::mail;
using mailtest::MailDesk;
using Kind = sw::RecordingPrompts::Kind;

class TestMailLogic : public QObject
{
    Q_OBJECT
private slots:
    // Qt Test runs this before the first test. The default locale holds for the whole process, and
    // letterFromOrderAndCustomer expects the US form of an amount, with 1234.5 written as
    // 1,234.50.
    void initTestCase() { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); }
    void templateLookupAndPicker();
    void savingDuplicateSubjectFailsAndKeepsTheFirst();
    void templateTextRoundTripsAndRefusesWhatTheCodePageLacks();
    void letterFromOrderAndCustomer();
    void unknownTemplateCreatesNothing();
    void putLetterRefusedByRuleStoresNothing();
    void outboxFiltersAreExact();
    void typeDeleteRemovesHiddenRowsOfThatTypeOnly();
    void typeDeleteNeedsAType();
    void moveToSentItemsKeepsTheOutBoxDate();
    void sentItemsFilteredOnOneRecipient();
    void emptyOutBoxDoesNotOpen();
};

void TestMailLogic::templateLookupAndPicker()
{
    MailDesk desk;
    // Without templates the list is completely empty; the blank first entry appears only once
    // there is something to choose.
    QCOMPARE(templatePicker(desk.folder()), QStringList());
    desk.addTemplate(QStringLiteral("Thanks"), QStringLiteral("Dear %ts_name%"), QStringLiteral("a@b"));
    desk.addTemplate(QStringLiteral("Apology"), QStringLiteral("Sorry"), QStringLiteral("c@d"));
    // Sorted by name and not by order of adding: Apology was added second but comes before Thanks.
    // The blank entry in front stands for a letter without a template.
    QCOMPARE(templatePicker(desk.folder()), (QStringList{QString(), "Apology", "Thanks"}));

    const auto found = findTemplate(desk.folder(), QStringLiteral("Thanks"));
    QVERIFY(found);
    QCOMPARE(found->body, QStringLiteral("Dear %ts_name%"));
    QCOMPARE(found->from, QStringLiteral("a@b"));
    // Lookup is case-sensitive, and an empty name finds nothing instead of falling back to some
    // row.
    QVERIFY(!findTemplate(desk.folder(), QStringLiteral("thanks")));
    QVERIFY(!findTemplate(desk.folder(), QString()));
    // DocsTable is shared, so a lookup must not leave a filter behind that would hide templates
    // from its other users.
    QVERIFY(!desk.data->DocsTable->filtered());
    QCOMPARE(desk.data->DocsTable->recordCount(), 2);
}

void TestMailLogic::savingDuplicateSubjectFailsAndKeepsTheFirst()
{
    MailDesk desk;
    desk.addTemplate(QStringLiteral("Thanks"), QStringLiteral("First body"), QStringLiteral("a@b"));
    TemplateDialogCore dialog(TemplateDialogCore::Mode::New, *desk.data->DocsTable, desk.prompts, desk.folder());
    // OK needs the three fields filled and nothing more. It becomes enabled below although the
    // subject is already taken, because a duplicate is discovered only by save().
    QVERIFY(!dialog.okEnabled());
    dialog.subject = QStringLiteral("Thanks");
    dialog.from = QStringLiteral("x@y");
    dialog.body = QStringLiteral("Second body");
    QVERIFY(dialog.okEnabled());
    // A refused save must return the table to Browse, leave the first template's body as it was,
    // and keep the typed text in the dialog so that the user can change the subject and try again.
    QVERIFY(!dialog.save());
    QCOMPARE(desk.prompts.texts(Kind::Notice), QStringList{QString::fromLatin1(kTemplateSaveFailedMessage)});
    QCOMPARE(desk.data->DocsTable->state(), sw::store::DatasetState::Browse);
    QCOMPARE(findTemplate(desk.folder(), QStringLiteral("Thanks"))->body, QStringLiteral("First body"));
    QCOMPARE(dialog.body, QStringLiteral("Second body"));

    // Modify mode: the edited template keeps its place, a renamed one is stored once.
    desk.prompts.clear();
    // loadCurrent() reads the row the table stands on, so the cursor has to be placed before the
    // dialog is loaded.
    QVERIFY(desk.data->DocsTable->first());
    TemplateDialogCore modify(TemplateDialogCore::Mode::Modify, *desk.data->DocsTable, desk.prompts, desk.folder());
    modify.loadCurrent();
    QCOMPARE(modify.caption(), QStringLiteral("Modify Tessiva Template"));
    QCOMPARE(modify.body, QStringLiteral("First body"));
    modify.subject = QStringLiteral("Thank You");
    QVERIFY(modify.save());
    // The old subject is gone from the list, which shows that the rename changed the existing row
    // and did not add a second one.
    QCOMPARE(templatePicker(desk.folder()), (QStringList{QString(), "Thank You"}));
    QVERIFY(desk.prompts.records().isEmpty());
}

void TestMailLogic::templateTextRoundTripsAndRefusesWhatTheCodePageLacks()
{
    MailDesk desk;
    TemplateDialogCore dialog(TemplateDialogCore::Mode::New, *desk.data->DocsTable, desk.prompts, desk.folder());
    // The umlauts, the en dash, the euro sign, the quotes and the CR LF in the body must all come
    // back unchanged after being stored in the tables' code page.
    dialog.subject = QString::fromUtf8("Grüße – 10 € off");
    dialog.from = QString::fromUtf8("\"Café Ñandú\" <info@cafe.test>");
    dialog.body = QString::fromUtf8("Dear %ts_name%,\r\nÀ bientôt!");
    QVERIFY(dialog.save());
    const auto stored = findTemplate(desk.folder(), dialog.subject);
    QVERIFY(stored);
    QCOMPARE(stored->from, dialog.from);
    QCOMPARE(stored->body, dialog.body);

    TemplateDialogCore polish(TemplateDialogCore::Mode::New, *desk.data->DocsTable, desk.prompts, desk.folder());
    polish.subject = QStringLiteral("Polish");
    polish.from = QStringLiteral("a@b");
    // The code page has no "ń". The save must refuse the text instead of storing a substitute
    // character, and the notice has to name both the character and the field it stands in.
    polish.body = QString::fromUtf8("Dzień dobry");
    QVERIFY(!polish.save());
    const QStringList notices = desk.prompts.texts(Kind::Notice);
    QCOMPARE(notices.size(), 1);
    QVERIFY2(notices.first().contains(QString::fromUtf8("\"ń\"")) && notices.first().contains("template body"),
             qPrintable(notices.first()));
    // The refusal must leave neither a stored row nor a pending insert, or the next user of
    // DocsTable would find it in the wrong state.
    QVERIFY(!findTemplate(desk.folder(), QStringLiteral("Polish")));
    QCOMPARE(desk.data->DocsTable->state(), sw::store::DatasetState::Browse);
}

void TestMailLogic::letterFromOrderAndCustomer()
{
    MailDesk desk;
    desk.addTemplate(QStringLiteral("Status"),
                     QStringLiteral("Dear %ts_name% (%ts_customer_id%), order %ts_invoice_number% of "
                                    "%order_total% via %TS_PAYMENT_METHOD%.%ts_shipping_info_structure%"),
                     QStringLiteral("\"Shop\" <info@shop.test>"));
    // The expected body below shows where these values end up: 1001 is the invoice number, 77 the
    // customer id and 1234.5 the order total.
    desk.addOrder(1001, 77, QStringLiteral("Ann Lee"), QStringLiteral("ann@example.test"), 1234.5);
    sw::store::Table &outbox = *desk.data->OUTBOX;

    // On success the letter is filled in but not stored: the table stays in Insert, and the caller
    // has to finish with postPendingLetter() or cancel().
    QVERIFY(startLetterForRecord(outbox, desk.prompts, desk.folder(), QStringLiteral("Status"),
                                 LetterRecord::fromOrder(*desk.data->ORDERs)));
    QCOMPARE(outbox.state(), sw::store::DatasetState::Insert);
    // Tags are matched without regard to case, as %TS_PAYMENT_METHOD% shows, and %order_total%
    // works without the ts_ prefix. The shipping tag yields no text for this order, so the
    // sentence ends right after the payment method.
    QCOMPARE(outbox.fieldByName("BODY")->asString(),
             QStringLiteral("Dear Ann Lee (77), order 1001 of 1,234.50 via Credit Card."));
    QCOMPARE(outbox.fieldByName("SUBJECT")->asString(), QStringLiteral("Status"));
    QCOMPARE(outbox.fieldByName("TO")->asString(), QStringLiteral("ann@example.test"));
    QCOMPARE(outbox.fieldByName("TYPE")->asString(), QString());
    QVERIFY(postPendingLetter(outbox, desk.prompts, desk.folder()));

    desk.addCustomer(88, QStringLiteral("Bo Chen"), QStringLiteral("bo@example.test"));
    sw::store::Table customers;
    customers.setDatabaseName(desk.folder());
    customers.setTableName(QStringLiteral("customers.DB"));
    customers.open();
    QVERIFY(startLetterForRecord(outbox, desk.prompts, desk.folder(), QStringLiteral("Status"),
                                 LetterRecord::fromCustomer(customers)));
    // A customer record has no order part. Its order tags are replaced by nothing and do not stay
    // visible in the letter, which explains the double spaces and the lone "via .".
    QCOMPARE(outbox.fieldByName("BODY")->asString(), QStringLiteral("Dear Bo Chen (88), order  of  via ."));
    QCOMPARE(outbox.fieldByName("TYPE")->asString(), QString());
    outbox.cancel();

    // The empty entry: only To.
    QVERIFY(startLetterForRecord(outbox, desk.prompts, desk.folder(), QString(), LetterRecord::fromCustomer(customers)));
    QCOMPARE(outbox.fieldByName("TO")->asString(), QStringLiteral("bo@example.test"));
    QVERIFY(outbox.fieldByName("BODY")->isNull());
    // Posting it is refused by the record rule and leaves it pending.
    QVERIFY(!postPendingLetter(outbox, desk.prompts, desk.folder()));
    QCOMPARE(outbox.state(), sw::store::DatasetState::Insert);
    QCOMPARE(desk.prompts.texts(Kind::Notice).size(), 1);
    outbox.cancel();
    // Only the order letter was posted; both customer letters were cancelled and must not have
    // left a row.
    QCOMPARE(desk.countRows("SELECT COUNT(*) FROM outbox.DB"), 1);
}

void TestMailLogic::unknownTemplateCreatesNothing()
{
    MailDesk desk;
    sw::store::Table &outbox = *desk.data->OUTBOX;
    LetterRecord r;
    r.email = QStringLiteral("x@y");
    QVERIFY(!startLetterForRecord(outbox, desk.prompts, desk.folder(), QStringLiteral("Gone"), r));
    QCOMPARE(desk.prompts.texts(Kind::Notice), QStringList{QString::fromLatin1(kInvalidTemplateMessage)});
    // It does not matter whether the table was opened on the way. What counts is that no insert is
    // left pending for a letter that could not be built.
    QVERIFY(!outbox.isActive() || outbox.state() == sw::store::DatasetState::Browse);
}

void TestMailLogic::putLetterRefusedByRuleStoresNothing()
{
    MailDesk desk;
    Letter letter{QDateTime(), QStringLiteral("SHIPPING"), QStringLiteral("Shipped"), QStringLiteral("a@b"),
                  QString(), QStringLiteral("Body")};
    // Unlike postPendingLetter(), which leaves a refused letter pending for the user to correct,
    // this call has to undo its own insert: the table is back in Browse and holds no row.
    QVERIFY(!putLetterInOutBox(*desk.data, desk.prompts, desk.folder(), letter));
    QCOMPARE(desk.prompts.texts(Kind::Notice).size(), 1);
    QCOMPARE(desk.data->OUTBOX->state(), sw::store::DatasetState::Browse);
    QCOMPARE(desk.countRows("SELECT COUNT(*) FROM outbox.DB"), 0);

    // With the sender filled in, the next refusal comes from the characters of the body and not
    // from the record rule.
    letter.from = QStringLiteral("\"Shop\" <s@shop.test>");
    letter.body = QString::fromUtf8("Ваш заказ");  // Cyrillic: not in the tables' code page
    desk.prompts.clear();
    QVERIFY(!putLetterInOutBox(*desk.data, desk.prompts, desk.folder(), letter));
    // The notice quotes the first character that cannot be stored, here the capital letter that
    // begins the body.
    QVERIFY(desk.prompts.texts(Kind::Notice).value(0).contains(QString::fromUtf8("\"В\"")));
    QCOMPARE(desk.countRows("SELECT COUNT(*) FROM outbox.DB"), 0);

    letter.body = QString::fromUtf8("Ihre Bestellung über 10 €");
    QVERIFY(putLetterInOutBox(*desk.data, desk.prompts, desk.folder(), letter));
    // The letter still carries a null date, so counting the rows with a date proves that one is
    // filled in on the way to the table.
    QCOMPARE(desk.countRows("SELECT COUNT(*) FROM outbox.DB WHERE IDATE IS NOT NULL"), 1);
    desk.data->OUTBOX->last();
    QCOMPARE(desk.data->OUTBOX->fieldByName("BODY")->asString(), letter.body);
}

void TestMailLogic::outboxFiltersAreExact()
{
    MailDesk desk;
    // Types and addresses that differ only in case. The last argument sets the minute of the
    // letter's date, which keeps the three in a known order.
    desk.addLetter("SHIPPING", "a@x", "one", 1);
    desk.addLetter("shipping", "a@x", "two", 2);
    desk.addLetter("SALES", "A@x", "three", 3);
    OutBoxCore core(*desk.data, desk.prompts, desk.folder());
    QVERIFY(core.open());
    QCOMPARE(core.table().recordCount(), 3);
    QCOMPARE(core.table().fieldByName("SUBJECT")->asString(), QStringLiteral("one"));
    // Both filters take their value from the current letter, which is "one" after open(). Only its
    // own type SHIPPING matches; "shipping" counts as a different type, so 1 of 3 rows remains.
    core.filterOnType();
    QCOMPARE(core.table().recordCount(), 1);
    core.removeFilter();
    // The current address a@x matches "one" and "two" but not A@x, hence 2 rows.
    core.filterOnRecipient();
    QCOMPARE(core.table().recordCount(), 2);
    QVERIFY(core.isFiltered());
    core.removeFilter();
    QCOMPARE(core.table().recordCount(), 3);
    QVERIFY(core.hasLetters());

    // A declined question returns false and keeps the letter. The second call asks again, so two
    // questions are recorded while only one of the three rows goes.
    desk.prompts.answerQuestion(false);
    QVERIFY(!core.deleteCurrent());
    desk.prompts.answerQuestion(true);
    QVERIFY(core.deleteCurrent());
    QCOMPARE(desk.prompts.texts(Kind::Question), (QStringList{"Delete record?", "Delete record?"}));
    QCOMPARE(core.table().recordCount(), 2);
    core.close();
}

void TestMailLogic::typeDeleteRemovesHiddenRowsOfThatTypeOnly()
{
    MailDesk desk;
    desk.addLetter("SHIPPING", "a@x", "s1", 1);
    desk.addLetter("SALES", "b@x", "x1", 2);
    desk.addLetter("SHIPPING", "c@x", "s2", 3);
    desk.addLetter("Shipping", "d@x", "s3", 4);
    OutBoxCore core(*desk.data, desk.prompts, desk.folder());
    QVERIFY(core.open());
    core.filterOnRecipient();  // shows only the first SHIPPING letter
    QCOMPARE(core.table().recordCount(), 1);
    QVERIFY(core.canDeleteAllOfType());
    desk.prompts.answerQuestion(false);
    // The result is the number of letters deleted, so declining gives 0.
    QCOMPARE(core.deleteAllOfType(), 0);
    desk.prompts.answerQuestion(true);
    // The delete reaches past the filter: the view shows only s1, yet s2 goes as well. The type
    // "Shipping" of s3 differs in case, so that letter stays and the result is 2.
    QCOMPARE(core.deleteAllOfType(), 2);
    QCOMPARE(desk.prompts.texts(Kind::Question).last(),
             QStringLiteral("Are you sure you want to delete all of the letters in the outbox of type:\n\n"
                            "\"SHIPPING\" ?"));
    // The filter on a@x is still in force and its only letter is gone, so the view is empty
    // although x1 and s3 are still stored.
    QCOMPARE(core.table().recordCount(), 0);
    QVERIFY(!core.hasLetters());
    core.removeFilter();
    QCOMPARE(core.table().recordCount(), 2);
    QCOMPARE(desk.countRows("SELECT COUNT(*) FROM outbox.DB WHERE TYPE = 'SHIPPING'"), 0);
    core.close();
}

void TestMailLogic::typeDeleteNeedsAType()
{
    MailDesk desk;
    desk.addLetter("", "a@x", "no type", 1);
    desk.addLetter("", "b@x", "no type either", 2);
    OutBoxCore core(*desk.data, desk.prompts, desk.folder());
    QVERIFY(core.open());
    // An empty type must not count as a type, or one call would delete every letter that has none.
    // The call returns 0 before any question is asked.
    QVERIFY(!core.canDeleteAllOfType());
    QCOMPARE(core.deleteAllOfType(), 0);
    QVERIFY(desk.prompts.records().isEmpty());
    QCOMPARE(desk.countRows("SELECT COUNT(*) FROM outbox.DB"), 2);
}

void TestMailLogic::moveToSentItemsKeepsTheOutBoxDate()
{
    MailDesk desk;
    desk.addLetter("SERVICE", "a@x", "first", 5);
    desk.addLetter("SERVICE", "b@x", "second", 6);
    OutBoxCore core(*desk.data, desk.prompts, desk.folder());
    QVERIFY(core.open());
    const qint64 id = core.table().fieldByName("ID")->asInteger();
    QVERIFY(moveToSentItems(desk.folder(), id));
    // The letter has already left the OutBox, so a repeated move fails and makes no second copy.
    QVERIFY(!moveToSentItems(desk.folder(), id));
    // The move works on the tables in the folder and not through this dataset, which shows the
    // change only after a refresh.
    core.table().refresh();
    QCOMPARE(core.table().recordCount(), 1);

    SentItemsCore sent(desk.prompts, desk.folder());
    sent.open();
    QCOMPARE(sent.table().recordCount(), 1);
    // Minute 5 comes from addLetter() above: the sent item keeps the letter's own date and does
    // not take the time of the move.
    QCOMPARE(sent.table().fieldByName("IDATE")->asDateTime(), QDateTime(QDate(2026, 3, 1), QTime(9, 5)));
    QCOMPARE(sent.table().fieldByName("SUBJECT")->asString(), QStringLiteral("first"));
    QCOMPARE(sent.table().fieldByName("BODY")->asString(), QStringLiteral("Body of first"));
    QCOMPARE(sent.table().fieldByName("TYPE")->asString(), QStringLiteral("SERVICE"));
    QCOMPARE(sent.table().fieldByName("FROM")->asString(), QStringLiteral("\"Shop\" <info@shop.test>"));
    QVERIFY(sent.table().fieldByName("SID")->asInteger() > 0);
}

void TestMailLogic::sentItemsFilteredOnOneRecipient()
{
    MailDesk desk;
    desk.addLetter("", "a@x", "1", 1);
    desk.addLetter("", "b@x", "2", 2);
    desk.addLetter("", "a@x", "3", 3);
    // Relies on a new OutBox numbering its letters 1, 2, 3 in the order they were added.
    for (int id = 1; id <= 3; ++id)
        QVERIFY(moveToSentItems(desk.folder(), id));

    SentItemsCore sent(desk.prompts, desk.folder());
    // The address is compared with case, so A@x finds nothing. The failed call shows the notice
    // and leaves the table closed.
    QVERIFY(!sent.openFilteredOn(QStringLiteral("A@x")));
    QCOMPARE(desk.prompts.texts(Kind::Notice), QStringList{QString::fromLatin1(kNoSentItemsForAddressMessage)});
    QVERIFY(!sent.table().isActive());

    QVERIFY(sent.openFilteredOn(QStringLiteral("a@x")));
    QCOMPARE(sent.table().recordCount(), 2);
    QVERIFY(sent.isFiltered());
    sent.removeFilter();
    QCOMPARE(sent.table().recordCount(), 3);
    // No answer is prepared here because a single sent item is deleted without a question;
    // emptyAll() below does ask.
    sent.deleteCurrent();
    QCOMPARE(sent.table().recordCount(), 2);
    desk.prompts.answerQuestion(true);
    QVERIFY(sent.emptyAll());
    QVERIFY(!sent.hasLetters());
    QCOMPARE(desk.countRows("SELECT COUNT(*) FROM sentitems.DB"), 0);
}

void TestMailLogic::emptyOutBoxDoesNotOpen()
{
    MailDesk desk;
    OutBoxCore core(*desk.data, desk.prompts, desk.folder());
    // An empty OutBox counts as a failed open, and the table must be closed again, so that a
    // caller can skip showing its window.
    QVERIFY(!core.open());
    QVERIFY(!core.table().isActive());
}

// Runs on a QCoreApplication, so no display is needed. The moc include that follows is required
// because the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(TestMailLogic)
#include "tst_maillogic.moc"
