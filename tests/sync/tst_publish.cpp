/*
 * Checks the configuration text that BuildConfigurationText makes from the settings and the data
 * tables, and the request body that PublishBody puts around it. A test that builds text makes a
 * Fixture, opens its temporary data folder, may add rows or files, and calls build(), which hands
 * the folder, the data module and a recording log to the code under test. The expected text has
 * three parts in a fixed order: card type pairs, CONFIG pairs and table strings. A file that
 * replaces a table must be written before open(), while rows are added after it.
 */
#include "sync/publish.h"
#include "sync/sessionlog.h"

#include "common/recordingprompts.h"
#include "config/settings.h"
#include "store/datamodule/maindata.h"
#include "store/dataset/dataset.h"
#include "tests/support/datafolder.h"
#include "tests/support/fakemaindatahost.h"

#include <QDir>
#include <QFile>
#include <QLocale>
#include <QTemporaryDir>
#include <QTest>

#include <functional>
#include <limits>

using sw::Settings;
using namespace sw::store;
using namespace sw::sync;

namespace {

using LogEntry = std::pair<QString, QString>;

} // namespace

// The macro must stand at global scope, so the unnamed namespace closes before it and opens again
// after it. The alias is needed too, because the comma in std::pair<QString, QString> would split
// the macro's argument in two. The registration lets LogEntry be a data column in
// unreadableTable_data().
Q_DECLARE_METATYPE(LogEntry)

namespace {

// Keeps the entries in call order, so a test can compare the whole sequence or look for a single
// error.
class RecordingLog : public SessionLog
{
public:
    void AddLogEntry(const QString &type, const QString &message) override { entries.append({type, message}); }
    QList<LogEntry> entries;
};

using Host = sw::test::FakeMainDataHost;

// A data folder with the standard tables, opened by the data module. Files written into
// the folder before open() stand in for the tables of the same name.
struct Fixture
{
    // Members are built in the order they are declared, so prompts and host exist before data
    // takes them and are destroyed after it. The folder comes first and so outlives the data
    // module that works in it.
    sw::test::DataFolder dir;
    sw::RecordingPrompts prompts;
    Host host;
    TMainDataMod data{prompts, host};
    RecordingLog log;

