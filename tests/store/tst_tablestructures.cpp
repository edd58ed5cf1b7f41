/*
 * Checks the tables the data module creates in an empty folder against a hand-written list. The
 * folder is filled once, before the other tests, and they all read that same folder. One test runs
 * per listed table: it opens the table through the engine, renders what it finds in the list's
 * text notation and compares the two. A final test compares the folder's table files with the
 * list, so an extra table fails as well as a missing one.
 */
#include "common/recordingprompts.h"
#include "store/datamodule/maindata.h"
#include "tests/support/datafolder.h"
#include "tests/support/fakemaindatahost.h"

#include "store/paradox/database.h"
#include "store/paradox/table.h"

#include <QDir>
#include <QTest>

namespace pdx = sw::pdx;

namespace {

// The eighteen tables as a data folder must hold them, written out by hand and not
// taken from the definitions that create them, so a wrong name, type, width, key or
// index in those definitions fails here. Fields in record order as "NAME Type" with the
// width of Alpha and the stored leader of Memo; the key's fields joined by ";"; the
// secondary indexes in creation order.
struct Structure {
    // Exact letter case matters here, as one test looks the name up in the directory listing. Null
    // in a Structure made by readBack().
    const char *fileName;
    QStringList fields;
    // Empty for a table without a key, as for merchantaccounts.DB.
    QString key;
    // Each entry reads "NAME on FIELD;FIELD", then "descending" and "case-insensitive" where they
    // apply, in that order. The comparison is on text, so the wording must match readBack()
    // exactly.
    QStringList indexes;
};

const QList<Structure> &structures()
{
    // Built on the first call and kept until exit, so the returned reference stays valid for all
    // tests.
    static const QList<Structure> all = {
        {"orders.DB",
         {"INV Long", "CUSTID Long", "PASS Alpha 20", "EMAIL Alpha 255", "COMPANY Alpha 50", "NAME Alpha 50",
          "STREET Alpha 110", "CITY Alpha 50", "STATE Alpha 50", "ZIP Alpha 20", "COUNTRY Alpha 50", "PHONE Alpha 30",
          "SCOMPANY Alpha 50", "SNAME Alpha 50", "SSTREET Alpha 110", "SCITY Alpha 50", "SSTATE Alpha 50",
          "SZIP Alpha 20", "SCOUNTRY Alpha 50", "SPHONE Alpha 30", "NOTES Alpha 255", "IDATE Timestamp",
          "TOTAL Money", "METHOD Alpha 50", "CARDNUM Alpha 26", "CARDTYPE Alpha 25", "CCMONTH Alpha 2",
          "CCYEAR Alpha 2", "CCPHONE Alpha 25", "PURCHASEORDER Alpha 17", "AFFILIATECODE Long", "COUPON Alpha 15",
          "ORDERSTATE Alpha 25", "LASTMARKED Timestamp"},
         "INV",
         {"MODS on LASTMARKED descending case-insensitive", "CUSTOMER on CUSTID case-insensitive",
          "ORDERDATE on IDATE case-insensitive", "INVDATE on INV;IDATE descending case-insensitive"}},
        {"customers.DB",
         {"CUSTID Long", "PASS Alpha 20", "EMAIL Alpha 255", "COMPANY Alpha 50", "NAME Alpha 50", "STREET Alpha 110",
          "CITY Alpha 50", "STATE Alpha 50", "ZIP Alpha 20", "COUNTRY Alpha 50", "PHONE Alpha 30", "SCOMPANY Alpha 50",
          "SNAME Alpha 50", "SSTREET Alpha 110", "SCITY Alpha 50", "SSTATE Alpha 50", "SZIP Alpha 20",
          "SCOUNTRY Alpha 50", "SPHONE Alpha 30", "NOTES Alpha 255", "SUBSCRIBE Logical"},
         "CUSTID",
         {}},
        {"customersnotes.db", {"CUSTID Long", "NOTES Memo 1"}, "CUSTID", {}},
        {"invoice_notes.DB", {"INVOICE Long", "ID AutoInc", "IDATE Date", "NOTE Alpha 255"}, "INVOICE;ID;IDATE", {}},
        {"shipped_info.DB",
         {"INV Long", "ID AutoInc", "IDATE Date", "SHIPCOMMENT Alpha 255", "SERVICE Alpha 100", "METHOD Alpha 100",
          "TRACKINGCODE Alpha 200"},
         "INV;ID",
         {}},
        {"invoice_result.db", {"INVOICE Long", "INFSTRING Alpha 255"}, "INVOICE", {}},
        {"form_letters.DB", {"DOCNAME Alpha 100", "DOCBODY Memo 10", "FROM Alpha 255"}, "DOCNAME", {}},
        {"outbox.DB",
         {"ID AutoInc", "IDATE Timestamp", "TYPE Alpha 25", "SUBJECT Alpha 100", "TO Alpha 255", "FROM Alpha 255",
          "BODY Memo 10"},
         "ID;IDATE;TYPE",
         {}},
        {"sentitems.DB",
         {"SID AutoInc", "IDATE Timestamp", "TYPE Alpha 25", "SUBJECT Alpha 100", "TO Alpha 255", "FROM Alpha 255",
          "BODY Memo 10"},
         "SID;IDATE;TYPE",
         {}},
        {"todo.DB",
         {"ID AutoInc", "PRIORITY Short", "IDATE Timestamp", "DESCRIPTION Alpha 255"},
         "ID;PRIORITY",
         {"IMP on PRIORITY;IDATE descending case-insensitive"}},
        {"merchantaccounts.DB",
         {"ACCOUNT Alpha 25", "PHONE Alpha 25", "MERCHANTNUMBER Alpha 30", "COMMENTS Alpha 50"},
         "",
         {}},
        {"coupons.DB", {"CODE Alpha 10", "DISCOUNT Number"}, "CODE", {}},
        {"gift.db", {"GIFTDELNAME Alpha 100", "GIFTFEE Money"}, "GIFTDELNAME", {}},
        {"shipit.DB", {"WEIGHT Long", "FEE Money"}, "WEIGHT", {}},
        {"shipitext.DB", {"DESCRIPTION Alpha 60", "FLATFEE Money", "PERCENTAGE Number"}, "DESCRIPTION", {}},
        {"taxes.DB",
         {"CODE Alpha 10", "DT Alpha 100", "TT Alpha 80", "P Number", "TS Logical", "AUTX Alpha 55"},
         "CODE",
         {}},
        {"smarttaxes.DB",
         {"TAXCODE Alpha 5", "DISPLAY Alpha 25", "PERCENTAGE Number", "TAXABLE Logical", "CONDITION Alpha 10"},
         "TAXCODE",
         {}},
        {"currency_conversion.db",
         {"REC AutoInc", "CURSTRING Alpha 200", "CURSYM Alpha 20", "CONVERSION Number"},
         "REC",
         {}},
    };
    return all;
}

// Renders a field's type the way structures() writes it. Only Alpha and Memo carry a size; the
// other named types are compared by name alone.
QString typeText(const pdx::Field &f)
{
    switch (f.type) {
    case pdx::FieldType::Alpha: return QStringLiteral("Alpha %1").arg(int(f.sizeByte));
    // A stored size of 20 gives "Memo 10", and 11 gives "Memo 1".
    case pdx::FieldType::Memo: return QStringLiteral("Memo %1").arg(int(f.sizeByte) - 10);  // leader + 10 bytes of reference
    case pdx::FieldType::Long: return QStringLiteral("Long");
    case pdx::FieldType::Short: return QStringLiteral("Short");
    case pdx::FieldType::Logical: return QStringLiteral("Logical");
    case pdx::FieldType::Number: return QStringLiteral("Number");
    case pdx::FieldType::Money: return QStringLiteral("Money");
    case pdx::FieldType::Date: return QStringLiteral("Date");
    case pdx::FieldType::Timestamp: return QStringLiteral("Timestamp");
    case pdx::FieldType::AutoInc: return QStringLiteral("AutoInc");
    // A type not named above yields text that no entry in structures() contains, so the comparison
    // fails and shows the number.
    default: return QStringLiteral("type %1").arg(int(f.type));
    }
}

// A created table as the engine reads it back, in the notation of structures().
Structure readBack(pdx::Table &t)
{
    // The file name stays null because the table is not asked for it; callers compare only the
    // other three members.
    Structure s{nullptr, {}, {}, {}};
    const auto &fields = t.fields();
    for (const pdx::Field &f : fields)
        s.fields << QString::fromStdString(f.name) + ' ' + typeText(f);
    // The key is taken as the leading fields of the record, so a count is enough to find it. With
    // a count of 3, invoice_notes.DB gives "INVOICE;ID;IDATE"; a count of 0 gives an empty string.
    QStringList key;
    for (int i = 0; i < t.keyFieldCount(); ++i)
        key << QString::fromStdString(fields[std::size_t(i)].name);
    s.key = key.join(';');
    for (const pdx::IndexInfo &index : t.indexes()) {
        QStringList on;
        for (int f : index.fields)
            on << QString::fromStdString(fields[std::size_t(f)].name);
        QString text = QString::fromStdString(index.name) + " on " + on.join(';');
        if (index.descending)
            text += " descending";
        if (index.caseInsensitive)
            text += " case-insensitive";
        // No expected entry has this suffix, so an index the engine reports as unusable fails the
        // test even when its definition is right.
        if (!index.usable)
            text += " (unusable)";
        s.indexes << text;
    }
    return s;
}

}  // namespace

