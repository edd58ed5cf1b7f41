// Mail delivery against a real SMTP server on 127.0.0.1: the OutBox run, the message
// format and the connection settings.

#include "mailfixture.h"

#include "config/secretbox.h"
#include "mail/delivery.h"
#include "mail/lettertext.h"
#include "mail/mailmessage.h"
#include "mail/smtpclient.h"
#include "store/dataset/dataset.h"
#include "tests/support/smtpserverfixture.h"

#include <QFile>
#include <QSysInfo>
#include <QTemporaryDir>
#include <QtTest>

using namespace mailtest;
using sw::mail::OutBoxDelivery;
using sw::test::SmtpServerFixture;

namespace {

// Points the client at the fixture's own port and makes the fixture's certificate authority known
// to it. Greeting name and login stay at their defaults; a test that needs them sets them on the
// returned account before it builds the delivery.
sw::mail::SmtpAccount accountFor(const SmtpServerFixture &server)
{
    sw::mail::SmtpAccount account;
    account.host = QStringLiteral("127.0.0.1");
    account.port = server.port();
    account.extraAuthorities = server.authorityFile();
    return account;
}

// Reads the OutBox through a table of its own, without a filter, in the order of the index ID,
// IDATE, TYPE. The tests pick letters by position from this list, so they depend on that order.
// The list stays usable after the table is gone.
QList<sw::mail::OutBoxLetter> allLetters(MailDesk &desk)
{
    sw::store::Table table;
    table.setDatabaseName(desk.folder());
    table.setTableName(QString::fromLatin1(sw::mail::kOutBoxTable));
    table.setIndexFieldNames(QStringLiteral("ID;IDATE;TYPE"));
    table.open();
    return sw::mail::lettersShownIn(table);
}

// Returns one column as text, sorted by date, so the lists can be compared with the order in which
// letters were added. An empty table gives an empty list, as first() then finds no row.
QStringList column(MailDesk &desk, const QString &table, const QString &field)
{
    sw::store::Query q;
    q.setDatabaseName(desk.folder());
    // The field name is quoted because TO is a reserved word in SQL; unquoted, the statement would
    // not parse.
    q.setSql(QStringLiteral("SELECT \"%1\" FROM %2 ORDER BY IDATE").arg(field, table));
    q.open();
    QStringList values;
    for (bool more = q.first(); more && !q.eof(); more = q.next())
        values << q.fields().first()->asString();
    q.close();
    return values;
}

// Reads the dates as QDateTime and not through column(), so the comparison is on the value and not
// on how a date is written as text.
QList<QDateTime> sentDates(MailDesk &desk)
{
    sw::store::Query q;
    q.setDatabaseName(desk.folder());
    q.setSql(QStringLiteral("SELECT IDATE FROM sentitems.DB ORDER BY IDATE"));
    q.open();
    QList<QDateTime> values;
    for (bool more = q.first(); more && !q.eof(); more = q.next())
        values << q.fields().first()->asDateTime();
    q.close();
    return values;
}

} // namespace

// Each test starts a server of its own, apart from the one that needs it absent, and works on a
// fresh MailDesk, so no letters or messages carry over from one test to the next.
class TestMailDelivery : public QObject
{
    Q_OBJECT

private slots:
    void failureAtTheThirdLetterLeavesItAndTheRestInTheOutBox();
    void aFilteredOutBoxSendsOnlyWhatItShows();
    void greetingName_data();
    void greetingName();
    void startTlsAndLoginWithTheSealedPassword();
    void lineBreakInAHeaderIsRefusedBeforeConnecting_data();
    void lineBreakInAHeaderIsRefusedBeforeConnecting();
    void absentServerMovesNothing();
    void receivedMessageMatchesTheLetter_data();
    void receivedMessageMatchesTheLetter();
};

