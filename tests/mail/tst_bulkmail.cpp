// Bulk Mail against a real SMTP server on 127.0.0.1: abort and resume, refusals for now
// and for good, a dropped connection, an absent server.

#include "mail/bulkmail.h"
#include "tests/support/smtpserverfixture.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

using sw::mail::BulkMailer;
using sw::test::SmtpServerFixture;

namespace {

// Fills everything a run needs except the server itself. Only host and port are set on the
// account, the rest keeps its defaults. A test that wants another subject or list must change it
// after this call, since the values are overwritten here.
void prepare(BulkMailer &mailer, int port, const QStringList &addresses)
{
    sw::mail::SmtpAccount account;
    account.host = QStringLiteral("127.0.0.1");
    account.port = port;
    mailer.setAccount(account);
    mailer.from = QStringLiteral("\"Shop\" <news@shop.test>");
    mailer.subject = QStringLiteral("Spring sale");
    mailer.text = QStringLiteral("Everything half price.\r\n");
    mailer.setAddresses(addresses);
    // Short pauses keep the suite quick; what matters is that they happen.
    mailer.setRetryPauses({20, 40, 80});
}

// Flattens the recipients of the messages the server holds, in its order. Comparing the result
// with an exact list therefore shows lost letters, repeated letters and a changed order alike.
QStringList recipientsOf(const SmtpServerFixture &server)
{
    QStringList list;
    for (const auto &m : server.messages())
        list << m.recipients;
    return list;
}

} // namespace

// The tests share no state: each builds its own mailer and, where it needs one, its own server, so
// they can run singly or in another order.
class TestBulkMail : public QObject
{
    Q_OBJECT

private slots:
    void abortAfterTheFirstOfThreeThenResume();
    void permanentRefusalMovesToRefusedAndTheRunGoesOn();
    void temporaryRefusalIsTriedAgain_data();
    void temporaryRefusalIsTriedAgain();
    void droppedConnectionIsTriedAgainOnANewOne();
    void absentServerLeavesTheList();
    void lineBreakInTheSubjectIsRefused();
    void loadListDropsBlankLines();
};

// Stops a run from inside its own progress signal, then calls run() again on the same mailer. The
// remaining addresses live in the mailer, so the second run picks up where the first one stopped.
void TestBulkMail::abortAfterTheFirstOfThreeThenResume()
{
    SmtpServerFixture server;
    QVERIFY2(server.start(), qPrintable(server.errorString()));
    BulkMailer mailer;
    prepare(mailer, server.port(), {"a@example.test", "b@example.test", "c@example.test"});
    // The signal arrives while run() is still working. A count of 1 means the first address is
    // finished, so the abort takes effect before b is sent.
    auto abortAfterFirst = connect(&mailer, &BulkMailer::progress, &mailer, [&](int done, int) {
        if (done == 1)
            mailer.requestAbort();
    });
    auto first = mailer.run();
    QCOMPARE(first.outcome, BulkMailer::Outcome::Aborted);
    QCOMPARE(first.sent, 1);
    // Only the finished address has left the list; a would get the letter twice if it were still
    // here.
    QCOMPARE(mailer.addresses(), (QStringList{"b@example.test", "c@example.test"}));
    // Left connected, the handler would ask for another abort as soon as the second run reported a
    // count of 1.
    disconnect(abortAfterFirst);

    auto second = mailer.run();
    QCOMPARE(second.outcome, BulkMailer::Outcome::Finished);
    QCOMPARE(second.sent, 2);
    QVERIFY(mailer.addresses().isEmpty());
    QCOMPARE(recipientsOf(server), (QStringList{"a@example.test", "b@example.test", "c@example.test"}));
    // Message 0 belongs to the aborted run, messages 1 and 2 to the second, so the connection
    // check below compares two letters of the same run.
    const auto received = server.messages();
    QCOMPARE(received[1].connection, received[2].connection); // one connection per run
    QCOMPARE(received[1].subject, QStringLiteral("Spring sale"));
    QCOMPARE(received[1].to, QStringLiteral("b@example.test"));
    QCOMPARE(received[1].body, QByteArray("Everything half price.\r\n"));
}