// Lets Qt Test carry a Structure in a data column. The macro has to stand at global scope, after
// the complete type and before its use in addColumn and QFETCH.
Q_DECLARE_METATYPE(Structure)

class TestTableStructures : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void createdAsWritten_data();
    void createdAsWritten();
    void nothingButTheEighteen();

private:
    // A member, not a local, because the tables written by initTestCase() must still be there for
    // the later slots.
    sw::test::DataFolder m_folder;
};

// The tables as the data module creates them in an empty folder.
void TestTableStructures::initTestCase()
{
    // The module is given the prompts and the host, so both are declared first and outlive it. The
    // module itself is gone when this slot ends, before any test opens a table.
    sw::RecordingPrompts prompts;
    sw::test::FakeMainDataHost host;
    sw::store::TMainDataMod data(prompts, host);
    // If this fails, Qt Test runs none of the test functions, so they never report on a
    // half-filled folder.
    QVERIFY(data.OpenDatabase(m_folder.path()));
}

void TestTableStructures::createdAsWritten_data()
{
    QTest::addColumn<Structure>("expected");
    // The file name doubles as the row name, so a failure says which table is wrong.
    for (const Structure &s : structures())
        QTest::newRow(s.fileName) << s;
}

void TestTableStructures::createdAsWritten()
{
    QFETCH(Structure, expected);
    // The listing is searched instead of asking whether the file exists, since a file system that
    // ignores case would accept orders.db for orders.DB. A missing file ends the row here, before
    // the open.
    QVERIFY2(QDir(m_folder.path()).entryList(QDir::Files).contains(QString::fromLatin1(expected.fileName)),
             "created under its own name, in its own letter case");
    const auto db = m_folder.database();
    const auto table = db->open(expected.fileName);
    const Structure actual = readBack(*table);
    QCOMPARE(actual.fields, expected.fields);
    QCOMPARE(actual.key, expected.key);
    QCOMPARE(actual.indexes, expected.indexes);
}

void TestTableStructures::nothingButTheEighteen()
{
    // Letter case is checked per table above, so both sides are lowered here and only the set of
    // names counts.
    QStringList expected;
    for (const Structure &s : structures())
        expected << QString::fromLatin1(s.fileName).toLower();
    QStringList tables;
    // Qt matches name filters without regard to case unless told otherwise, so "*.db" also finds
    // the .DB files. Files with other extensions are ignored.
    for (const QString &name : QDir(m_folder.path()).entryList({"*.db"}, QDir::Files))
        tables << name.toLower();
    // structures() is not in alphabetical order, so both lists are sorted before they are
    // compared.
    expected.sort();
    tables.sort();
    QCOMPARE(tables, expected);
}

// Runs without a GUI application, so no display is needed.
QTEST_GUILESS_MAIN(TestTableStructures)
#include "tst_tablestructures.moc"
