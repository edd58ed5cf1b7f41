// A merchant's day through the real windows, in order: retrieve the new orders over
// HTTPS, record a payment, write a shipping notice template, ship the order with the
// Shipping Wizard (a parcel in its log, the notice into the OutBox), look the shopper up,
// send the OutBox to a real SMTP server, look at Sent Items and the Customers View,
// publish a changed setting, and check the folder afterwards with the repair utility's
// run. Each step asserts what the merchant would see.
//
// With SW_GUIDE_SHOTS set to a folder, each step also saves a picture of the window the
// merchant is looking at there (scripts/guide-shots.sh, for the guide in docs/).

#include "tests/sync/cartserverfixture.h"

#include "common/recordingprompts.h"
#include "config/settings.h"
#include "customers/ui/customerpopupdialog.h"
#include "customers/ui/customerscommands.h"
#include "customers/ui/tcustomerpopup.h"
#include "customers/ui/tmaincustomersview.h"
#include "mail/delivery.h"
#include "mail/outbox.h"
#include "mail/ui/letterview.h"
#include "mail/ui/mailcommands.h"
#include "mail/ui/tnewio.h"
#include "mail/ui/toutboxform.h"
#include "mail/ui/tsentitems.h"
#include "mail/ui/ttexteditor.h"
#include "orders/ordertexts.h"
#include "orders/ui/orderscommands.h"
#include "orders/ui/tordersview.h"
#include "orders/ui/treceivepay_form.h"
#include "orders/ui/tshipping_log.h"
#include "repair/consolerun.h"
#include "settings/ui/settingscommands.h"
#include "shell/maincommands.h"
#include "shell/ui/mainform.h"
#include "store/datamodule/maindata.h"
#include "store/dataset/dataset.h"
#include "store/dataset/session.h"
#include "store/dataset/ui/dbgrid.h"
#include "store/dataset/ui/dbnavigator.h"
#include "sync/httptransport.h"
#include "sync/sitesession.h"
#include "sync/ui/synccommands.h"
#include "sync/ui/tupdatesiteform.h"
#include "todo/ui/todocommands.h"
#include "tests/support/smtpserverfixture.h"
#include "tests/support/widgetdriving.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTextStream>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>

#include <functional>

using namespace sw;
using Kind = RecordingPrompts::Kind;

using sw::test::whenModal;

namespace {

const QString kPassword = QStringLiteral("day_pw1");

void shot(QWidget *window, const QString &name)
{
    const QString folder = qEnvironmentVariable("SW_GUIDE_SHOTS");
    if (folder.isEmpty() || !window)
        return;
    QDir().mkpath(folder);
    QCoreApplication::processEvents();
    window->grab().save(QDir(folder).filePath(name + QStringLiteral(".png")));
}

template <typename T>
T *child(QObject *parent, const char *name)
{
    T *found = parent->findChild<T *>(QLatin1String(name));
    if (!found)
        qFatal("no child %s", name);
    return found;
}


// Types into one cell of a data grid as the merchant does: the cell's editor opens, the
// text replaces what it held, Return puts it into the record.
void typeIntoCell(store::DbGrid *grid, int row, int column, const QString &text)
{
    const QModelIndex index = grid->model()->index(row, column);
    grid->setCurrentIndex(index);
    grid->edit(index);
    auto *editor = qobject_cast<QLineEdit *>(grid->indexWidget(index));
    QVERIFY2(editor, "no cell editor");
    editor->selectAll();
    QTest::keyClicks(editor, text);
    QTest::keyClick(editor, Qt::Key_Return);
    QCoreApplication::processEvents();  // the delegate commits the editor queued
}

// Types lines into a text box, each ended with Return as on the keyboard.
void typeLines(QWidget *edit, const QStringList &lines)
{
    for (const QString &line : lines) {
        QTest::keyClicks(edit, line);
        QTest::keyClick(edit, Qt::Key_Return);
    }
}

// The rows of a grid's column, as shown.
QStringList column(const QAbstractItemView *grid, int col)
{
    QStringList out;
    for (int row = 0; row < grid->model()->rowCount(); ++row)
        out << grid->model()->index(row, col).data().toString();
    return out;
}

// The stored rows of a table, whatever the windows show.
QList<QVariantMap> storedRows(const QString &folder, const char *table)
{
    store::Table probe;
    probe.setDatabaseName(folder);
    probe.setTableName(QLatin1String(table));
    probe.open();
    QList<QVariantMap> out;
    for (bool more = probe.first(); more && !probe.eof(); more = probe.next()) {
        QVariantMap row;
        for (store::Field *f : probe.fields())
            row.insert(f->name(), f->value());
        out.append(row);
    }
    return out;
}

// The desk program wired as main() wires it, on a program folder of its own.
struct Desk
{
    QTemporaryDir root;
    Settings settings;
    RecordingPrompts prompts;
    std::unique_ptr<TMainForm> form;
    std::unique_ptr<store::TMainDataMod> data;

