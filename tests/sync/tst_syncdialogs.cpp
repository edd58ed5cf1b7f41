/*
 * Drives the three sync dialogs through their own widgets, by clicking, typing and pasting, and
 * checks what reaches the settings in memory, the saved sw.ini and the recorded prompts. A test of
 * the two settings dialogs builds its own Desk, hands the dialog that desk's settings and data
 * folder, and after OK or Cancel compares the settings and the file. The password dialog takes
 * only prompts and gives its result back through ask. Widgets are looked up by object name, so
 * renaming one breaks these tests at run time and not at compile time. The key file location has
 * to be redirected before the first save.
 */
#include "common/recordingprompts.h"
#include "config/settings.h"
#include "sync/connectionsettings.h"
#include "sync/passwordrules.h"
#include "sync/spoofprevention.h"
#include "sync/ui/tchangepassword.h"
#include "sync/ui/tmanagerconnection.h"
#include "sync/ui/tsecuritystuff.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <functional>
#include <memory>

using sw::RecordingPrompts;
using sw::sync::TChangePassword;
using sw::sync::TManagerConnection;
using sw::sync::TSecurityStuff;

namespace {

// A data folder, the settings as the main window holds them and the prompts.
struct Desk
{
    // Removed from disk together with the Desk, so a test leaves no sw.ini behind for the next
    // one.
    QTemporaryDir root;
    // The dialogs change this very object on OK, so a Desk has to be declared before its dialog
    // and outlive it.
    sw::Settings settings;
    RecordingPrompts prompts;

    // Sets only the values the tests compare or derive from. Other fields keep the defaults of
    // Settings, and some tests lean on those: spoofOkStoresAndSaves expects SecRef to start on and
    // SecGet and SecPost to start off.
    Desk()
    {
        // The leading dot matters to the suggestion test: ".shop.example.com" has to become an
        // expression that matches shop.example.com itself as well as any host below it.
        settings.StoreDomain = QStringLiteral(".shop.example.com");
        settings.SecURL = QStringLiteral("^https?://old\\.example/");
        settings.OrvaneManagerURL = QStringLiteral("https://shop.example.com/cgi-bin/shopwarden.cgi");
        settings.IGNORE_INVALID_CERT = false;
        settings.SMTPServer = QStringLiteral("smtp.example.com");
        settings.SMTPPORT = 587;
        settings.SMTPhello = QStringLiteral("desk");
    }
    QString dataFolder() const { return root.path(); }
    QString iniPath() const { return root.filePath(QString::fromLatin1(sw::kSettingsFileName)); }

    // Reads sw.ini back into a fresh Settings, which shows what was really written and not just
    // what is in memory. Loading gets its own prompts, so a message from it can't disturb the
    // counts a test makes on desk.prompts.
    sw::Settings reload() const
    {
        sw::Settings reloaded;
        RecordingPrompts quiet;
        // A program folder without sw.ini of its own, so loading is a plain read and not
        // the move of an old file.
        sw::LoadSettings(reloaded, root.filePath(QStringLiteral("program")), dataFolder(), quiet);
        return reloaded;
    }
};

// Finds a widget at any depth below parent by object name and type; the right name on another
// widget type counts as missing. qFatal ends the whole run, because callers use the pointer
// unchecked and QVERIFY can't return from a function that has a return value.
template<typename T>
T *child(QWidget *parent, const char *name)
{
    T *found = parent->findChild<T *>(QLatin1String(name));
    if (!found)
        qFatal("no child %s", name);
    return found;
}

// Sends a real press and release to the middle of the button, so a disabled button does not react,
// just as for a user.
void click(QWidget *parent, const char *button)
{
    QTest::mouseClick(child<QPushButton>(parent, button), Qt::LeftButton);
}

} // namespace