    QString folder() const { return dir.path(); }
    // The QFile closes, and so flushes, when the function returns, which puts the bytes on disk
    // for the next open() or build().
    void write(const QString &fileName, const QByteArray &bytes)
    {
        QFile file(QDir(folder()).filePath(fileName));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }
    // A failed QVERIFY marks the running test as failed but returns only from this helper, not
    // from the test that called it.
    void open() { QVERIFY(data.OpenDatabase(folder())); }
    QByteArray build(const Settings &settings = {}) { return BuildConfigurationText(settings, folder(), data, log); }
};

// Leaves the table open with the row posted. tableRows() later checks that building the text has
// closed it.
void addShipping(Table &table, qint64 weight, double fee)
{
    table.open();
    table.append();
    table.fieldByName("WEIGHT")->setInteger(weight);
    table.fieldByName("FEE")->setMoney(fee);
    QVERIFY(table.post());
}

void addTax(Table &table, const QString &code, const QString &display, double rate, bool taxShipping)
{
    table.open();
    table.append();
    table.fieldByName("CODE")->setString(code);
    table.fieldByName("DT")->setString(display);
    table.fieldByName("TT")->setString("State");
    table.fieldByName("P")->setFloat(rate);
    table.fieldByName("TS")->setBoolean(taxShipping);
    QVERIFY(table.post());
}

// The pairs for default Settings, in their exact order. The repeated accept_cc and use_coupons
// pairs are part of the expected text, so dropping a duplicate breaks the comparison. Encoded
// values turn a space into + and a dot into %2E, while the three page addresses and the account
// discount are sent raw. An empty value keeps its key and its equals sign.
const QByteArray kDefaultPairs
    = "CONFIG_body=%3CBODY+BGCOLOR%3D%22%23FFFFFF%22+TEXT%3D%22%23000000%22+LINK%3D%22%23FF0000%22"
      "+VLINK%3D%22%23000080%22+ALINK%3D%22%23808080%22%3E&"
      "CONFIG_accept_cc=1&"
      "CONFIG_remote_cc=0&"
      "CONFIG_accept_cc=1&"
      "CONFIG_accept_cc=1&"
      "CONFIG_accept_cc_phone=1&"
      "CONFIG_accept_mailchecks=1&"
      "CONFIG_accept_cod=0&"
      "CONFIG_accept_pos=0&"
      "CONFIG_codfee=6%2E00&"
      "CONFIG_basic_base=5%2E00&"
      "CONFIG_basic_percentage=0%2E15&"
      "CONFIG_basicshipit_base=3%2E95&"
      "CONFIG_advancedshipit_base=3%2E95&"
      "CONFIG_basicshipit_multiplier=1%2E25&"
      "CONFIG_default_shipping_message=UPS+Ground&"
      "CONFIG_peritem_first=3%2E00&"
      "CONFIG_peritem_additional=2%2E00&"
      "CONFIG_shipping_method=basic&"
      "CONFIG_use_shipping=1&"
      "CONFIG_weight_safety=5&"
      "CONFIG_policies_page=http://www.example.com/policies/&"
      "CONFIG_shopping_entrance=http://www.example.com/store/main.html&"
      "CONFIG_home_page=http://www.example.com/&"
      "CONFIG_all_account_discount=0.03&"
      "CONFIG_go_gift=0&"
      "CONFIG_infomail=info%40example%2Ecom&"
      "CONFIG_company_name=Your+Company+Name&"
      "CONFIG_company_street=1212+My+Street+Address&"
      "CONFIG_company_city=Anytown&"
      "CONFIG_company_state=CA&"
      "CONFIG_company_zip=12345&"
      "CONFIG_phone=654%2D123%2D5467&"
      "CONFIG_company_phone=654%2D123%2D5467&"
      "CONFIG_taxes_as_select=0&"
      "CONFIG_tollfree=800%2D123%2D4567&"
      "CONFIG_ordermail=info%40example%2Ecom&"
      "CONFIG_webmaster=webmaster%40example%2Ecom&"
      "CONFIG_billing=billing%40example%2Ecom&"
      "CONFIG_use_coupons=1&"
      "CONFIG_use_coupons=1&"
      "CONFIG_taxable=1&"
      "CONFIG_wrapping_is_taxable=0&"
      "CONFIG_sec_urlexp=%5Ehttps%3F%3A%2F%2F%28%5Ba%2DzA%2DZ0%2D9%5C%2D%5C%2E%5D%2A%5C%2E%29%3F%2F&"
      "CONFIG_sec_reject_get=0&"
      "CONFIG_sec_reject_post=0&"
      "CONFIG_sec_reject_nullref=1&"
      "CONFIG_use_shipit_extensions=0&"
      "CONFIG_useups=0&"
      "CONFIG_useusps=0&"
      "CONFIG_combine_items=0&"
      "CONFIG_cc_rtime=0&"
      "CONFIG_ask_cvv=0&"
      "CONFIG_use_ssl=1&"
      "CONFIG_ssl_only=0&"
      "CONFIG_def_money_sign_text=USD&"
      "CONFIG_money_sign=%24&"
      "CONFIG_askccphone=1&"
      "CONFIG_ups_username=&"
      "CONFIG_ups_password=&"
      "CONFIG_ups_key=&"
      "CONFIG_usps_username=&"
      "CONFIG_usps_password=&"
      "CONFIG_shipping_origin_zip=&"
      "CONFIG_cgi_bin=http%3A%2F%2Fwww%2Eexample%2Ecom%2Fcgi%2Dbin&"
      "CONFIG_ssl_cgi_bin=https%3A%2F%2Fwww%2Eexample%2Ecom%2Fcgi%2Dbin&"
      "CONFIG_read_weight_method=1&"
      "CONFIG_add_handling=0%2E00&";

// Seven table keys without rows. The leading & follows the & that ends kDefaultPairs, so the
// joined text holds && at that point.
const QByteArray kEmptyTables = "&taxstring=&currencyconversion=&smarttaxstring=&shipitstring=&gifts_data="
                                "&couponsstring=&shipitextstring=";

// One change to the default settings and the piece of text it must produce. A piece that starts
// and ends with & pins the whole value: &CONFIG_codfee=6%2E00& would not match 6%2E001.
struct PairCase
{
    const char *name;
    std::function<void(Settings &)> change;
    QByteArray expected;
};

// The static list is built on the first call and then shared, so an index from pairs_data() names
// the same case in pairs(). The money cases fix the format: 6 becomes 6%2E00, 1234567.891 becomes
// 1234568%2E00, and a fee that is not a number becomes 6.00 with a raw dot, unlike an ordinary
// amount.
const std::vector<PairCase> &pairCases()
{
    static const std::vector<PairCase> cases = {
        {"custom shipping method in mixed case switches shipping on",
         [](Settings &s) {
             // UseShipping is off here and the expected value is still 1, so this method name
             // overrides the setting.
             s.ShippingMethod = "UPS_My_Custom_Rates";
             s.UseShipping = false;
         },
         "&CONFIG_use_shipping=1&"},
        {"other shipping method follows the setting",
         [](Settings &s) {
             // This name does not override the setting, so UseShipping decides and the value stays
             // 0.
             s.ShippingMethod = "my custom";
             s.UseShipping = false;
         },
         "&CONFIG_use_shipping=0&"},
        {"money encoded", [](Settings &s) { s.CODFEE = 6; }, "&CONFIG_codfee=6%2E00&"},
        {"general form unencoded", [](Settings &s) { s.AllAccountsDiscount = 0.03; },
         "&CONFIG_all_account_discount=0.03&"},
        {"general form, shortest", [](Settings &s) { s.AllAccountsDiscount = 0.125; },
         "&CONFIG_all_account_discount=0.125&"},
        {"large money without grouping", [](Settings &s) { s.AddHandling = 1234567.891; },
         "&CONFIG_add_handling=1234568%2E00&"},
        {"fee that is not a number", [](Settings &s) { s.CODFEE = std::numeric_limits<double>::quiet_NaN(); },
         "&CONFIG_codfee=6.00&CONFIG_basic_base=5%2E00&"},
        {"policies page sent as it stands",
         [](Settings &s) { s.policies_page = "http://shop.example.com/p?a=1&b=2"; },
         "&CONFIG_policies_page=http://shop.example.com/p?a=1&b=2&CONFIG_shopping_entrance="},
        {"background image",
         [](Settings &s) {
             s.BGImagePath = "img/bg.gif";
             // Only the middle byte is set, which gives 00FF00 in either byte order; htmlColor()
             // covers the order itself. The expected text has no leading & because CONFIG_body is
             // the first pair.
             s.BGColor = 0x00FF00;
         },
         "CONFIG_body=%3CBODY+BACKGROUND%3D%22img%2Fbg%2Egif%22+BGCOLOR%3D%22%2300FF00%22+TEXT%3D"},
        {"service password encoded", [](Settings &s) { s.UPSPassword = "p&w d"; }, "&CONFIG_ups_password=p%26w+d&"},
    };
    return cases;
}

} // namespace