    QString programFolder() const { return root.path(); }
    QString dataFolder() const { return root.filePath(QStringLiteral("data")); }

    void open(const QString &siteUrl)
    {
        QDir(root.path()).mkpath(QStringLiteral("data/html"));
        QFile ini(root.filePath(QStringLiteral("data/sw.ini")));
        QVERIFY(ini.open(QIODevice::WriteOnly));
        ini.write("[MAINC]\r\nOrvaneManagerURL=" + siteUrl.toUtf8() + "\r\n");
        ini.close();
        form = std::make_unique<TMainForm>(prompts, settings, root.path());
        form->setEndProgram([] {});
        data = std::make_unique<store::TMainDataMod>(prompts, *form);
        form->attachDataModule(*data);
        sync::registerCommands(*form);
        settings::registerCommands(*form);
        orders::registerCommands(*form);
        mail::registerCommands(*form);
        customers::registerCommands(*form);
        todo::registerCommands(*form);
        form->runCommand(MainCommand::OpenDatabase);
        prompts.clear();
        form->resize(1200, 800);
        form->show();
        QVERIFY(QTest::qWaitForWindowExposed(form.get()));
    }
    ~Desk()
    {
        if (form)
            form->mdiArea()->closeAllSubWindows();
        data.reset();
        form.reset();
    }

    // Runs one action of the Connections window, as the merchant does: pick it in the
    // tree, type the password, press Start Session.
    sync::TUpdateSiteForm *runSiteAction(const QString &caption, const QList<QSslCertificate> &authority)
    {
        form->runCommand(MainCommand::Online);
        auto *window = form->findChild<sync::TUpdateSiteForm *>();
        if (!window)
            return nullptr;
        window->session().transport().setCaCertificates(authority);
        sw::test::clickTreeItem(child<QTreeWidget>(window, "RzTreeView1"), caption);
        auto *password = child<QLineEdit>(window, "PassEdit");
        password->clear();
        QTest::keyClicks(password, kPassword);
        child<QAction>(window, "Button1")->trigger();
        return window;
    }
};

} // namespace

class TestMerchantDay : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void aDayInTheShop();

private:
    test::CartServerFixture m_server;
    test::SmtpServerFixture m_smtp;
};

void TestMerchantDay::initTestCase()
{
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    qputenv("TZ", "UTC");
    static QTemporaryDir config;
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(config.path()));
    QVERIFY2(m_server.start(), qPrintable(m_server.errorString()));
    QVERIFY(m_server.adminOk({"init", "--reset", "--password", kPassword}));
    QVERIFY(m_server.adminOk({"seed", "--orders", "4", "--first-inv", "7001"}));
    QVERIFY2(m_smtp.start(), qPrintable(m_smtp.errorString()));
}

