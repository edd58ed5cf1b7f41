#include "store/paradox/cursor.h"
#include "store/paradox/database.h"
#include "store/paradox/error.h"
#include "store/paradox/table.h"
#include "store/schema/tabledefs.h"

#include <QtTest>

#include <random>
#include <set>

using namespace sw::pdx;

Q_DECLARE_METATYPE(std::vector<std::string>)

namespace {

std::filesystem::path pathOf(const QTemporaryDir &dir) { return std::filesystem::path(dir.path().toStdString()); }

QString problemsOf(Table &t)
{
    QString all;
    for (const std::string &p : t.verify())
        all += QString::fromStdString(p) + "\n";
    return all;
}

// form_letters with 1 KiB blocks: two records per data block and nine 106-byte
// entries per PX block, so a few dozen records need a two-level primary index.
TableDef wideKeyLetters()
{
    TableDef def = sw::findStandardTable("form_letters")->definition;
    def.blockSize = 1024;
    def.indexBlockSize = 1024;
    return def;
}

}  // namespace

// Cases found by the crash test and the fuzzer, each kept as the smallest input that
// showed the fault.
class TestParadoxRegressions : public QObject
{
    Q_OBJECT
private slots:
    void splitIndexBlockKeepsParentCounts_data();
    void splitIndexBlockKeepsParentCounts();
};

void TestParadoxRegressions::splitIndexBlockKeepsParentCounts_data()
{
    QTest::addColumn<std::vector<std::string>>("keys");
    // The fifteenth insert splits a full PX leaf block behind the data block it splits:
    // both data blocks land in the new half, and the root's entry for the old half kept
    // counting the records that moved.
    QTest::newRow("fifteen letters") << std::vector<std::string>{
        "doc66875", "doc5612", "doc4531", "doc5159", "doc15793", "doc60183", "doc92265", "doc43266",
        "doc54299", "doc63188", "doc24276", "doc24691", "doc18469", "doc98606", "doc54203"};
    std::mt19937 rng(5);
    std::vector<std::string> many;
    for (int i = 0; i < 300; ++i)
        many.push_back("doc" + std::to_string(rng() % 100000));
    QTest::newRow("three hundred random letters") << many;
}

void TestParadoxRegressions::splitIndexBlockKeepsParentCounts()
{
    QFETCH(std::vector<std::string>, keys);
    QTemporaryDir dir;
    Database db(pathOf(dir));
    auto t = db.create("form_letters", wideKeyLetters());
    std::set<std::string> stored;
    for (const std::string &key : keys) {
        if (!stored.insert(key).second)
            continue;
        t->insert({Value::fromText(key), Value(), Value::fromText("me")});
        const QString problems = problemsOf(*t);
        QVERIFY2(problems.isEmpty(), qPrintable(QString("after inserting %1:\n%2").arg(key.c_str(), problems)));
    }
    // Deleting in another order merges the blocks again.
    std::mt19937 rng(9);
    std::vector<std::string> order(stored.begin(), stored.end());
    std::shuffle(order.begin(), order.end(), rng);
    for (const std::string &key : order) {
        auto c = t->cursor();
        QVERIFY(c->seek({Value::fromText(key)}));
        c->remove();
        const QString problems = problemsOf(*t);
        QVERIFY2(problems.isEmpty(), qPrintable(QString("after deleting %1:\n%2").arg(key.c_str(), problems)));
    }
    QCOMPARE(t->recordCount(), 0u);
}

QTEST_GUILESS_MAIN(TestParadoxRegressions)
#include "tst_paradoxregressions.moc"