class TestPublish : public QObject
{
    Q_OBJECT

private slots:
    // QtTest calls this after each test function and data row. decimalComma() changes the default
    // locale of the whole process, so without the reset a later test would get commas where it
    // expects dots.
    void cleanup() { QLocale::setDefault(QLocale::c()); }

    void wholeBodyForDefaults()
    {
        Fixture f;
        f.open();
        int between = 0;
        const QByteArray configuration
            = BuildConfigurationText(Settings{}, f.folder(), f.data, f.log, [&] { ++between; });

        // The first argument is encoded, with space as + and & as %26, so it cannot end its own
        // field early. The configuration follows unchanged, since a second encoding would turn its
        // %2E into %252E.
        QCOMPARE(PublishBody("s3 cret&", configuration),
                 "crypt%5Fkeeper=s3+cret%26&command=genconfigs=&" + kDefaultPairs + kEmptyTables);
        // Seven calls match the seven table keys, although only six progress entries are logged:
        // none of them names the smart tax table.
        QCOMPARE(between, 7);
        const QList<LogEntry> progress = {
            {"Function", "Building Taxes Post Data..."},
            {"Function", "Building Currency Conversion Post Data..."},
            {"Function", "Building Shipping Post Data..."},
            {"Function", "Building Gifts Post Data..."},
            {"Function", "Building Coupons Post Data..."},
            {"Function", "Building Weight Extensions Post Data..."},
        };
        // Comparing the whole list also shows that a successful build logs no error.
        QCOMPARE(f.log.entries, progress);
    }