// A refused recipient stops the run instead of being skipped. Of five letters two are sent and
// moved; the third is refused and stays, and so do the fourth and fifth, although the server would
// have taken them.
void TestMailDelivery::failureAtTheThirdLetterLeavesItAndTheRestInTheOutBox()
{
    SmtpServerFixture::Options options;
    options.refusePermanently << QStringLiteral("c@example.test");
    SmtpServerFixture server(options);
    QVERIFY2(server.start(), qPrintable(server.errorString()));
    MailDesk desk;
    const QStringList to{"a@example.test", "b@example.test", "c@example.test", "d@example.test", "e@example.test"};
    for (int i = 0; i < to.size(); ++i)
        desk.addLetter(QStringLiteral("Order"), to[i], QStringLiteral("Letter %1").arg(i + 1), i);
    // Taken before the run, because the run moves rows out of the OutBox and the dates in this
    // list are compared with sentitems afterwards.
    const auto letters = allLetters(desk);

    OutBoxDelivery delivery(desk.folder(), accountFor(server));
    QStringList trail;
    connect(&delivery, &OutBoxDelivery::trail, this, [&](const QString &line) { trail << line; });
    const auto result = delivery.run(letters);

    QCOMPARE(result.outcome, OutBoxDelivery::Outcome::Stopped);
    QCOMPARE(result.sent, 2);
    // The error text must carry the server's own answer, so that the user learns why the letter
    // was refused.
    QVERIFY2(result.error.contains(QLatin1String("User unknown")), qPrintable(result.error));
    // The extra parentheses are needed: the preprocessor would otherwise take the commas inside
    // the braces as separators of macro arguments.
    QCOMPARE(column(desk, "sentitems.DB", "TO"), (QStringList{"a@example.test", "b@example.test"}));
    QCOMPARE(column(desk, "outbox.DB", "TO"), (QStringList{"c@example.test", "d@example.test", "e@example.test"}));
    // The letters left are unchanged, and the moved ones keep their OutBox date.
    QCOMPARE(column(desk, "outbox.DB", "SUBJECT"), (QStringList{"Letter 3", "Letter 4", "Letter 5"}));
    QCOMPARE(sentDates(desk), (QList<QDateTime>{letters[0].letter.date, letters[1].letter.date}));
    const auto received = server.messages();
    QCOMPARE(received.size(), 2);
    // Both letters share one connection, and the trail shows a single EHLO. The session is opened
    // once for the run and not once for each letter.
    QCOMPARE(received[0].connection, received[1].connection);
    QCOMPARE(trail.filter(QRegularExpression(QStringLiteral("^EHLO "))).size(), 1);
}

// The run takes its letters from what the filtered table shows, not from the whole OutBox. The
// letter of the other type lies between the two that match, so sending by range or by count would
// be noticed.
void TestMailDelivery::aFilteredOutBoxSendsOnlyWhatItShows()
{
    SmtpServerFixture server;
    QVERIFY2(server.start(), qPrintable(server.errorString()));
    MailDesk desk;
    desk.addLetter(QStringLiteral("Shipping"), QStringLiteral("a@example.test"), QStringLiteral("Shipped 1"), 0);
    desk.addLetter(QStringLiteral("Thanks"), QStringLiteral("b@example.test"), QStringLiteral("Thank you"), 1);
    desk.addLetter(QStringLiteral("Shipping"), QStringLiteral("c@example.test"), QStringLiteral("Shipped 2"), 2);

    sw::mail::OutBoxCore core(*desk.data, desk.prompts, desk.folder());
    QVERIFY(core.open());
    core.filterOnType(); // on the first letter: Shipping
    OutBoxDelivery delivery(desk.folder(), accountFor(server));
    // The list has to be read while the core is still open and filtered. After that the delivery
    // works from the list, so the core can be closed before the results are checked.
    const auto result = delivery.run(sw::mail::lettersShownIn(core.table()));
    core.close();

    QCOMPARE(result.outcome, OutBoxDelivery::Outcome::AllSent);
    QCOMPARE(result.sent, 2);
    QCOMPARE(column(desk, "outbox.DB", "SUBJECT"), QStringList{"Thank you"});
    QCOMPARE(column(desk, "sentitems.DB", "SUBJECT"), (QStringList{"Shipped 1", "Shipped 2"}));
    QCOMPARE(column(desk, "sentitems.DB", "TYPE"), (QStringList{"Shipping", "Shipping"}));
    QCOMPARE(server.messages().size(), 2);
}

// The machine's name is cut at its first dot, so a host called pc7.lan.test is expected to
// announce itself as pc7. A name set in the account is announced whole, dots included.
void TestMailDelivery::greetingName_data()
{
    QTest::addColumn<QString>("hello");
    QTest::addColumn<QString>("announced");
    // Without a name the client announces the machine's own, as libcurl names it.
    QTest::newRow("empty") << QString() << QSysInfo::machineHostName().section(u'.', 0, 0);
    QTest::newRow("set") << QStringLiteral("desk.shop.test") << QStringLiteral("desk.shop.test");
}