// Qt Test runs each private slot as a test, except initTestCase, which runs once before them, and
// the _data slots, which fill the table for the test of the same name. That test then runs once
// per row. The link is the name alone, so both must be renamed together.
class TestSyncDialogs : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();

    void helpTopics_data();
    void helpTopics();

    void connectionShowsSettings();
    void connectionOkStoresAndSaves();
    void connectionCancelChangesNothing();
    void connectionSaveFailureChangesNothingAndSays();
    void helloClickShowsNoticeEveryTime();

    void spoofSuggestionThenCancelLeavesSecURL();
    void spoofOkStoresAndSaves();
    void spoofEnterDoesNotSave();
    void spoofBothRejectedWarning_data();
    void spoofBothRejectedWarning();

    void passwordOkEnabled_data();
    void passwordOkEnabled();
    void passwordRefusesOtherCharacters_data();
    void passwordRefusesOtherCharacters();
    void passwordRefusesPastedText();
    void passwordAsk_data();
    void passwordAsk();
};

// The folder is static because it has to exist until the last test has saved, long after this slot
// returns. The variable is set for the whole process, and this slot runs before any test.
void TestSyncDialogs::initTestCase()
{
    // Saving seals protected keys with the user's key file; keep it out of the real home.
    static QTemporaryDir config;
    QVERIFY(config.isValid());
    qputenv("XDG_CONFIG_HOME", config.path().toLocal8Bit());
}

void TestSyncDialogs::helpTopics_data()
{
    // Selects the class that helpTopics builds: 0 for TManagerConnection, 1 for TSecurityStuff,
    // anything else for TChangePassword.
    QTest::addColumn<int>("dialog");
    QTest::addColumn<int>("topic");
    QTest::newRow("Net Connection Settings") << 0 << 10;
    QTest::newRow("Advanced Spoof Prevention") << 1 << 46;
    QTest::newRow("Change Password") << 2 << 0;
}

void TestSyncDialogs::helpTopics()
{
    QFETCH(int, dialog);
    QFETCH(int, topic);
    Desk desk;
    std::unique_ptr<QDialog> window;
    if (dialog == 0)
        window = std::make_unique<TManagerConnection>(desk.prompts, desk.settings, desk.dataFolder());
    else if (dialog == 1)
        window = std::make_unique<TSecurityStuff>(desk.prompts, desk.settings, desk.dataFolder());
    else
        window = std::make_unique<TChangePassword>(desk.prompts);
    window->show();
    click(window.get(), "HelpBtn");
    // The whole list is compared, so one click must ask for exactly one topic. Help must also
    // leave the dialog open.
    QCOMPARE(desk.prompts.helpTopics(), QList<int>{topic});
    QVERIFY(window->isVisible());
}

void TestSyncDialogs::connectionShowsSettings()
{
    Desk desk;
    TManagerConnection dialog(desk.prompts, desk.settings, desk.dataFolder());
    QCOMPARE(dialog.windowTitle(), QStringLiteral("Shopwarden Net Connection Settings"));
    // Checked before show, so the size has to be set by the constructor.
    QCOMPARE(dialog.size(), QSize(501, 375));
    QCOMPARE(child<QLineEdit>(&dialog, "ManagerURLText")->text(), desk.settings.OrvaneManagerURL);
    QVERIFY(!child<QCheckBox>(&dialog, "CheckBox1")->isChecked());
    QCOMPARE(child<QLineEdit>(&dialog, "ServerText")->text(), QStringLiteral("smtp.example.com"));
    auto *port = child<QSpinBox>(&dialog, "PORTNUM");
    QCOMPARE(port->value(), 587);
    // The range limits what can be entered: the 2525 typed in other tests fits, while a port above
    // 25000 can't be chosen.
    QCOMPARE(port->minimum(), 0);
    QCOMPARE(port->maximum(), 25000);
    QCOMPARE(child<QLineEdit>(&dialog, "SMTPHELLO_TEXT")->text(), QStringLiteral("desk"));
}

