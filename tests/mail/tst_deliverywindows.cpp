// The OutBox's "Send Messages", the Bulk Mail window and the mail part of Net Connection
// Settings, on the offscreen platform against a real SMTP server on 127.0.0.1.

#include "mailfixture.h"

#include "config/secretbox.h"
#include "mail/delivery.h"
#include "mail/ui/outboxsending.h"
#include "mail/ui/tbulkmail.h"
#include "mail/ui/toutboxform.h"
#include "sync/ui/tmanagerconnection.h"
#include "tests/support/smtpserverfixture.h"

#include <QApplication>
#include <QCheckBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

using namespace mailtest;
using sw::RecordingPrompts;
using sw::mail::Tbulkmail;
using sw::mail::TOUTBOXFORM;
using sw::test::SmtpServerFixture;

namespace {

// Changes just the server and port, leaving the other mail settings at their defaults. The tests
// call it after start(), when the server is listening on the port it reports.
void pointAt(sw::Settings &settings, const SmtpServerFixture &server)
{
    settings.SMTPServer = QStringLiteral("127.0.0.1");
    settings.SMTPPORT = server.port();
}

// With SW_SCREENSHOT_DIR set, keeps a picture of the window for a person to look at.
void shoot(QWidget *window, const char *name)
{
    // The folder must already exist, because saving a picture does not create it.
    const QString folder = qEnvironmentVariable("SW_SCREENSHOT_DIR");
    if (!folder.isEmpty())
        window->grab().save(folder + QStringLiteral("/smtp-") + QLatin1String(name) + QStringLiteral(".png"));
}

// What the window looked like while the first letter had been sent.
struct Midway
{
    // Each default is the opposite of what the test expects, so a progress handler that never ran
    // makes the checks fail instead of passing unnoticed.
    bool seen = false;
    bool sendEnabled = true;
    bool editEnabled = true;
    bool deleteEnabled = true;
    bool statusVisible = false;
    bool stillOpenAfterClose = false;
};

} // namespace

// Sending runs inside the button's click(), which returns when the run is over. The state during a
// run can thus be seen only from a slot called meanwhile, and these tests use the progress bar's
// valueChanged for that.
class TestDeliveryWindows : public QObject
{
    Q_OBJECT

private slots:
    void sendingEverythingEmptiesAndClosesTheOutBox();
    void aRefusedLetterEndsTheRunWithTheServersReply();
    void bulkAbortAfterTheFirstThenResume();
    void bulkShowsRefusedAddresses();
    void connectionSettingsKeepTheMailPasswordSealed();
};

// Follows three letters from the outbox to sentitems.DB and checks the form at two moments: after
// the first letter, when its buttons are locked and closing is refused, and after the last, when
// it has closed itself.
void TestDeliveryWindows::sendingEverythingEmptiesAndClosesTheOutBox()
{
    SmtpServerFixture server;
    QVERIFY2(server.start(), qPrintable(server.errorString()));
    MailDesk desk;
    pointAt(desk.settings, server);
    for (int i = 0; i < 3; ++i)
        desk.addLetter(QStringLiteral("Order"), QStringLiteral("c%1@example.test").arg(i), QStringLiteral("L%1").arg(i), i);

    TOUTBOXFORM form(desk.prompts, *desk.data, desk.folder());
    // The form leaves delivery to this handler. It captures desk by reference, so desk is declared
    // before the form and outlives it.
    form.setSendHandler([&](TOUTBOXFORM &f) { sw::mail::sendOutBox(f, desk.settings, desk.prompts, desk.folder()); });
    QVERIFY(form.openOutBox());
    form.show();
    Midway midway;
    connect(form.ProgressBar1, &QProgressBar::valueChanged, this, [&](int value) {
        // Samples once, after the first of three letters, and ignores the bar if it should pass 1
        // again.
        if (value != 1 || midway.seen)
            return;
        midway.seen = true;
        midway.sendEnabled = form.SendButton->isEnabled();
        midway.editEnabled = form.EditButton->isEnabled();
        midway.deleteEnabled = form.DeleteButton->isEnabled();
        midway.statusVisible = form.StatusBar1->isVisible();
        shoot(&form, "outbox-sending");
        // Tries to close the form in the middle of the run. The form has to stay open, since the
        // sending code is still working on it.
        form.close();
        midway.stillOpenAfterClose = form.isVisible();
    });
    QVERIFY(form.SendButton->isEnabled());
    form.SendButton->click();

    QVERIFY(midway.seen);
    QVERIFY(!midway.sendEnabled && !midway.editEnabled && !midway.deleteEnabled);
    QVERIFY(midway.statusVisible);
    QVERIFY(midway.stillOpenAfterClose);
    QCOMPARE(server.messages().size(), 3);
    // Compares the whole list of notices, so a second notice would fail as well; this relies on
    // MailDesk having cleared the prompts after opening the database.
    QCOMPARE(desk.prompts.texts(RecordingPrompts::Kind::Notice), QStringList{QString::fromLatin1(sw::mail::kOutBoxEmptyMessage)});
    QVERIFY(!form.isVisible());
    QVERIFY(!form.ProtocolPane->text().isEmpty());
    QCOMPARE(desk.countRows(QStringLiteral("SELECT COUNT(*) FROM sentitems.DB")), 3);
}