void TestMerchantDay::aDayInTheShop()
{
    Desk desk;
    desk.open(m_server.httpsUrl());
    if (QTest::currentTestFailed())
        return;

    // Morning: the new orders come in over HTTPS.
    sync::TUpdateSiteForm *connections = desk.runSiteAction(QStringLiteral("Get Orders & Information"),
                                                            m_server.caCertificates());
    QVERIFY(connections);
    QCOMPARE(desk.prompts.texts(Kind::Error), QStringList());
    auto *log = child<QTreeWidget>(connections, "EventLog");
    QCOMPARE(log->findItems(QStringLiteral("Site cleaned up and unlocked."), Qt::MatchExactly, 1).size(), 1);
    store::Table &orders = *desk.data->ORDERs;
    QCOMPARE(orders.recordCount(), 4);
    int newOrders = 0;  // the site may have marked some already
    for (bool more = orders.first(); more && !orders.eof(); more = orders.next())
        newOrders += orders.fieldByName("ORDERSTATE")->asString().compare(QStringLiteral("new"), Qt::CaseInsensitive) == 0;
    QVERIFY(newOrders > 0);
    shot(desk.form.get(), QStringLiteral("01-connections"));
    connections->parentWidget()->close();

    // The Orders View opens on the new orders.
    desk.form->runCommand(MainCommand::Orders);
    auto *view = desk.form->findChild<orders::TOrdersView *>();
    QVERIFY(view);
    QCOMPARE(child<QComboBox>(view, "FilterBox")->currentText(), QStringLiteral("New"));
    QCOMPARE(orders.recordCount(), newOrders);
    QVERIFY(orders.first());
    shot(desk.form.get(), QStringLiteral("02-orders-view"));

    // A payment arrives for the first order: the Receive Payment wizard marks it.
    const int paidInv = int(orders.fieldByName("INV")->asInteger());
    const QString shopperName = orders.fieldByName("NAME")->asString();
    const QString shopperMail = orders.fieldByName("EMAIL")->asString();
    QVERIFY(!shopperName.isEmpty());
    QVERIFY(shopperMail.contains(QLatin1Char('@')));
    bool receiveShown = false;
    whenModal<orders::TReceivePay_Form>([&](orders::TReceivePay_Form *receive) {
        receiveShown = true;
        shot(receive, QStringLiteral("03-receive-payment"));
        child<QAbstractButton>(receive, "OKBtn")->click();
    });
    desk.prompts.answerQuestion(true);  // move it to "Payment Received"
    child<QAction>(view, "ReceivePaymentWizard")->trigger();
    QVERIFY(receiveShown);
    QCOMPARE(orders.recordCount(), newOrders - 1);  // it left the "New" list
    QCOMPARE(desk.prompts.unusedAnswers(), 0);

    // The shipping notice is written once, as a Tessiva template.
    const QString subject = QStringLiteral("Your order is on its way");
    const QString from = QStringLiteral("orders@blueheron.test");
    bool templateWritten = false;
    whenModal<mail::TTextEditor>([&](mail::TTextEditor *templates) {
        whenModal<mail::Tnewio>([&](mail::Tnewio *dialog) {
            QCOMPARE(dialog->windowTitle(), QStringLiteral("New Tessiva Template"));
            QTest::keyClicks(dialog->SubjectText, subject);
            QTest::keyClicks(dialog->FromText, from);
            typeLines(dialog->MainMemoEdit, {QStringLiteral("Dear %ts_name%,"), QString(),
                                             QStringLiteral("your parcel has left our workshop:"),
                                             QStringLiteral("%ts_shipping_info_structure%"),
                                             QStringLiteral("Thank you for shopping with us!")});
            QVERIFY(dialog->OkButton->isEnabled());
            shot(dialog, QStringLiteral("04-template"));
            dialog->OkButton->click();
        });
        templates->NewTemplateButton->click();
        QCOMPARE(column(templates->DBGrid1, 0), QStringList{subject});
        QVERIFY(templates->FORMMEMO->toPlainText().contains(QStringLiteral("%ts_shipping_info_structure%")));
        templateWritten = true;
        templates->CloseButton->click();
    });
    desk.form->runCommand(MainCommand::TessivaTemplates);
    QVERIFY(templateWritten);

    // The parcel goes out: the Shipping Wizard logs it and puts the notice in the OutBox.
    auto *filter = child<QComboBox>(view, "FilterBox");
    const auto showList = [&](const QString &entry) {
        filter->setCurrentText(entry);
        emit filter->activated(filter->currentIndex());
        for (bool more = orders.first(); more && !orders.eof(); more = orders.next())
            if (orders.fieldByName("INV")->asInteger() == paidInv)
                return true;
        return false;
    };
    QVERIFY(showList(QStringLiteral("Payment Received")));
    const QString tracking = QStringLiteral("HB%1-0042").arg(paidInv);
    bool shipped = false;
    whenModal<orders::TShipping_Log>([&](orders::TShipping_Log *wizard) {
        QCOMPARE(wizard->windowTitle(), QStringLiteral("Shipping Wizard"));
        auto *navigator = child<store::DbNavigator>(wizard, "DBNavigator1");
        auto *grid = child<store::DbGrid>(wizard, "DBGrid1");
        QCOMPARE(grid->model()->rowCount(), 0);
        QTest::mouseClick(navigator->button(store::DbNavigator::Button::Insert), Qt::LeftButton);
        QCOMPARE(grid->model()->rowCount(), 1);
        typeIntoCell(grid, 0, 1, QStringLiteral("Two mugs, bubble wrap"));
        typeIntoCell(grid, 0, 2, QStringLiteral("Parcel Post"));
        typeIntoCell(grid, 0, 3, QStringLiteral("Ground"));
        typeIntoCell(grid, 0, 4, tracking);
        QTest::mouseClick(navigator->button(store::DbNavigator::Button::Post), Qt::LeftButton);
        QCOMPARE(column(grid, 4), QStringList{tracking});
        QVERIFY(!column(grid, 0).first().isEmpty());  // dated today when posted
        child<QComboBox>(wizard, "TemplateBox")->setCurrentText(subject);
        shot(wizard, QStringLiteral("05-shipping-wizard"));
        shipped = true;
        child<QAbstractButton>(wizard, "OKBtn")->click();
    });
    child<QAction>(view, "ShipOrderWizard")->trigger();
    QVERIFY(shipped);
    QCOMPARE(desk.prompts.texts(Kind::Notice), QStringList{QString::fromLatin1(orders::kMessageAddedToOutBox)});
    QCOMPARE(desk.prompts.texts(Kind::Error), QStringList());
    const QList<QVariantMap> waiting = storedRows(desk.dataFolder(), "outbox.DB");
    QCOMPARE(waiting.size(), 1);
    QCOMPARE(waiting[0].value("TYPE").toString(), QStringLiteral("SHIPPING"));
    QCOMPARE(waiting[0].value("TO").toString(), shopperMail);
    const QString letterBody = waiting[0].value("BODY").toString();
    QVERIFY2(letterBody.startsWith(QStringLiteral("Dear ") + shopperName + QStringLiteral(",\r\n")), qPrintable(letterBody));
    QVERIFY2(letterBody.contains(QStringLiteral("\r\nTRACKING: ") + tracking + QStringLiteral("\r\n")), qPrintable(letterBody));
    QVERIFY(letterBody.contains(QStringLiteral("\r\nSERVICE: Parcel Post\r\n")));

    // The order is listed as shipped; the shopper's profile shows their purchase history.
    QVERIFY(showList(QStringLiteral("Shipped")));
    QCOMPARE(orders.fieldByName("ORDERSTATE")->asString(), QStringLiteral("Shipped"));
    bool profileShown = false;
    whenModal<customers::TCustomerPopup>([&](customers::TCustomerPopup *popup) {
        QCOMPARE(popup->windowTitle(), QStringLiteral("Customer Pop-Up [Orders View]"));
        QCOMPARE(child<QLineEdit>(popup, "NameEdit")->text(), shopperName);
        child<QTabWidget>(popup, "PageControl1")->setCurrentIndex(int(customers::PopUpTab::PurchaseHistory));
        QCOMPARE(child<QLabel>(popup, "NumberOfOrdersLabel")->text(), QStringLiteral("Number of Orders: 1"));
        QCOMPARE(column(child<store::DbGrid>(popup, "HistoryGrid"), 0), QStringList{QString::number(paidInv)});
        shot(popup, QStringLiteral("06-purchase-history"));
        profileShown = true;
        child<QAbstractButton>(popup, "CloseBtn")->click();
    });
    child<QAbstractButton>(view, "ProfileBtn")->click();
    QVERIFY(profileShown);
    view->parentWidget()->close();

    // The Post Office sends the OutBox to the mail server.
    desk.settings.SMTPServer = QStringLiteral("127.0.0.1");
    desk.settings.SMTPPORT = m_smtp.port();
    desk.prompts.clear();
    bool outBoxShown = false;
    whenModal<mail::TOUTBOXFORM>([&](mail::TOUTBOXFORM *outBox) {
        QCOMPARE(outBox->windowTitle(), QStringLiteral("OutBox"));
        auto *letters = outBox->findChild<mail::LetterView *>();
        QVERIFY(letters);
        QCOMPARE(letters->grid()->model()->rowCount(), 1);
        QCOMPARE(letters->body()->toPlainText(), QString(letterBody).replace(QStringLiteral("\r\n"), QStringLiteral("\n")));
        shot(outBox, QStringLiteral("07-outbox"));
        outBoxShown = true;
        outBox->SendButton->click();
    });
    desk.form->runCommand(MainCommand::OutBox);
    QVERIFY(outBoxShown);
    QCOMPARE(desk.prompts.texts(Kind::Error), QStringList());
    QCOMPARE(desk.prompts.texts(Kind::Notice), QStringList{QString::fromLatin1(mail::kOutBoxEmptyMessage)});
    QVERIFY(storedRows(desk.dataFolder(), "outbox.DB").isEmpty());
    const QList<test::SmtpServerFixture::Message> delivered = m_smtp.messages();
    QCOMPARE(delivered.size(), 1);
    QCOMPARE(delivered[0].recipients, QStringList{shopperMail});
    QCOMPARE(delivered[0].subject, subject);

    // Sent Items keeps the letter exactly as the server received it.
    bool sentShown = false;
    whenModal<mail::TSentItems>([&](mail::TSentItems *sent) {
        store::Table &box = sent->core().table();
        QCOMPARE(box.recordCount(), 1);
        QCOMPARE(box.fieldByName("TO")->asString(), shopperMail);
        QCOMPARE(box.fieldByName("SUBJECT")->asString(), subject);
        const QByteArray kept = box.fieldByName("BODY")->asString().toUtf8();
        QVERIFY2(kept.contains("\r\nTRACKING: " + tracking.toUtf8() + "\r\n"), kept.constData());
        QVERIFY2(!kept.contains("\n\n") && kept.count('\n') == kept.count("\r\n"), "lines end in CR LF");
        QCOMPARE(delivered[0].body, kept);
        shot(sent, QStringLiteral("08-sent-items"));
        sentShown = true;
        sent->CloseButton->click();
    });
    desk.form->runCommand(MainCommand::SentItems);
    QVERIFY(sentShown);

    // The Customers View lists every shopper the site sent, the day's one among them.
    desk.form->runCommand(MainCommand::Customers);
    auto *customersView = desk.form->findChild<customers::TMainCustomersView *>();
    QVERIFY(customersView);
    auto *customerGrid = child<store::DbGrid>(customersView, "CustomersGrid");
    QCOMPARE(customerGrid->model()->rowCount(), storedRows(desk.dataFolder(), "customers.db").size());
    QVERIFY(column(customerGrid, 2).contains(shopperMail));
    shot(desk.form.get(), QStringLiteral("09-customers-view"));
    desk.prompts.answerQuestion(true);  // close it
    child<QAbstractButton>(customersView, "CloseBtn")->click();
    QTRY_VERIFY(!desk.form->findChild<customers::TMainCustomersView *>());
    QVERIFY(!desk.data->MainCustomersView->isActive());
    desk.prompts.clear();

    // Afternoon: a store setting changes and the configuration is published.
    bool companyShown = false;
    whenModal<QDialog>([&](QDialog *dialog) {
        companyShown = true;
        child<QLineEdit>(dialog, "CompanyName")->setText(QStringLiteral("Blue Heron Crafts"));
        shot(dialog, QStringLiteral("10-company-information"));
        child<QAbstractButton>(dialog, "OKBtn")->click();
    });
    desk.form->runCommand(MainCommand::CompanyInformation);
    QVERIFY(companyShown);
    QCOMPARE(desk.settings.CompanyName, QStringLiteral("Blue Heron Crafts"));
    desk.prompts.answerQuestion(true); // send what the preview lists
    connections = desk.runSiteAction(QString::fromLatin1(sync::kPublishAction), m_server.caCertificates());
    QVERIFY(connections);
    QVERIFY(desk.prompts.texts(Kind::Question).last().contains(QStringLiteral("first publish")));
    QCOMPARE(desk.prompts.texts(Kind::Error), QStringList());
    const QList<QByteArray> bodies = m_server.requests(QStringLiteral("genconfigs"));
    QCOMPARE(bodies.size(), 1);
    QVERIFY(bodies.first().contains("CONFIG_company_name=Blue+Heron+Crafts&"));
    shot(desk.form.get(), QStringLiteral("11-published"));
    connections->parentWidget()->close();

    // Evening: the program closes and the repair utility finds every table sound.
    const QString dataFolder = desk.dataFolder();
    desk.form->mdiArea()->closeAllSubWindows();
    desk.data->CloseDatabase();
    QVERIFY2(!store::isDatabaseOpen(dataFolder), "the closed program holds the folder no more");
    QString out;
    QString err;
    QTextStream outStream(&out);
    QTextStream errStream(&err);
    const int exitCode = repair::runConsole(dataFolder, outStream, errStream);
    QVERIFY2(exitCode == 0, qPrintable(out + err));
}

QTEST_MAIN(TestMerchantDay)
#include "tst_merchantday.moc"