void TestSyncDialogs::connectionOkStoresAndSaves()
{
    Desk desk;
    TManagerConnection dialog(desk.prompts, desk.settings, desk.dataFolder());
    dialog.show();
    auto *url = child<QLineEdit>(&dialog, "ManagerURLText");
    url->clear();
    QTest::keyClicks(url, QStringLiteral("http://127.0.0.1:8080/cgi-bin/shopwarden.cgi"));
    // A check box reacts only on its indicator and label. The default click position is the middle
    // of the widget, which can fall outside that area when the box is wider than its text, so the
    // click is aimed near the left edge.
    QTest::mouseClick(child<QCheckBox>(&dialog, "CheckBox1"), Qt::LeftButton, {}, QPoint(5, 5));
    child<QLineEdit>(&dialog, "ServerText")->setText(QStringLiteral("mail.example.org"));
    auto *port = child<QSpinBox>(&dialog, "PORTNUM");
    // Typing replaces the selection; without it the digits would be added to the 587 already
    // there.
    port->selectAll();
    QTest::keyClicks(port, QStringLiteral("2525"));
    child<QLineEdit>(&dialog, "SMTPHELLO_TEXT")->clear();
    click(&dialog, "OKBtn");

    QCOMPARE(dialog.result(), int(QDialog::Accepted));
    QVERIFY(!dialog.isVisible());
    QCOMPARE(desk.settings.SMTPPORT, 2525);
    QVERIFY(desk.settings.IGNORE_INVALID_CERT);
    // An empty and a null QString compare equal, so this asks only that the cleared text is stored
    // as empty and does not fall back to "desk".
    QCOMPARE(desk.settings.SMTPhello, QString());
    const sw::Settings saved = desk.reload();
    QCOMPARE(saved.OrvaneManagerURL, QStringLiteral("http://127.0.0.1:8080/cgi-bin/shopwarden.cgi"));
    QVERIFY(saved.IGNORE_INVALID_CERT);
    QCOMPARE(saved.SMTPServer, QStringLiteral("mail.example.org"));
    QCOMPARE(saved.SMTPPORT, 2525);
    QCOMPARE(saved.SMTPhello, QString());
    // A successful save is silent: no prompt of any kind.
    QVERIFY(desk.prompts.records().isEmpty());
}

void TestSyncDialogs::connectionCancelChangesNothing()
{
    Desk desk;
    // A copy by value, so that the later comparison covers every field Settings compares and not
    // only the two edited here.
    const sw::Settings before = desk.settings;
    TManagerConnection dialog(desk.prompts, desk.settings, desk.dataFolder());
    dialog.show();
    child<QLineEdit>(&dialog, "ManagerURLText")->setText(QStringLiteral("http://elsewhere/"));
    child<QSpinBox>(&dialog, "PORTNUM")->setValue(2525);
    click(&dialog, "CancelBtn");
    QCOMPARE(dialog.result(), int(QDialog::Rejected));
    QVERIFY(desk.settings == before);
    // Cancel must not write at all; a file holding unchanged values would fail here too.
    QVERIFY(!QFile::exists(desk.iniPath()));
}

void TestSyncDialogs::connectionSaveFailureChangesNothingAndSays()
{
    Desk desk;
    const sw::Settings before = desk.settings;
    // The folder does not exist yet, which makes the save fail. A failed save must leave the
    // settings in memory as they were, or the program would run with values that are lost at the
    // next start.
    const QString missing = desk.root.filePath(QStringLiteral("gone"));
    TManagerConnection dialog(desk.prompts, desk.settings, missing);
    dialog.show();
    child<QSpinBox>(&dialog, "PORTNUM")->setValue(2525);
    click(&dialog, "OKBtn");
    QVERIFY(desk.settings == before);
    const QStringList errors = desk.prompts.texts(RecordingPrompts::Kind::Error);
    QCOMPARE(errors.size(), 1);
    QVERIFY(errors.first().contains(QStringLiteral("could not be saved to sw.ini")));
    QVERIFY(errors.first().contains(QDir::toNativeSeparators(missing)));
    // Still open with what was typed, so OK can be pressed again once the folder is back.
    QVERIFY(dialog.isVisible());
    QCOMPARE(child<QSpinBox>(&dialog, "PORTNUM")->value(), 2525);
    // Creates the folder the dialog already points to, so the second OK goes through with the same
    // dialog and the same typed port. The record count stays at 1, since the retry adds no
    // message.
    QVERIFY(QDir(desk.dataFolder()).mkdir(QStringLiteral("gone")));
    click(&dialog, "OKBtn");
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
    QCOMPARE(desk.settings.SMTPPORT, 2525);
    QCOMPARE(desk.prompts.records().size(), 1);
}