// Unlike a bulk run, which sets a refused address aside and goes on, sending the outbox stops at
// the first refused letter. It stays in the outbox with those behind it, and the form stays open
// with its buttons working again.
void TestDeliveryWindows::aRefusedLetterEndsTheRunWithTheServersReply()
{
    SmtpServerFixture::Options options;
    options.refusePermanently << QStringLiteral("c1@example.test");
    SmtpServerFixture server(options);
    QVERIFY2(server.start(), qPrintable(server.errorString()));
    MailDesk desk;
    pointAt(desk.settings, server);
    for (int i = 0; i < 3; ++i)
        desk.addLetter(QStringLiteral("Order"), QStringLiteral("c%1@example.test").arg(i), QStringLiteral("L%1").arg(i), i);

    TOUTBOXFORM form(desk.prompts, *desk.data, desk.folder());
    form.setSendHandler([&](TOUTBOXFORM &f) { sw::mail::sendOutBox(f, desk.settings, desk.prompts, desk.folder()); });
    QVERIFY(form.openOutBox());
    form.show();
    form.SendButton->click();

    const QStringList errors = desk.prompts.texts(RecordingPrompts::Kind::Error);
    // One error for the whole run, naming both the recipient and the server's own words, so the
    // merchant can tell which letter to correct.
    QCOMPARE(errors.size(), 1);
    QVERIFY2(errors[0].contains(QLatin1String("c1@example.test")) && errors[0].contains(QLatin1String("User unknown")),
             qPrintable(errors[0]));
    QVERIFY(form.isVisible());
    QVERIFY(!form.StatusBar1->isVisible());
    QVERIFY(form.SendButton->isEnabled() && form.EditButton->isEnabled() && form.DeleteButton->isEnabled());
    // Letter c0 has been sent; c1, which was refused, and c2, which was not tried, make the 2 that
    // remain.
    QCOMPARE(form.core().table().recordCount(), 2);
    // The table is left on the refused letter, so it is the one that an edit or delete would act
    // on.
    QCOMPARE(form.core().table().fieldByName(QStringLiteral("TO"))->asString(), QStringLiteral("c1@example.test"));
    form.close();
}

// The same abort and resume as in the mailer's own test, but through the window, where one button
// serves as Exit when idle and as Abort during a run.
void TestDeliveryWindows::bulkAbortAfterTheFirstThenResume()
{
    SmtpServerFixture server;
    QVERIFY2(server.start(), qPrintable(server.errorString()));
    QTemporaryDir dir;
    QFile list(dir.filePath(QStringLiteral("mailing.list")));
    QVERIFY(list.open(QIODevice::WriteOnly));
    list.write("a@example.test\nb@example.test\nc@example.test\n");
    list.close();
    RecordingPrompts prompts;
    sw::Settings settings;
    pointAt(settings, server);

    Tbulkmail window(prompts, settings);
    window.show();
    QVERIFY(!window.SendButton->isEnabled());
    // The answer has to be queued before the click, because the button asks for the file name
    // while click() is running.
    prompts.answerOpenFileName(list.fileName());
    window.LoadListButton->click();
    QCOMPARE(window.ListBox->count(), 3);
    window.FromEdit->setText(QStringLiteral("news@shop.test"));
    window.SubjectEdit->setText(QStringLiteral("News"));
    // List, sender and subject are filled in, yet Send stays disabled until the message has text
    // too.
    QVERIFY(!window.SendButton->isEnabled());
    window.MessageMemo->setPlainText(QStringLiteral("Hello"));
    QVERIFY(window.SendButton->isEnabled());

    QString captionWhileSending;
    bool loadEnabledWhileSending = true;
    auto abort = connect(window.ProgressBar1, &QProgressBar::valueChanged, this, [&](int value) {
        if (value != 1)
            return;
        captionWhileSending = window.ExitButton->text();
        loadEnabledWhileSending = window.LoadListButton->isEnabled();
        shoot(&window, "bulk-sending");
        // During a run this click only asks for an abort; the window is still visible afterwards,
        // which an ordinary Exit would not leave.
        window.ExitButton->click();
    });
    window.SendButton->click();
    // The second run would otherwise be aborted in the same way when its bar reaches 1.
    disconnect(abort);
    QCOMPARE(captionWhileSending, QStringLiteral("Abort?"));
    QVERIFY(!loadEnabledWhileSending);
    QCOMPARE(window.ExitButton->text(), QStringLiteral("Exit"));
    // One of three addresses is done, so the list box shows the two still to send, and Send is
    // enabled again to resume.
    QCOMPARE(window.ListBox->count(), 2);
    QVERIFY(window.isVisible());
    QVERIFY(window.SendButton->isEnabled());

    window.SendButton->click();
    QCOMPARE(window.ListBox->count(), 0);
    // Sender, subject and message are still filled in; the empty list alone disables Send.
    QVERIFY(!window.SendButton->isEnabled());
    // One letter from the aborted run and two from the resumed one, so nobody was written to
    // twice.
    QCOMPARE(server.messages().size(), 3);
    QVERIFY(prompts.texts(RecordingPrompts::Kind::Error).isEmpty());
    QVERIFY(prompts.texts(RecordingPrompts::Kind::Warning).isEmpty());
    window.ExitButton->click();
    QVERIFY(!window.isVisible());
}