// Four entries, two of them undeliverable: gone is refused by the server and the third line is no
// address at all. Both end in the refused list and in a file beside the results, while a and c
// still get their letter.
void TestBulkMail::permanentRefusalMovesToRefusedAndTheRunGoesOn()
{
    SmtpServerFixture::Options options;
    options.refusePermanently << QStringLiteral("gone@example.test");
    SmtpServerFixture server(options);
    QVERIFY2(server.start(), qPrintable(server.errorString()));
    QTemporaryDir dir;
    const QString list = dir.filePath(QStringLiteral("mailing.list"));
    QFile file(list);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("a@example.test\ngone@example.test\nnot an address\nc@example.test\n");
    file.close();

    BulkMailer mailer;
    // The addresses stay empty here because loadList supplies them. Loading from a file also
    // matters for the end of the test, where the refused file's name is derived from the list's
    // path.
    prepare(mailer, server.port(), {});
    QString error;
    QVERIFY(mailer.loadList(list, &error));
    QList<int> progress;
    connect(&mailer, &BulkMailer::progress, this, [&](int done, int) { progress << done; });
    const auto result = mailer.run();
    QCOMPARE(result.outcome, BulkMailer::Outcome::Finished);
    QCOMPARE(result.sent, 2);
    // Progress starts at 0 and rises by one for each address whatever became of it, so it reaches
    // 4 although only 2 letters were sent.
    QCOMPARE(progress, (QList<int>{0, 1, 2, 3, 4}));
    QCOMPARE(recipientsOf(server), (QStringList{"a@example.test", "c@example.test"}));
    QCOMPARE(mailer.refused().size(), 2);
    QCOMPARE(mailer.refused()[0].address, QStringLiteral("gone@example.test"));
    QVERIFY(mailer.refused()[0].reply.contains(QLatin1String("550")));
    QCOMPARE(mailer.refused()[1].address, QStringLiteral("not an address"));
    QFile refused(BulkMailer::refusedFileFor(list));
    QVERIFY(refused.open(QIODevice::ReadOnly));
    const QList<QByteArray> lines = refused.readAll().split('\n');
    // Each line of the refused file holds the address, a tab and the reason, in the order of the
    // refusals.
    QVERIFY(lines[0].startsWith("gone@example.test\t550 5.1.1"));
    QVERIFY(lines[1].startsWith("not an address\t"));
}

void TestBulkMail::temporaryRefusalIsTriedAgain_data()
{
    QTest::addColumn<QString>("refusal");
    QTest::addColumn<BulkMailer::Outcome>("outcome");
    QTest::addColumn<QStringList>("left");
    // Two refusals are fewer than the three retry pauses set in prepare, so b gets through on a
    // later try and nothing is left.
    QTest::newRow("busy twice") << "b@example.test:2" << BulkMailer::Outcome::Finished << QStringList{};
    // Without a count b is refused on every try. Once the retries are used up the run ends at b
    // instead of skipping it, so c stays in the list too, and only a has been sent.
    QTest::newRow("busy for good") << "b@example.test" << BulkMailer::Outcome::Deferred
                                   << QStringList{"b@example.test", "c@example.test"};
}

void TestBulkMail::temporaryRefusalIsTriedAgain()
{
    QFETCH(QString, refusal);
    QFETCH(BulkMailer::Outcome, outcome);
    QFETCH(QStringList, left);
    SmtpServerFixture::Options options;
    options.refuseTemporarily << refusal;
    SmtpServerFixture server(options);
    QVERIFY2(server.start(), qPrintable(server.errorString()));
    BulkMailer mailer;
    prepare(mailer, server.port(), {"a@example.test", "b@example.test", "c@example.test"});
    const auto result = mailer.run();
    QCOMPARE(result.outcome, outcome);
    QCOMPARE(mailer.addresses(), left);
    QVERIFY(mailer.refused().isEmpty()); // a refusal for now never counts as for good
    // The finished case has no error to look at; the deferred one must pass on the server's 450
    // reply.
    if (outcome == BulkMailer::Outcome::Deferred)
        QVERIFY2(result.error.contains(QLatin1String("450")), qPrintable(result.error));
}