// The notice belongs to clicks on the hello box and is not limited to the first: two clicks give
// two notices. Typing there and clicking another box add none, so the total is still 2 at the end.
void TestSyncDialogs::helloClickShowsNoticeEveryTime()
{
    Desk desk;
    TManagerConnection dialog(desk.prompts, desk.settings, desk.dataFolder());
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    auto *hello = child<QLineEdit>(&dialog, "SMTPHELLO_TEXT");
    QTest::mouseClick(hello, Qt::LeftButton);
    QTest::mouseClick(hello, Qt::LeftButton);
    const QString notice = QString::fromLatin1(sw::sync::kHelloNotice);
    QCOMPARE(desk.prompts.texts(RecordingPrompts::Kind::Notice), (QStringList{notice, notice}));
    hello->clear();
    QTest::keyClicks(hello, QStringLiteral("mx.example.org"));
    QCOMPARE(hello->text(), QStringLiteral("mx.example.org"));
    QTest::mouseClick(child<QLineEdit>(&dialog, "ServerText"), Qt::LeftButton);
    QCOMPARE(desk.prompts.records().size(), 2);
}

void TestSyncDialogs::spoofSuggestionThenCancelLeavesSecURL()
{
    Desk desk;
    TSecurityStuff dialog(desk.prompts, desk.settings, desk.dataFolder());
    QCOMPARE(dialog.windowTitle(), QStringLiteral("Advanced Spoof Prevention"));
    QCOMPARE(dialog.size(), QSize(413, 268));
    dialog.show();
    auto *expression = child<QLineEdit>(&dialog, "MSecURL");
    QCOMPARE(expression->text(), QStringLiteral("^https?://old\\.example/"));
    QVERIFY(expression->font().fixedPitch());
    // The label acts as a button that fills in the expression built from StoreDomain. It changes
    // only the edit box; SecURL keeps its old value until OK.
    QTest::mouseClick(child<QLabel>(&dialog, "SuggestLabel"), Qt::LeftButton);
    QCOMPARE(expression->text(), QStringLiteral(R"(^https?://([a-zA-Z0-9\-\.]*\.)?shop\.example\.com/)"));
    click(&dialog, "CancelBtn");
    QCOMPARE(desk.settings.SecURL, QStringLiteral("^https?://old\\.example/"));
    QVERIFY(!QFile::exists(desk.iniPath()));
}

void TestSyncDialogs::spoofOkStoresAndSaves()
{
    Desk desk;
    TSecurityStuff dialog(desk.prompts, desk.settings, desk.dataFolder());
    dialog.show();
    QTest::mouseClick(child<QLabel>(&dialog, "SuggestLabel"), Qt::LeftButton);
    // Each click toggles, so the expected values follow from the defaults: SecRef goes from on to
    // off, SecPost from off to on, and the untouched SecGet stays off. GET and POST are therefore
    // not both on.
    child<QCheckBox>(&dialog, "mSecRef")->click();
    child<QCheckBox>(&dialog, "MSecPost")->click();
    click(&dialog, "OKBtn");
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
    const QString suggested = sw::sync::SuggestedExpression(QStringLiteral(".shop.example.com"));
    QCOMPARE(desk.settings.SecURL, suggested);
    const sw::Settings saved = desk.reload();
    QCOMPARE(saved.SecURL, suggested);
    QVERIFY(!saved.SecRef);
    QVERIFY(!saved.SecGet);
    QVERIFY(saved.SecPost);
}