void TestMailDelivery::greetingName()
{
    QFETCH(QString, hello);
    QFETCH(QString, announced);
    SmtpServerFixture server;
    QVERIFY2(server.start(), qPrintable(server.errorString()));
    MailDesk desk;
    desk.addLetter(QString(), QStringLiteral("a@example.test"), QStringLiteral("Hi"));
    auto account = accountFor(server);
    // Set before the delivery is built, since the account is handed over in the constructor.
    account.hello = hello;
    OutBoxDelivery delivery(desk.folder(), account);
    QCOMPARE(delivery.run(allLetters(desk)).outcome, OutBoxDelivery::Outcome::AllSent);
    const auto received = server.messages();
    QCOMPARE(received.size(), 1);
    // Needed beside the comparison: if the machine reported no host name, both sides could be
    // empty and the comparison alone would pass.
    QVERIFY(!received[0].hello.isEmpty());
    QCOMPARE(received[0].hello, announced);
}

// Follows a password from the settings to the server: sealed into sw.ini, loaded again, turned
// into an account and used for a login over TLS. A second run then shows that encryption alone is
// not enough and that the certificate has to be vouched for as well.
void TestMailDelivery::startTlsAndLoginWithTheSealedPassword()
{
    SmtpServerFixture::Options options;
    options.tls = true;
    // User and password, separated by a colon. The blank in the password checks that it survives
    // sealing, loading and the login in one piece.
    options.login = QStringLiteral("merchant:s3cret pass");
    SmtpServerFixture server(options);
    QVERIFY2(server.start(), qPrintable(server.errorString()));
    MailDesk desk;
    desk.addLetter(QString(), QStringLiteral("a@example.test"), QStringLiteral("Over TLS"));

    // The password goes through sw.ini sealed, as the settings dialog stores it.
    QTemporaryDir keys;
    // The key file lies in a temporary folder apart from sw.ini. Saving and loading must use the
    // same box, or the sealed password could not be opened again.
    const sw::SecretBox secrets(keys.filePath(QStringLiteral("secret.key")));
    sw::Settings stored;
    stored.SMTPServer = QStringLiteral("127.0.0.1");
    stored.SMTPPORT = server.port();
    stored.SMTPUser = QStringLiteral("merchant");
    stored.SMTPPassword = QStringLiteral("s3cret pass");
    QVERIFY(sw::SaveSettings(stored, desk.folder(), secrets));
    QFile ini(desk.folder() + QStringLiteral("/sw.ini"));
    QVERIFY(ini.open(QIODevice::ReadOnly));
    // Looks at the raw bytes of the file, since LoadSettings would hand back the opened password
    // and could not show how it was stored.
    QVERIFY(!ini.readAll().contains("s3cret"));
    sw::Settings loaded;
    sw::LoadSettings(loaded, keys.path(), desk.folder(), desk.prompts, secrets);
    QCOMPARE(loaded.SMTPPassword, QStringLiteral("s3cret pass"));
    // The test never sets this value, so it also fixes the default: STARTTLS is on unless someone
    // turns it off.
    QVERIFY(loaded.SMTPStartTLS);

    auto account = sw::mail::SmtpAccount::fromSettings(loaded);
    account.extraAuthorities = server.authorityFile();
    OutBoxDelivery delivery(desk.folder(), account);
    QStringList trail;
    connect(&delivery, &OutBoxDelivery::trail, this, [&](const QString &line) { trail << line; });
    const auto result = delivery.run(allLetters(desk));
    QCOMPARE(result.outcome, OutBoxDelivery::Outcome::AllSent);
    const auto received = server.messages();
    QCOMPARE(received.size(), 1);
    QVERIFY(received[0].tls);
    QCOMPARE(received[0].login, QStringLiteral("merchant"));
    // Neither the password nor its encoded forms reach the trail.
    const QString all = trail.join(u'\n');
    QVERIFY(all.contains(QLatin1String("STARTTLS")));
    QVERIFY(!all.contains(QLatin1String("s3cret")));
    // A PLAIN login sends NUL, user, NUL, password in Base64. The length is given because the text
    // starts with a NUL, where a QByteArray made without it would end: 1 + 8 + 1 + 11 = 21.
    QVERIFY(!all.contains(QString::fromLatin1(QByteArray("\0merchant\0s3cret pass", 21).toBase64())));

    // Without the test authority the server's certificate is refused: nothing is sent.
    desk.addLetter(QString(), QStringLiteral("b@example.test"), QStringLiteral("Unchecked"));
    // The account was already handed to the first delivery, so the change needs a new one. The
    // first letter has moved to sentitems, which leaves only the new letter for this run, and the
    // server's count stays at 1.
    account.extraAuthorities.clear();
    OutBoxDelivery unchecked(desk.folder(), account);
    QCOMPARE(unchecked.run(allLetters(desk)).outcome, OutBoxDelivery::Outcome::ConnectionFailed);
    QCOMPARE(server.messages().size(), 1);
}