void TestDeliveryWindows::bulkShowsRefusedAddresses()
{
    SmtpServerFixture::Options options;
    options.refusePermanently << QStringLiteral("gone@example.test");
    SmtpServerFixture server(options);
    QVERIFY2(server.start(), qPrintable(server.errorString()));
    RecordingPrompts prompts;
    sw::Settings settings;
    pointAt(settings, server);
    Tbulkmail window(prompts, settings);
    // Hands the addresses straight to the mailer behind the window, without a list file or a file
    // prompt.
    window.core().setAddresses({"gone@example.test", "b@example.test"});
    window.FromEdit->setText(QStringLiteral("news@shop.test"));
    window.SubjectEdit->setText(QStringLiteral("News"));
    window.MessageMemo->setPlainText(QStringLiteral("Hello"));
    window.SendButton->click();
    // Both addresses leave the list to send: gone moves to the refused list and b is delivered.
    QCOMPARE(window.ListBox->count(), 0);
    QCOMPARE(window.RefusedList->count(), 1);
    // The run above worked with the window hidden; it is shown only now, for the picture.
    window.show();
    shoot(&window, "bulk-refused");
    QVERIFY(window.RefusedList->item(0)->text().startsWith(QLatin1String("gone@example.test")));
    QVERIFY(window.RefusedList->item(0)->text().contains(QLatin1String("550")));
    QCOMPARE(server.messages().size(), 1);
}

// Enters a mail password, presses OK and follows it to three places: the settings in memory hold
// it in clear, sw.ini holds it sealed, and a newly opened dialog does not display it.
void TestDeliveryWindows::connectionSettingsKeepTheMailPasswordSealed()
{
    QTemporaryDir dir;
    QTemporaryDir config;
    // Set before the first dialog is built, so that anything kept under the user's configuration
    // folder goes to a temporary one and not to the real one.
    qputenv("XDG_CONFIG_HOME", config.path().toUtf8());
    RecordingPrompts prompts;
    sw::Settings settings;
    {
        sw::sync::TManagerConnection dialog(prompts, settings, dir.path());
        auto *password = dialog.findChild<QLineEdit *>(QStringLiteral("SMTPPasswordText"));
        auto *user = dialog.findChild<QLineEdit *>(QStringLiteral("SMTPUserText"));
        auto *tls = dialog.findChild<QCheckBox *>(QStringLiteral("SMTPStartTLSBox"));
        // findChild returns null for an object name that no longer exists, so the pointers are
        // checked before their first use.
        QVERIFY(password && user && tls);
        QVERIFY(tls->isChecked()); // on by default
        QCOMPARE(password->echoMode(), QLineEdit::Password);
        user->setText(QStringLiteral("merchant"));
        password->setText(QStringLiteral("mail-secret"));
        dialog.show();
        shoot(&dialog, "connection-settings");
        dialog.findChild<QPushButton *>(QStringLiteral("OKBtn"))->click();
    }
    QCOMPARE(settings.SMTPUser, QStringLiteral("merchant"));
    QCOMPARE(settings.SMTPPassword, QStringLiteral("mail-secret"));
    QFile ini(dir.filePath(QStringLiteral("sw.ini")));
    QVERIFY(ini.open(QIODevice::ReadOnly));
    const QByteArray text = ini.readAll();
    // The prefix marks the stored value as sealed. The next check is needed as well, since the
    // prefix alone would not show that the clear text is absent from the rest of the file.
    QVERIFY(text.contains("SMTPPassword=swsec1:"));
    QVERIFY(!text.contains("mail-secret"));
    // Shown again as a mask, never in clear.
    sw::sync::TManagerConnection again(prompts, settings, dir.path());
    // This dialog is built from the same settings object, which holds the clear password, so the
    // difference must come from how the dialog fills the field.
    QVERIFY(again.findChild<QLineEdit *>(QStringLiteral("SMTPPasswordText"))->text() != QStringLiteral("mail-secret"));
}

QTEST_MAIN(TestDeliveryWindows)
#include "tst_deliverywindows.moc"