// In a QDialog, Return normally presses the default button. Here it must neither close the dialog
// nor store anything, so an unfinished expression such as one with an open bracket does not get
// into the settings by accident.
void TestSyncDialogs::spoofEnterDoesNotSave()
{
    Desk desk;
    const sw::Settings before = desk.settings;
    TSecurityStuff dialog(desk.prompts, desk.settings, desk.dataFolder());
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    auto *expression = child<QLineEdit>(&dialog, "MSecURL");
    expression->setFocus();
    expression->setText(QStringLiteral("half typed ("));
    QTest::keyClick(expression, Qt::Key_Return);
    QVERIFY(dialog.isVisible());
    QVERIFY(desk.settings == before);
}

void TestSyncDialogs::spoofBothRejectedWarning_data()
{
    QTest::addColumn<bool>("get");
    QTest::addColumn<bool>("post");
    // One letter per click, in order: G toggles MSecGet and P toggles MSecPost.
    QTest::addColumn<QString>("clicks");
    QTest::addColumn<int>("warnings");
    QTest::newRow("POST checked while GET is") << true << false << "P" << 1;
    QTest::newRow("GET checked while POST is") << false << true << "G" << 1;
    // With GET on, the three clicks turn POST on (first warning), off, and on again (second
    // warning), so the warning is tied to reaching the state where both are on and is repeated
    // each time.
    QTest::newRow("on, off, on again") << true << false << "PPP" << 2;
    // Starting with both on and expecting 0 also means that opening the dialog in that state does
    // not warn.
    QTest::newRow("unchecking GET of both") << true << true << "G" << 0;
    QTest::newRow("unchecking POST of both") << true << true << "P" << 0;
    // GET goes on and off before POST goes on, so the two are at no point on together.
    QTest::newRow("one alone") << false << false << "GGP" << 0;
}

void TestSyncDialogs::spoofBothRejectedWarning()
{
    QFETCH(bool, get);
    QFETCH(bool, post);
    QFETCH(QString, clicks);
    QFETCH(int, warnings);
    Desk desk;
    desk.settings.SecGet = get;
    desk.settings.SecPost = post;
    TSecurityStuff dialog(desk.prompts, desk.settings, desk.dataFolder());
    dialog.show();
    for (QChar c : clicks)
        child<QCheckBox>(&dialog, c == u'G' ? "MSecGet" : "MSecPost")->click();
    // Builds a list of that many copies of the text; with 0 it is empty, which demands that no
    // notice was shown.
    const QStringList expected(warnings, QString::fromLatin1(sw::sync::kBothRejectedWarning));
    QCOMPARE(desk.prompts.texts(RecordingPrompts::Kind::Notice), expected);
    QCOMPARE(desk.prompts.records().size(), warnings);
}

void TestSyncDialogs::passwordOkEnabled_data()
{
    QTest::addColumn<QString>("np1");
    QTest::addColumn<QString>("np2");
    QTest::addColumn<bool>("enabled");
    // The two entries match but have four characters; five are accepted two rows below.
    QTest::newRow("four equal characters") << "abcd" << "abcd" << false;
    QTest::newRow("five differing only in case") << "abcDe" << "abcde" << false;
    QTest::newRow("same five") << "abcDe" << "abcDe" << true;
    QTest::newRow("second box still short") << "abcDe" << "abcD" << false;
}

void TestSyncDialogs::passwordOkEnabled()
{
    QFETCH(QString, np1);
    QFETCH(QString, np2);
    QFETCH(bool, enabled);
    RecordingPrompts prompts;
    TChangePassword dialog(prompts);
    dialog.show();
    auto *ok = child<QPushButton>(&dialog, "OKBtn");
    QCOMPARE(ok->text(), QStringLiteral("&OK"));
    QVERIFY(!ok->isEnabled());
    QCOMPARE(child<QLineEdit>(&dialog, "NP1")->echoMode(), QLineEdit::Password);
    QTest::keyClicks(child<QLineEdit>(&dialog, "NP1"), np1);
    QTest::keyClicks(child<QLineEdit>(&dialog, "NP2"), np2);
    // OK needs both rules at once: enough characters and an exact match, including case. "abcDe"
    // twice passes, "abcDe" with "abcde" does not.
    QCOMPARE(ok->isEnabled(), enabled);
    // Taking a character away again is always allowed and disables OK.
    QTest::keyClick(child<QLineEdit>(&dialog, "NP2"), Qt::Key_Backspace);
    QVERIFY(!ok->isEnabled());
}