    // A missing file gives no cccard pair at all, while an empty line between two names gives an
    // empty pair. Visa, an empty line and Master Card with a final line break count as three
    // lines, not four.
    void cardTypes_data()
    {
        QTest::addColumn<bool>("present");
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QByteArray>("expected");
        QTest::newRow("missing") << false << QByteArray() << QByteArray();
        QTest::newRow("empty line kept, final break ends the last line")
            << true << QByteArray("Visa\r\n\r\nMaster Card\r\n") << QByteArray("cccard=Visa&cccard=&cccard=Master+Card&");
        QTest::newRow("last line without break, LF only")
            << true << QByteArray("Visa\n\nAmEx/Optima") << QByteArray("cccard=Visa&cccard=&cccard=AmEx%2FOptima&");
    }

    void cardTypes()
    {
        QFETCH(bool, present);
        QFETCH(QByteArray, file);
        QFETCH(QByteArray, expected);
        Fixture f;
        f.open();
        // Written after open(), unlike the table files, because the card list is read from the
        // folder when the text is built.
        if (present)
            f.write("ccitems.txt", file);
        QCOMPARE(f.build(), expected + kDefaultPairs + kEmptyTables);
    }

    // Colours are integers with red in the lowest byte, the reverse of the HTML order. 8388608 is
    // 0x800000, so its top byte 80 is blue and the text is #000080. 0x0A0B0C reads 0C, 0B, 0A from
    // the low end and shows that each byte is padded to two digits.
    void htmlColor_data()
    {
        QTest::addColumn<int>("colour");
        QTest::addColumn<QString>("expected");
        QTest::newRow("white") << 16777215 << "#FFFFFF";
        QTest::newRow("red") << 255 << "#FF0000";
        QTest::newRow("navy") << 8388608 << "#000080";
        QTest::newRow("black") << 0 << "#000000";
        QTest::newRow("mixed, leading zeros") << 0x0A0B0C << "#0C0B0A";
    }

    void htmlColor()
    {
        QFETCH(int, colour);
        QFETCH(QString, expected);
        QCOMPARE(HtmlColor(colour), expected);
    }

    // The rows carry an index instead of the case, because a data column needs a type known to
    // Qt's meta type system and PairCase is not registered.
    void pairs_data()
    {
        QTest::addColumn<int>("index");
        for (int i = 0; i < int(pairCases().size()); ++i)
            QTest::newRow(pairCases()[std::size_t(i)].name) << i;
    }

    void pairs()
    {
        QFETCH(int, index);
        const PairCase &c = pairCases()[std::size_t(index)];
        Fixture f;
        f.open();
        Settings settings;
        c.change(settings);
        const QByteArray text = f.build(settings);
        QVERIFY2(text.contains(c.expected), text.constData());
        // A changed setting must leave the table part as it is.
        QVERIFY(text.endsWith(kEmptyTables));
    }