// Covers LF alone, CR alone and both together, and each of the three fields that end up in a
// header. Written out as it stands, such a value would become two header lines, the second one
// naming a further recipient.
void TestMailDelivery::lineBreakInAHeaderIsRefusedBeforeConnecting_data()
{
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("value");
    QTest::newRow("subject LF") << "SUBJECT" << "Hello\nBcc: victim@example.test";
    QTest::newRow("subject CR") << "SUBJECT" << "Hello\rBcc: victim@example.test";
    QTest::newRow("from CRLF") << "FROM" << "shop@example.test\r\nBcc: victim@example.test";
    QTest::newRow("to LF") << "TO" << "a@example.test\nBcc: victim@example.test";
}

void TestMailDelivery::lineBreakInAHeaderIsRefusedBeforeConnecting()
{
    QFETCH(QString, field);
    QFETCH(QString, value);
    SmtpServerFixture server;
    QVERIFY2(server.start(), qPrintable(server.errorString()));
    MailDesk desk;
    desk.addLetter(QString(), QStringLiteral("a@example.test"), QStringLiteral("Fine"), 0);
    desk.addLetter(QString(), QStringLiteral("b@example.test"), QStringLiteral("Broken"), 1);
    // The line break is put into the list in memory, not into the table, because run() sends what
    // the list holds. The first letter is left in order on purpose: it must not go out either,
    // which shows that all letters are checked before the first is sent.
    auto letters = allLetters(desk);
    sw::mail::Letter &broken = letters[1].letter;
    if (field == QLatin1String("SUBJECT"))
        broken.subject = value;
    else if (field == QLatin1String("FROM"))
        broken.from = value;
    else
        broken.to = value;

    OutBoxDelivery delivery(desk.folder(), accountFor(server));
    QStringList trail;
    connect(&delivery, &OutBoxDelivery::trail, this, [&](const QString &line) { trail << line; });
    const auto result = delivery.run(letters);
    QCOMPARE(result.outcome, OutBoxDelivery::Outcome::LetterInvalid);
    QVERIFY2(result.error.contains(QLatin1String("line break")), qPrintable(result.error));
    QVERIFY(trail.isEmpty()); // never connected
    QCOMPARE(server.messages().size(), 0);
    // Both letters are still there, the good one included; a refused list leaves the OutBox as it
    // was.
    QCOMPARE(desk.countRows(QStringLiteral("SELECT COUNT(*) FROM outbox.DB")), 2);
}

// With nobody listening on the port the run ends before any letter is touched: the OutBox keeps
// its row and sentitems stays empty. The user gets the program's fixed message and not the network
// library's wording.
void TestMailDelivery::absentServerMovesNothing()
{
    MailDesk desk;
    desk.addLetter(QString(), QStringLiteral("a@example.test"), QStringLiteral("Hi"));
    sw::mail::SmtpAccount account;
    account.host = QStringLiteral("127.0.0.1");
    account.port = SmtpServerFixture::unusedPort();
    OutBoxDelivery delivery(desk.folder(), account);
    const auto result = delivery.run(allLetters(desk));
    QCOMPARE(result.outcome, OutBoxDelivery::Outcome::ConnectionFailed);
    QCOMPARE(result.error, QString::fromLatin1(sw::mail::kConnectionErrorMessage));
    QCOMPARE(desk.countRows(QStringLiteral("SELECT COUNT(*) FROM outbox.DB")), 1);
    QCOMPARE(desk.countRows(QStringLiteral("SELECT COUNT(*) FROM sentitems.DB")), 0);
}