void TestSyncDialogs::passwordRefusesOtherCharacters_data()
{
    QTest::addColumn<QString>("box");
    QTest::newRow("NP1") << "NP1";
    QTest::newRow("NP2") << "NP2";
}

void TestSyncDialogs::passwordRefusesOtherCharacters()
{
    QFETCH(QString, box);
    RecordingPrompts prompts;
    TChangePassword dialog(prompts);
    dialog.show();
    auto *edit = child<QLineEdit>(&dialog, qPrintable(box));
    QTest::keyClicks(edit, QStringLiteral("ab_1"));
    // Created after the accepted characters, so it counts only the refusals that follow.
    QSignalSpy refused(edit, &QLineEdit::inputRejected);
    // Hyphen, space and dot arrive as three separate keys and are refused one by one, hence three
    // signals and an unchanged "ab_1".
    QTest::keyClicks(edit, QStringLiteral("- ."));
    QCOMPARE(edit->text(), QStringLiteral("ab_1"));
    QCOMPARE(refused.count(), 3);
}

void TestSyncDialogs::passwordRefusesPastedText()
{
    RecordingPrompts prompts;
    TChangePassword dialog(prompts);
    dialog.show();
    auto *edit = child<QLineEdit>(&dialog, "NP1");
    QTest::keyClicks(edit, QStringLiteral("abc"));
    QApplication::clipboard()->setText(QStringLiteral("de-fg"));
    QSignalSpy refused(edit, &QLineEdit::inputRejected);
    // A paste is a single insertion and is refused as a whole because of the hyphen. The letters
    // around it are not kept, so the text stays "abc" and does not become "abcdefg", and there is
    // one signal, not one per character.
    edit->paste();
    QCOMPARE(edit->text(), QStringLiteral("abc"));
    QCOMPARE(refused.count(), 1);
}

void TestSyncDialogs::passwordAsk_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<bool>("confirmed");
    QTest::newRow("OK") << "OKBtn" << true;
    QTest::newRow("Cancel") << "CancelBtn" << false;
}

void TestSyncDialogs::passwordAsk()
{
    QFETCH(QString, button);
    QFETCH(bool, confirmed);
    RecordingPrompts prompts;
    // ask blocks until the dialog closes, so the input has to be queued beforehand. The timer
    // fires once the dialog's own event loop runs, and by then the dialog is the active modal
    // widget.
    QTimer::singleShot(0, [button] {
        auto *dialog = qobject_cast<TChangePassword *>(QApplication::activeModalWidget());
        QVERIFY(dialog);
        QCOMPARE(dialog->windowTitle(), QStringLiteral("Change Password"));
        QTest::keyClicks(child<QLineEdit>(dialog, "NP1"), QStringLiteral("New_Pass5"));
        QTest::keyClicks(child<QLineEdit>(dialog, "NP2"), QStringLiteral("New_Pass5"));
        click(dialog, qPrintable(button));
        // If the button did not close the dialog, for example because OK was still disabled, this
        // ends the event loop. ask then returns and the comparison below fails, where otherwise
        // the test would hang.
        if (dialog->isVisible())
            dialog->reject();
    });
    const std::optional<QString> password = TChangePassword::ask(prompts);
    // Both rows type the same valid password, so only the button decides: Cancel must give no
    // value at all, not an empty string.
    QCOMPARE(password.has_value(), confirmed);
    if (confirmed)
        QCOMPARE(*password, QStringLiteral("New_Pass5"));
}

// Supplies main with a QApplication, which the widgets and the clipboard need.
QTEST_MAIN(TestSyncDialogs)
#include "tst_syncdialogs.moc"