    // Rows are added as 2 before 1 and ny before ca, to show that the output is ordered by weight
    // and by code, not by insertion. The code comes out in upper case, rates keep their own digits
    // and fees get two decimals.
    void tableRows()
    {
        Fixture f;
        f.open();
        addShipping(*f.data.ShipIt, 2, 7.5);
        addShipping(*f.data.ShipIt, 1, 5.0);
        addTax(*f.data.Taxes, "ny", "New York", 0.04, false);
        addTax(*f.data.Taxes, "ca", "California", 0.0725, true);

        const QByteArray text = f.build();

        // CA^California^State^0.0725^1:TAX:NY^New York^State^0.04^0:TAX:
        QVERIFY(text.contains("&CONFIG_add_handling=0%2E00&&taxstring=CA%5ECalifornia%5EState%5E0%2E0725%5E1%3ATAX%3A"
                              "NY%5ENew+York%5EState%5E0%2E04%5E0%3ATAX%3A&currencyconversion=&"));
        // 1^5.00:SHIPIT:2^7.50:SHIPIT:
        QVERIFY(text.contains("&shipitstring=1%5E5%2E00%3ASHIPIT%3A2%5E7%2E50%3ASHIPIT%3A&gifts_data=&"));
        // Building must leave these tables closed, including the two that the helpers left open.
        QVERIFY(!f.data.ShipIt->isActive());
        QVERIFY(!f.data.Taxes->isActive());
        QVERIFY(!f.data.currency_conversion->isActive());
    }

    // The joined column holds the text around the gap and shows that a failed table leaves out its
    // & along with its key. The error type depends on the table: Function for taxes, Internal
    // Trouble for coupons.
    void unreadableTable_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QByteArray>("missing");
        QTest::addColumn<LogEntry>("error");
        QTest::addColumn<QByteArray>("joined");
        QTest::newRow("first table") << "taxes.DB" << QByteArray("&taxstring=")
                                     << LogEntry{"Function", "Error when building taxes table!"}
                                     << QByteArray("&CONFIG_add_handling=0%2E00&&currencyconversion=&");
        QTest::newRow("internal trouble") << "coupons.DB" << QByteArray("&couponsstring=")
                                          << LogEntry{"Internal Trouble", "Error when building Coupons table!"}
                                          << QByteArray("&gifts_data=&shipitextstring=");
    }

    void unreadableTable()
    {
        QFETCH(QString, file);
        QFETCH(QByteArray, missing);
        QFETCH(LogEntry, error);
        QFETCH(QByteArray, joined);
        Fixture f;
        // Filler that is no valid table. Opening the database must still succeed, and the damage
        // is reported only when the text is built.
        f.write(file, QByteArray(4096, '\x5A'));
        f.open();

        const QByteArray text = f.build();

        // The leading & in the key matters, because taxstring= alone would also be found inside
        // smarttaxstring=.
        QVERIFY(!text.contains(missing));
        QVERIFY(text.contains(joined));
        // No value here holds a bare equals sign, so counting them counts pairs. Six of the seven
        // table keys remain, which shows that one unreadable table does not stop the others.
        QCOMPARE(text.count('='), kDefaultPairs.count('=') + 6);
        QVERIFY(f.log.entries.contains(error));
    }

    void decimalComma()
    {
        // Numbers follow the default locale, so 6 becomes 6,00. The comma is encoded as %2C in
        // money values but stays raw in the discount. 1234.5 gives 1234%2C50, without the group
        // separator that German would normally add.
        QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
        Fixture f;
        f.open();
        addShipping(*f.data.ShipIt, 2, 7.5);
        Settings settings;
        settings.AllAccountsDiscount = 0.03;
        settings.AddHandling = 1234.5;

        const QByteArray text = f.build(settings);

        QVERIFY(text.contains("&CONFIG_codfee=6%2C00&"));
        QVERIFY(text.contains("&CONFIG_all_account_discount=0,03&"));
        QVERIFY(text.contains("&CONFIG_add_handling=1234%2C50&"));
        QVERIFY(text.contains("&shipitstring=2%5E7%2C50%3ASHIPIT%3A&"));
    }
};

// The tests need no GUI, so they run on a QCoreApplication. The .moc include after it is required
// because the Q_OBJECT class is defined in a .cpp file.
QTEST_GUILESS_MAIN(TestPublish)
#include "tst_publish.moc"