void TestBulkMail::droppedConnectionIsTriedAgainOnANewOne()
{
    SmtpServerFixture::Options options;
    // The server drops the connection after one message, so the mailer has to reconnect to send b.
    options.dropAfter = 1;
    SmtpServerFixture server(options);
    QVERIFY2(server.start(), qPrintable(server.errorString()));
    BulkMailer mailer;
    prepare(mailer, server.port(), {"a@example.test", "b@example.test", "c@example.test"});
    const auto result = mailer.run();
    QCOMPARE(result.outcome, BulkMailer::Outcome::Finished);
    // The exact list shows that a, accepted before the drop, is not sent again on the new
    // connection.
    QCOMPARE(recipientsOf(server), (QStringList{"a@example.test", "b@example.test", "c@example.test"}));
    const auto received = server.messages();
    QVERIFY(received[1].connection != received[0].connection);
}

// With nothing listening on the port the run ends with a fixed message, and the address is kept
// for a later run instead of being counted as refused.
void TestBulkMail::absentServerLeavesTheList()
{
    BulkMailer mailer;
    prepare(mailer, SmtpServerFixture::unusedPort(), {"a@example.test"});
    const auto result = mailer.run();
    QCOMPARE(result.outcome, BulkMailer::Outcome::ConnectionFailed);
    QCOMPARE(result.error, QString::fromLatin1(sw::mail::kBulkConnectionErrorMessage));
    QCOMPARE(mailer.addresses(), QStringList{"a@example.test"});
}

void TestBulkMail::lineBreakInTheSubjectIsRefused()
{
    // The server is running although no letter should reach it; only then does the count of 0
    // messages below prove that the run stopped before sending.
    SmtpServerFixture server;
    QVERIFY2(server.start(), qPrintable(server.errorString()));
    BulkMailer mailer;
    prepare(mailer, server.port(), {"a@example.test"});
    // Set after prepare, which would overwrite it. In a mail header the CR LF would end the
    // subject and turn the rest into a Bcc line of its own.
    mailer.subject = QStringLiteral("Sale\r\nBcc: everyone@example.test");
    const auto result = mailer.run();
    QCOMPARE(result.outcome, BulkMailer::Outcome::Invalid);
    QVERIFY2(result.error.contains(QLatin1String("line break")), qPrintable(result.error));
    QCOMPARE(server.messages().size(), 0);
    QCOMPARE(mailer.addresses(), QStringList{"a@example.test"});
}

void TestBulkMail::loadListDropsBlankLines()
{
    QTemporaryDir dir;
    QFile file(dir.filePath(QStringLiteral("list.txt")));
    QVERIFY(file.open(QIODevice::WriteOnly));
    // Covers spaces around an address, both CR LF and bare LF line ends, and empty lines in the
    // middle and at the end; two addresses remain.
    file.write("  a@example.test \r\n\r\nb@example.test\n\n");
    file.close();
    BulkMailer mailer;
    QString error;
    QVERIFY(mailer.loadList(file.fileName(), &error));
    QCOMPARE(mailer.addresses(), (QStringList{"a@example.test", "b@example.test"}));
    // A load that fails reports an error and leaves the list loaded before untouched, as the
    // repeated comparison below checks.
    QVERIFY(!mailer.loadList(dir.filePath(QStringLiteral("missing.txt")), &error));
    QVERIFY(!error.isEmpty());
    QCOMPARE(mailer.addresses(), (QStringList{"a@example.test", "b@example.test"}));
}

// The guiless main creates no widget application, so this suite also shows that the mailer works
// without any window.
QTEST_GUILESS_MAIN(TestBulkMail)
#include "tst_bulkmail.moc"