// Each row gives a letter and the transfer encoding it must lead to. Short ASCII lines go out as
// 7bit; text outside ASCII, or a line too long for mail, needs quoted-printable.
void TestMailDelivery::receivedMessageMatchesTheLetter_data()
{
    QTest::addColumn<QString>("from");
    QTest::addColumn<QString>("subject");
    QTest::addColumn<QString>("body");
    QTest::addColumn<QString>("transfer");
    QTest::addColumn<QString>("listUnsubscribe");
    QTest::newRow("plain ascii") << "\"Shop\" <info@shop.test>" << "Your order" << "Dear Ann,\r\n\r\nThanks.\r\n" << "7bit"
                                 << "";
    // The unsubscribe address appears nowhere but in the body, so the List-Unsubscribe header has
    // to be derived from the line that withUnsubscribeLine added there.
    QTest::newRow("mailing") << "info@shop.test" << "News"
                             << sw::mail::withUnsubscribeLine(QStringLiteral("Spring sale.\r\n"), QStringLiteral("news@shop.test"))
                             << "7bit" << "<mailto:news@shop.test?subject=unsubscribe>";
    // A line with a single dot ends a message in SMTP, so leading dots must be doubled on the way
    // and restored on arrival. The body also mixes CR LF, LF and CR, all of which must arrive as
    // CR LF.
    QTest::newRow("dots and bare line ends")
        << "info@shop.test" << "Dots" << ".\r\n.hidden line\nsecond\rthird\n..\n" << "7bit" << "";
    QTest::newRow("utf-8 everywhere") << QString::fromUtf8("\"Café Müller\" <info@shop.test>")
                                      << QString::fromUtf8("Ihre Bestellung – Grüße aus Köln, très bien ✓ and a long tail")
                                      << QString::fromUtf8("Grüße,\r\n.ünïcode line\r\n=3D not encoded =\r\ntrailing blank \r\n")
                                      << "quoted-printable" << "";
    // Mail allows at most 998 characters in a line, so 1500 cannot go out as they are.
    // Quoted-printable folds them with soft breaks that vanish when decoded.
    QTest::newRow("long line") << "info@shop.test" << "Long" << QString(1500, u'x') + QStringLiteral("\r\nend")
                               << "quoted-printable" << "";
}

// Sends one letter and compares what the server received with it. The fields are replaced in the
// list after reading, so the values reach the delivery without passing through the table.
void TestMailDelivery::receivedMessageMatchesTheLetter()
{
    QFETCH(QString, from);
    QFETCH(QString, subject);
    QFETCH(QString, body);
    QFETCH(QString, transfer);
    QFETCH(QString, listUnsubscribe);
    SmtpServerFixture server;
    QVERIFY2(server.start(), qPrintable(server.errorString()));
    MailDesk desk;
    desk.addLetter(QString(), QStringLiteral("ann@example.test"), QStringLiteral("x"));
    auto letters = allLetters(desk);
    letters[0].letter.from = from;
    letters[0].letter.subject = subject;
    letters[0].letter.body = body;

    OutBoxDelivery delivery(desk.folder(), accountFor(server));
    QCOMPARE(delivery.run(letters).outcome, OutBoxDelivery::Outcome::AllSent);
    const auto received = server.messages();
    QCOMPARE(received.size(), 1);
    const auto &m = received[0];
    // The envelope carries the bare address, also in the rows where the From field has a display
    // name.
    QCOMPARE(m.mailFrom, QStringLiteral("info@shop.test"));
    QCOMPARE(m.recipients, QStringList{"ann@example.test"});
    QCOMPARE(m.subject, subject);
    QCOMPARE(m.to, QStringLiteral("ann@example.test"));
    QCOMPARE(m.from, sw::mail::parseMailbox(from)->name.isEmpty()
                         ? QStringLiteral("info@shop.test")
                         : sw::mail::parseMailbox(from)->name + QStringLiteral(" <info@shop.test>"));
    QVERIFY(m.raw.contains("Content-Type: text/plain; charset=UTF-8\r\n"));
    QVERIFY(m.raw.contains("Content-Transfer-Encoding: " + transfer.toLatin1() + "\r\n"));
    QVERIFY(m.raw.contains("MIME-Version: 1.0\r\n"));
    if (listUnsubscribe.isEmpty())
        QVERIFY(!m.raw.contains("List-Unsubscribe:"));
    else
        QVERIFY(m.raw.contains("List-Unsubscribe: " + listUnsubscribe.toLatin1() + "\r\n"));
    QVERIFY(!m.date.isEmpty());
    // The message id ends in the domain of the sender's address, not in the name of the machine.
    QVERIFY(m.messageId.endsWith(QLatin1String("@shop.test>")));
    // Byte for byte after decoding: the body with every line end as CR LF.
    QByteArray expected = body.toUtf8();
    // The pairs have to go first. If single CRs were replaced first, each CR LF would turn into
    // two line ends and the expected text would gain blank lines.
    expected.replace("\r\n", "\n").replace('\r', '\n');
    // A body without a final line end gains one in transit: the long-line row ends in "end" and
    // arrives as "end" with CR LF.
    if (!expected.endsWith('\n'))
        expected += '\n';
    // By now every line end is a single LF, so this step cannot double a CR.
    expected.replace("\n", "\r\n");
    QCOMPARE(m.body, expected);
}

QTEST_GUILESS_MAIN(TestMailDelivery)
#include "tst_maildelivery.moc"
