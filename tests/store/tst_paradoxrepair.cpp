/*
 * Checks table verification and rebuilding against a small table whose file layout is known to the
 * byte. One fixture is built at the start, and the tests that damage or rebuild it work on a copy
 * of its folder. A typical test overwrites chosen bytes before a Database opens the copy, expects
 * verifyTable to name the damage, runs rebuildTable, and compares the surviving records with the
 * rows read from the undamaged fixture. The remaining tests cover progress reports, a rebuild that
 * throws midway, the structure of the standard tables, and recovery when the swap of old and new
 * files stops partway.
 */
#include "store/paradox/cursor.h"
#include "store/paradox/database.h"
#include "store/paradox/error.h"
#include "store/paradox/pager.h"
#include "store/paradox/repair.h"
#include "store/paradox/table.h"
#include "store/schema/tabledefs.h"

#include <QtTest>

#include <map>
#include <set>

using namespace sw::pdx;

namespace {

std::filesystem::path pathOf(const QTemporaryDir &dir) { return std::filesystem::path(dir.path().toStdString()); }

// Layout of the fixture, which the damage offsets below rely on: 1 KiB blocks after a
// 2 KiB header; 46-byte records (ID 4, NAME 20, CODE 2, FLAG 1, BODY 5+10, SEQ 4), 22
// to a block; IDs 0-199 inserted in rising order fill the blocks completely, so block n
// holds IDs 22(n-1) to 22n-1. IDs 197-199 are deleted again, so the AutoInc counter
// (200) is above the largest SEQ left (197).
constexpr qint64 kHeader = 0x800;
constexpr qint64 kBlock = 1024;
// 22 records take 6 + 22 * 46 = 1018 of a block's 1024 bytes; a 23rd would need 1064.
constexpr qint64 kRecord = 46;
// The 200 inserted less the 3 deleted: eight full blocks of 22 and a ninth with 21.
constexpr int kRecords = 197;
// Blocks count from 1 and slots from 0, and the 6 skips the block's own header. recordAt(6, 10) is
// 2048 + 5 * 1024 + 6 + 460 = 7634, where ID 120 starts, because block 6 begins with ID 110.
constexpr qint64 recordAt(int block, int slot) { return kHeader + (block - 1) * kBlock + 6 + slot * kRecord; }

// Changing the order or size of a field moves the byte offsets that the damage rows use. Within a
// record, ID starts at 0, NAME at 4, CODE at 24, FLAG at 26, BODY at 27 (the part after its 5-byte
// leader at 32) and SEQ at 42.
TableDef fixtureDefinition()
{
    TableDef def;
    def.fields = {{"ID", FieldType::Long, 0},   {"NAME", FieldType::Alpha, 20}, {"CODE", FieldType::Short, 0},
                  {"FLAG", FieldType::Logical, 0}, {"BODY", FieldType::Memo, 5},  {"SEQ", FieldType::AutoInc, 0}};
    // The damage rows that name data.XG0 and data.X03 hit the files of the two secondary indexes,
    // so removing or redefining an index here breaks those rows.
    def.indexes = {{"PrimaryIndex", {"ID"}, true, false, false, false},
                   {"BYNAME", {"NAME"}, false, false, false, true},
                   {"CODE", {"CODE"}, false, false, false, false}};
    def.blockSize = 1024;
    def.indexBlockSize = 1024;
    return def;
}

// The test for remainder 4 comes first, so ID 9 gets "ab" although it is a multiple of 3. ID 3
// gets 3000 times 'd' and ID 1 gets 40 times 'b'. The text follows from the ID alone, so a test
// can compute what a record must hold after it was moved to another table.
std::string bodyOf(int id)
{
    if (id % 5 == 4)
        return "ab";  // inside the leader
    return std::string(id % 3 == 0 ? 3000 : 40, char('a' + id % 26));  // single or sub-allocated MB block
}

// Returns void because QVERIFY leaves the enclosing function with a plain return. A failed check
// therefore ends this helper and marks the test as failed, but does not itself return from the
// caller.
void makeFixture(const std::filesystem::path &folder)
{
    Database db(folder);
    auto t = db.create("data", fixtureDefinition());
    // The row has five values for six fields: SEQ is left to the table's counter, which gives ID i
    // the number i + 1. CODE repeats every 50 IDs, so IDs 0, 50, 100 and 150 share a key in that
    // index.
    for (int i = 0; i < 200; ++i)
        t->insert({Value::fromInt(i), Value::fromText("Name" + std::to_string(i)), Value::fromInt(i % 50),
                   Value::fromBool(i % 2 == 0), Value::fromText(bodyOf(i))});
    // Deleting from the end leaves the earlier blocks full, which keeps recordAt's arithmetic
    // valid for them.
    for (int i = 197; i < 200; ++i) {
        auto c = t->cursor();
        QVERIFY(c->seek({Value::fromInt(i)}));
        c->remove();
    }
}

// The target must not hold files of the same names yet: std::filesystem::copy without options
// throws when the destination file exists.
void copyFolder(const std::filesystem::path &from, const std::filesystem::path &to)
{
    for (const auto &e : std::filesystem::directory_iterator(from))
        std::filesystem::copy(e.path(), to / e.path().filename());
}

// Overwrites bytes in place. Callers do this while no Database has the folder open, so the next
// one to open it reads the damage from the file.
void patch(const std::filesystem::path &file, qint64 offset, const QByteArray &bytes)
{
    QFile f(QString::fromStdString(file.string()));
    // ReadWrite keeps the rest of the file, whereas WriteOnly alone would truncate it on opening.
    QVERIFY(f.open(QIODevice::ReadWrite));
    QVERIFY(f.seek(offset));
    QCOMPARE(f.write(bytes), bytes.size());
}

// A file that cannot be opened gives the same empty result as an empty file.
QByteArray fileBytes(const std::filesystem::path &file)
{
    QFile f(QString::fromStdString(file.string()));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Keyed by field 0, so a second record with the same ID would replace the first in the map.
// damagedTables compares the map's size with the number of records the rebuild says it kept, which
// would expose that.
std::map<int, Row> rowsById(Table &t)
{
    std::map<int, Row> rows;
    auto c = t.cursor();
    while (c->next())
        rows[int(c->value(0).toInt())] = t.row(c->record());
    return rows;
}

// Records with equal index keys appear in the order the index walk yields them, so comparing two
// of these lists also compares how ties are ordered.
std::vector<int> idsInOrder(Table &t, const Order &order)
{
    std::vector<int> ids;
    auto c = t.cursor(order);
    while (c->next())
        ids.push_back(int(c->value(0).toInt()));
    return ids;
}

// Checks that every phase reported went from 0 to 100 without going back.
class ProgressLog
{
public:
    // The callback holds a pointer to this log, so the log must stay alive and in place until the
    // call that reports to it has returned.
    ProgressFn fn()
    {
        return [this](RepairPhase phase, int percent) { m_events[int(phase)].push_back(percent); };
    }
    // Phases that are not listed are ignored. Equal neighbouring percentages pass, since is_sorted
    // only rejects a step down.
    void expectComplete(std::initializer_list<RepairPhase> phases) const
    {
        for (RepairPhase phase : phases) {
            const auto it = m_events.find(int(phase));
            QVERIFY2(it != m_events.end(), "a phase reported nothing");
            const std::vector<int> &p = it->second;
            QCOMPARE(p.front(), 0);
            QCOMPARE(p.back(), 100);
            QVERIFY(std::is_sorted(p.begin(), p.end()));
        }
    }

    // Counts reports rather than distinct percentages; a phase that never reported counts as 0.
    std::size_t steps(RepairPhase phase) const
    {
        const auto it = m_events.find(int(phase));
        return it == m_events.end() ? 0 : it->second.size();
    }

private:
    // Percentages in order of arrival, by phase. An entry is created together with its first
    // report, so a list found here is not empty and front() and back() are valid.
    std::map<int, std::vector<int>> m_events;
};

// One and the same problem must have both the kind and the fragment; a match of the kind in one
// and the text in another does not count.
bool mentions(const std::vector<TableProblem> &problems, TableProblem::Kind kind, const QString &fragment)
{
    for (const TableProblem &p : problems)
        if (p.kind == kind && QString::fromStdString(p.message).contains(fragment, Qt::CaseInsensitive))
            return true;
    return false;
}

// Gives a failing check the full list of findings, each with its kind as a number, to compare with
// the kind a damage row expects.
QString describe(const std::vector<TableProblem> &problems)
{
    QStringList lines;
    for (const TableProblem &p : problems)
        lines << QString::number(int(p.kind)) + " " + QString::fromStdString(p.message);
    return lines.join('\n');
}

}  // namespace

// Qt Test runs initTestCase before the other slots and calls each test once for every row its
// _data slot adds. The fixture and its rows are shared by these calls, so a test that changes
// files must work on a copy.
class TestParadoxRepair : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void damagedTables_data();
    void damagedTables();
    void indexesBarMovesBlockByBlock();
    void alphaVerdicts_data();
    void alphaVerdicts();
    void soundTableRebuildsToIdenticalContent();
    void failedRebuildAfterPartsChangesNothing();
    void standardTablesKeepTheirStructure();
    void interruptedSwap_data();
    void interruptedSwap();

private:
    QTemporaryDir m_fixture;
    // The fixture's content by ID, read once before any damage, as the reference for rebuilt and
    // recovered tables.
    std::map<int, Row> m_rows;
};

// Shows that the fixture is sound by both checks before it is damaged; otherwise a problem found
// later could not be put down to the bytes a row changed.
void TestParadoxRepair::initTestCase()
{
    makeFixture(pathOf(m_fixture));
    Database db(pathOf(m_fixture));
    auto t = db.open("data");
    m_rows = rowsById(*t);
    QCOMPARE(int(m_rows.size()), kRecords);
    QVERIFY(t->verify().empty());
    QVERIFY(verifyTable(db, "data").empty());
}

void TestParadoxRepair::damagedTables_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<qint64>("offset");   // -1: cut the file to `bytes.size()` bytes
    QTest::addColumn<QByteArray>("bytes");  // empty: zero the whole file
    QTest::addColumn<int>("kind");        // TableProblem::Kind verify must report
    QTest::addColumn<QString>("fragment");
    QTest::addColumn<QList<int>>("lost");       // IDs the rebuilt table lacks
    QTest::addColumn<QList<int>>("problems");   // IDs moved to the problem table
    QTest::addColumn<int>("keyViolations");
    QTest::addColumn<QList<int>>("blanked");    // IDs kept with BODY blank

    // The ID lists state where each record ends up. One moved to the problem table is listed in
    // both `lost` and `problems`, while one refused for its key is in `lost` and counted in
    // `keyViolations`.
    const QList<int> none;
    QList<int> cutOff;
    // The cut falls exactly where ID 120 starts, so the ten records before it in block 6 survive
    // and the 77 IDs from 120 to 196 are gone.
    for (int id = 120; id < kRecords; ++id)
        cutOff << id;
    using K = TableProblem::Kind;
    // Block 3 starts at kHeader + 2 * kBlock, and its first word, stored low byte first, is the
    // number of the next block. Writing 1 there sends the chain back to the start, yet no record
    // is lost: the rebuild must still reach blocks 4 to 9.
    QTest::newRow("next word loops to block 1")
        << "data.DB" << kHeader + 2 * kBlock << QByteArray::fromHex("0100") << int(K::Chain) << "chain" << none << none << 0 << none;
    // Only the length of this array matters: 7634 bytes remain of the file, and the zeros in it
    // are never written.
    QTest::newRow("file cut inside block 6")
        << "data.DB" << qint64(-1) << QByteArray(int(recordAt(6, 10)), '\0') << int(K::Header) << "truncated" << cutOff
        << none << 0 << none;
    QTest::newRow("PX zeroed") << "data.PX" << qint64(0) << QByteArray() << int(K::Index) << "data.PX"
                               << none << none << 0 << none;
    // The write replaces the start of the first key in the index's first block. "ZZZZ" sorts after
    // the "Name..." keys that follow, so the block is no longer in rising order.
    QTest::newRow("X block out of order") << "data.XG0" << kHeader + 6 << QByteArray("ZZZZ") << int(K::Index)
                                          << "data.XG0" << none << none << 0 << none;
    QTest::newRow("X header file type") << "data.X03" << qint64(0x04) << QByteArray::fromHex("09") << int(K::Index)
                                        << "data.X03" << none << none << 0 << none;
    // 0xca, low byte first, is 202, while the table holds 197 records; the message must quote the
    // false number.
    QTest::newRow("record count lies") << "data.DB" << qint64(0x06) << QByteArray::fromHex("ca000000") << int(K::Count)
                                       << "202" << none << none << 0 << none;
    // The bytes read as 0x7fffffff, over two thousand million records, which is expected as a
    // Header problem and not as a mere Count mismatch.
    QTest::newRow("record count impossible") << "data.DB" << qint64(0x06) << QByteArray::fromHex("ffffff7f")
                                             << int(K::Header) << "record count" << none << none << 0 << none;
    // Offset 32 is the start of BODY's part after the leader in the record with ID 0, whose text
    // of 3000 bytes lies in the MB file. The record itself is kept, with only its BODY blank.
    QTest::newRow("memo pointer past the MB") << "data.DB" << recordAt(1, 0) + 32 << QByteArray::fromHex("00ffff00")
                                              << int(K::Blob) << "past the end" << none << none << 0 << QList<int>{0};
    // Offset 26 is the FLAG byte of the record with ID 1. Unlike a bad memo pointer, a value that
    // cannot be read moves the whole record to the problem table.
    QTest::newRow("garbage Logical") << "data.DB" << recordAt(1, 1) + 26 << QByteArray::fromHex("42") << int(K::Value)
                                     << "FLAG" << QList<int>{1} << QList<int>{1} << 0 << none;
    // A Long is stored high byte first with its sign bit inverted, so 80000001 is 1. The record
    // with ID 2 now claims ID 1; the true ID 1 comes earlier and keeps its place, and the later
    // one goes to the key violation table.
    QTest::newRow("key byte makes a duplicate") << "data.DB" << recordAt(1, 2) << QByteArray::fromHex("80000001")
                                                << int(K::Chain) << "order" << QList<int>{2} << none << 1 << none;
}

void TestParadoxRepair::damagedTables()
{
    QFETCH(QString, file);
    QFETCH(qint64, offset);
    QFETCH(QByteArray, bytes);
    QFETCH(int, kind);
    QFETCH(QString, fragment);
    QFETCH(QList<int>, lost);
    QFETCH(QList<int>, problems);
    QFETCH(int, keyViolations);
    QFETCH(QList<int>, blanked);

    QTemporaryDir dir;
    copyFolder(pathOf(m_fixture), pathOf(dir));
    const std::filesystem::path target = pathOf(dir) / file.toStdString();
    // A negative offset is tested first, so the length of `bytes` is then read as a file size and
    // its content is ignored.
    if (offset < 0)
        std::filesystem::resize_file(target, std::uintmax_t(bytes.size()));
    else if (bytes.isEmpty())
        patch(target, 0, QByteArray(int(std::filesystem::file_size(target)), '\0'));
    else
        patch(target, offset, bytes);
    // Taken after the damage and before the table is opened, to show below that verifying does not
    // write to the .DB file.
    const QByteArray damaged = fileBytes(pathOf(dir) / "data.DB");

    Database db(pathOf(dir));
    ProgressLog verifyLog;
    std::vector<TableProblem> found;
    // Damage must come back as a list of problems, not as an exception, even when the header
    // itself is wrong.
    QVERIFY_THROWS_NO_EXCEPTION(found = verifyTable(db, "data", verifyLog.fn()));
    QVERIFY2(mentions(found, TableProblem::Kind(kind), fragment), qPrintable(describe(found)));
    for (const TableProblem &p : found)
        QVERIFY2(QString::fromStdString(p.message).contains("data", Qt::CaseInsensitive), p.message.c_str());
    verifyLog.expectComplete({RepairPhase::Header, RepairPhase::Indexes, RepairPhase::Data});
    QCOMPARE(fileBytes(pathOf(dir) / "data.DB"), damaged);

    ProgressLog rebuildLog;
    const RebuildSummary summary = rebuildTable(db, "data", rebuildLog.fn());
    rebuildLog.expectComplete({RepairPhase::Rebuild});
    const std::vector<TableProblem> after = verifyTable(db, "data");
    QVERIFY2(after.empty(), qPrintable(describe(after)));
    QVERIFY(std::filesystem::exists(pathOf(dir) / "data_Backup.DB"));

    auto t = db.open("data");
    const std::map<int, Row> rows = rowsById(*t);
    QCOMPARE(int(summary.recordsKept), int(rows.size()));
    QCOMPARE(int(rows.size()), kRecords - int(lost.size()));
    // Walking the original IDs proves that exactly the listed ones are missing. Together with the
    // size check above, it also rules out records under IDs the fixture never had.
    for (const auto &[id, original] : m_rows) {
        const auto it = rows.find(id);
        QCOMPARE(it == rows.end(), lost.contains(id));
        if (it == rows.end())
            continue;
        Row expected = original;
        // Element 4 is BODY. A blanked record must still match the original in its other fields.
        if (blanked.contains(id))
            expected[4] = Value();
        QVERIFY2(it->second == expected, qPrintable(QString("record %1 changed").arg(id)));
    }
    QCOMPARE(int(summary.blobsBlanked), int(blanked.size()));
    // The counter must survive the rebuild: computing it from the records kept would give at most
    // 197 and hand out deleted numbers again.
    QCOMPARE(int(t->lastAutoInc()), 200);
    // Walking both secondary indexes shows that each was rebuilt with one entry for every record
    // kept.
    QCOMPARE(int(idsInOrder(*t, Order::byIndex("BYNAME")).size()), int(rows.size()));
    QCOMPARE(int(idsInOrder(*t, Order::byIndex("CODE")).size()), int(rows.size()));

    QCOMPARE(int(summary.problemRecords), int(problems.size()));
    QCOMPARE(summary.problemTable.empty(), problems.isEmpty());
    if (!problems.isEmpty()) {
        auto p = db.open(summary.problemTable);
        QCOMPARE(int(p->recordCount()), int(problems.size()));
        auto c = p->cursor();
        QVERIFY(c->next());
        QCOMPARE(int(c->value(0).toInt()), problems.front());
        // The problem table keeps the 46-byte record size of the source.
        QCOMPARE(c->record().bytes.size(), std::size_t(kRecord));
    }
    QCOMPARE(int(summary.keyViolations), keyViolations);
    QCOMPARE(summary.keyViolTable.empty(), keyViolations == 0);
    if (keyViolations > 0) {
        auto k = db.open(summary.keyViolTable);
        QCOMPARE(int(k->recordCount()), keyViolations);
        auto c = k->cursor();
        QVERIFY(c->next());
        // Only the key bytes were changed, so the record set aside is recognised by its NAME and
        // must bring its memo text along.
        QCOMPARE(c->value("NAME").text(), std::string("Name2"));
        QCOMPARE(c->value("BODY").text(), bodyOf(2));
    }
    if (!problems.isEmpty() || keyViolations > 0 || !blanked.isEmpty())
        QVERIFY(!summary.dropped.empty());
}

// The Indexes bar follows the check through the table's blocks and each index's,
// instead of jumping from 0 to 100.
void TestParadoxRepair::indexesBarMovesBlockByBlock()
{
    // Opens the shared fixture itself, since verification does not change it. If each of the 9
    // data blocks gave one report, adding a 0 and a 100 would make 11, so the bound of 12 below
    // also calls for reports from the index blocks.
    Database db(pathOf(m_fixture));
    ProgressLog log;
    QVERIFY(verifyTable(db, "data", log.fn()).empty());
    log.expectComplete({RepairPhase::Header, RepairPhase::Indexes, RepairPhase::Data});
    // 9 data blocks, and the blocks of the two indexes twice each.
    QVERIFY2(log.steps(RepairPhase::Indexes) >= 12, qPrintable(QString::number(log.steps(RepairPhase::Indexes))));
}

void TestParadoxRepair::alphaVerdicts_data()
{
    QTest::addColumn<QByteArray>("name");  // the 20 bytes of record 1's NAME, NUL-padded
    QTest::addColumn<bool>("sound");
    QTest::newRow("plain ASCII") << QByteArray("Plain text 123") << true;
    QTest::newRow("ASCII filling the field") << QByteArray("ABCDEFGHIJKLMNOPQRST") << true;
    // The explicit length of 9 is needed because the literal contains a NUL, at which a plain
    // conversion would stop. The byte 0x81 is accepted here because it lies behind that NUL, but
    // not in the rows below, where it is part of the text.
    QTest::newRow("bytes after the text's end") << QByteArray("Name1\0\x41\x81\xFF", 9) << true;
    QTest::newRow("code-page letter") << QByteArray("Caf\xE9 cr\xE8me") << true;
    // The fixture's code page is 1252, which assigns no character to 0x81 or 0x8D.
    QTest::newRow("byte the code page lacks") << QByteArray("Bad\x81name") << false;
    QTest::newRow("byte the code page lacks, first") << QByteArray("\x8D") << false;
}

// Whether the record check finds an Alpha value sound: text of the table's code page
// up to its first NUL, whatever follows.
void TestParadoxRepair::alphaVerdicts()
{
    QFETCH(QByteArray, name);
    QFETCH(bool, sound);
    QTemporaryDir dir;
    copyFolder(pathOf(m_fixture), pathOf(dir));
    // Filling all 20 bytes makes sure that nothing of the old "Name1" remains behind a shorter
    // value.
    QByteArray field = name.left(20);
    field.append(QByteArray(20 - int(field.size()), '\0'));
    // NAME follows the 4-byte ID, so this is offset 2048 + 6 + 46 + 4 = 2104.
    patch(pathOf(dir) / "data.DB", recordAt(1, 1) + 4, field);

    Database db(pathOf(dir));
    const std::vector<TableProblem> found = verifyTable(db, "data");
    // The two sides must differ: a sound name must not be reported and an unsound one must. The
    // list is not required to be empty, because BYNAME was built from the old name and the patch
    // touches only the .DB file.
    QVERIFY2(mentions(found, TableProblem::Kind::Value, "field NAME") != sound, qPrintable(describe(found)));
    const RebuildSummary summary = rebuildTable(db, "data");
    QCOMPARE(int(summary.problemRecords), sound ? 0 : 1);
    QCOMPARE(int(summary.recordsKept), sound ? kRecords : kRecords - 1);
}

void TestParadoxRepair::soundTableRebuildsToIdenticalContent()
{
    QTemporaryDir dir;
    copyFolder(pathOf(m_fixture), pathOf(dir));
    Database db(pathOf(dir));
    std::vector<int> byName, byCode;
    std::vector<IndexInfo> indexes;
    {
        auto t = db.open("data");
        byName = idsInOrder(*t, Order::byIndex("BYNAME"));
        byCode = idsInOrder(*t, Order::byIndex("CODE"));
        indexes = t->indexes();
    }
    // The second round rebuilds a table that is itself a rebuild, with a data_Backup family
    // already present, and must give the same backup name and content.
    for (int round = 0; round < 2; ++round) {
        const RebuildSummary s = rebuildTable(db, "data");
        QCOMPARE(int(s.recordsKept), kRecords);
        QVERIFY(s.dropped.empty() && s.faults.empty() && s.keyViolTable.empty() && s.problemTable.empty());
        QCOMPARE(s.backupTable, std::string("data_Backup.DB"));
        QVERIFY(verifyTable(db, "data").empty());
        QVERIFY(verifyTable(db, "data_Backup").empty());

        auto t = db.open("data");
        QVERIFY(rowsById(*t) == m_rows);
        QCOMPARE(idsInOrder(*t, Order::byIndex("BYNAME")), byName);
        QCOMPARE(idsInOrder(*t, Order::byIndex("CODE")), byCode);
        QCOMPARE(t->indexes().size(), indexes.size());
        for (std::size_t i = 0; i < indexes.size(); ++i) {
            const IndexInfo &a = t->indexes()[i], &b = indexes[i];
            QCOMPARE(a.name, b.name);
            QCOMPARE(a.fileName, b.fileName);
            QCOMPARE(a.fields, b.fields);
            QVERIFY(a.unique == b.unique && a.descending == b.descending && a.caseInsensitive == b.caseInsensitive);
            QVERIFY(a.usable);
        }
        QCOMPARE(t->blockSize(), 1024);
        QCOMPARE(t->level(), 7);
        QCOMPARE(t->codePage(), 1252);
        // Round 1 hands out 201 and deletes it again; it is never handed out twice.
        QCOMPARE(int(t->lastAutoInc()), 200 + round);
        QVERIFY(t->writable());
        // BODY and SEQ are left out, so the table supplies the next number: 201 in the first round
        // and 202 in the second. Removing the record afterwards lets the next round compare with
        // m_rows again.
        const Bookmark b = t->insert({Value::fromInt(500), Value::fromText("new")});
        Record r;
        QVERIFY(t->read(b, r));
        QCOMPARE(int(t->value(r, 5).toInt()), 201 + round);
        t->remove(b);
    }
    // The working names of a rebuild must not outlive it.
    for (const auto &e : std::filesystem::directory_iterator(pathOf(dir))) {
        const std::string name = e.path().filename().string();
        QVERIFY2(name.find("_Rebuild") == std::string::npos && name.find("_Ready") == std::string::npos, name.c_str());
    }
}

// A rebuild that fails after parts of the new table were committed deletes them and
// leaves every file as it was, the shared side table too (its records wait for the
// last part).
void TestParadoxRepair::failedRebuildAfterPartsChangesNothing()
{
    QTemporaryDir dir;
    copyFolder(pathOf(m_fixture), pathOf(dir));
    RebuildOptions options;
    options.problemTable = "PROBLEM.DB";
    // Small enough to force several commits: 53 of the fixture's records have a body of 3000
    // bytes, about 159,000 bytes in all.
    options.partBytes = 16 * 1024;
    patch(pathOf(dir) / "data.DB", recordAt(1, 1) + 26, QByteArray::fromHex("42"));
    {
        Database db(pathOf(dir));
        // This first rebuild creates PROBLEM.DB with one record, so the failing rebuild has an
        // existing side table that it could wrongly alter.
        QCOMPARE(int(rebuildTable(db, "data", {}, options).problemRecords), 1);
    }
    // The slot is counted in the rebuilt table, which no longer holds ID 1.
    patch(pathOf(dir) / "data.DB", recordAt(1, 3) + 26, QByteArray::fromHex("42"));
    const std::filesystem::path log = Pager::logFile(pathOf(dir));
    std::map<std::string, QByteArray> before;
    for (const auto &e : std::filesystem::directory_iterator(pathOf(dir)))
        if (e.path() != log)
            before[e.path().filename().string()] = fileBytes(e.path());
    QVERIFY(before.count("PROBLEM.DB") && before.count("data_Backup.DB"));

    std::uint32_t commits = 0;
    {
        Database db(pathOf(dir));
        const ProgressFn failLate = [&](RepairPhase phase, int percent) {
            // `commits` serves as both the measurement and the guard: once it is set, the callback
            // no longer throws during the clean-up. At 60 percent some parts are committed and the
            // last one is still to come.
            if (phase == RepairPhase::Rebuild && percent >= 60 && commits == 0) {
                commits = Pager::inspectLog(log).commits;
                throw std::runtime_error("the disk went away");
            }
        };
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, rebuildTable(db, "data", failLate, options));
    }
    // Without several commits before the failure, the test would only show that a single open
    // transaction is rolled back.
    QVERIFY2(commits >= 3, qPrintable(QString("%1 commits before the failure").arg(commits)));
    std::map<std::string, QByteArray> after;
    for (const auto &e : std::filesystem::directory_iterator(pathOf(dir)))
        if (e.path() != log)
            after[e.path().filename().string()] = fileBytes(e.path());
    // Finds new and changed files; the size comparison after it finds deleted ones.
    for (const auto &[name, bytes] : after)
        QVERIFY2(before.count(name) && before.at(name) == bytes, name.c_str());
    QCOMPARE(after.size(), before.size());

    Database db(pathOf(dir));
    const RebuildSummary summary = rebuildTable(db, "data", {}, options);
    QCOMPARE(int(summary.problemRecords), 1);
    // One record from the first rebuild and one from this one. The failed attempt in between must
    // have added nothing.
    QCOMPARE(int(db.open("PROBLEM.DB")->recordCount()), 2);
    QCOMPARE(int(summary.recordsKept), kRecords - 2);  // the first rebuild moved one aside
}

void TestParadoxRepair::standardTablesKeepTheirStructure()
{
    QTemporaryDir dir;
    Database db(pathOf(dir));
    for (const sw::StandardTable &st : sw::standardTables()) {
        struct Shape {
            std::vector<std::tuple<std::string, FieldType, int>> fields;
            std::vector<std::tuple<std::string, std::string, std::vector<int>, bool, bool, bool>> indexes;
            int blockSize, level, keyFields;
        };
        // Takes the shape from the opened table rather than from its definition, so both sides of
        // the comparison are read the same way, index file names included.
        auto shapeOf = [](Table &t) {
            Shape s{{}, {}, t.blockSize(), t.level(), t.keyFieldCount()};
            for (const Field &f : t.fields())
                s.fields.emplace_back(f.name, f.type, f.sizeByte);
            for (const IndexInfo &i : t.indexes())
                s.indexes.emplace_back(i.name, i.fileName, i.fields, i.unique, i.descending, i.caseInsensitive);
            return s;
        };
        Shape before;
        {
            auto t = db.create(st.fileName, st.definition);
            before = shapeOf(*t);
        }
        rebuildTable(db, st.fileName);
        auto t = db.open(st.fileName);
        const Shape after = shapeOf(*t);
        QVERIFY2(after.fields == before.fields && after.indexes == before.indexes, st.fileName.c_str());
        QCOMPARE(after.blockSize, before.blockSize);
        QCOMPARE(after.level, before.level);
        QCOMPARE(after.keyFields, before.keyFields);
        QVERIFY2(verifyTable(db, st.fileName).empty(), st.fileName.c_str());
    }
}

void TestParadoxRepair::interruptedSwap_data()
{
    // A completed rebuild leaves the new family as data.* and the old one as
    // data_Backup.*. Moving files back recreates what a crash at each step of the swap
    // leaves behind ("from>to" renames every file of stem `from` with an extension in
    // the list, or all with "*", to stem `to`).
    QTest::addColumn<QStringList>("moves");
    QTest::addColumn<bool>("unfinished");  // the new family never got its final name
    QTest::addColumn<int>("action");
    QTest::newRow("built, swap not started") << QStringList{"data>data_Rebuild>*", "data_Backup>data>*"} << false
                                             << int(RecoveryAction::Completed);
    QTest::newRow("old .DB moved, PX not yet") << QStringList{"data>data_Rebuild>*", "data_Backup>data>PX"} << false
                                               << int(RecoveryAction::Completed);
    // data.PX stays under its final name, and the old family stays complete as data_Backup, so
    // only the .DB and the listed files still have to be renamed.
    QTest::newRow("new .DB ready, PX moved") << QStringList{"data>data_Ready>DB", "data>data_Rebuild>MB,XG0,YG0,X03,Y03"}
                                             << false << int(RecoveryAction::Completed);
    // The same moves as in the first row, but `unfinished` then replaces the new family by one
    // that was never completed, so recovery must keep the old table.
    QTest::newRow("build interrupted") << QStringList{"data>data_Rebuild>*", "data_Backup>data>*"} << true
                                       << int(RecoveryAction::Discarded);
}

void TestParadoxRepair::interruptedSwap()
{
    QFETCH(QStringList, moves);
    QFETCH(bool, unfinished);
    QFETCH(int, action);
    QTemporaryDir dir;
    const std::filesystem::path folder = pathOf(dir);
    copyFolder(pathOf(m_fixture), folder);
    const QByteArray oldDb = fileBytes(folder / "data.DB");
    {
        Database db(folder);
        rebuildTable(db, "data");
    }
    const QByteArray newDb = fileBytes(folder / "data.DB");
    // If both versions had the same bytes, the comparisons at the end could not tell which one
    // recovery had put in place.
    QVERIFY(oldDb != newDb);
    // The order of the moves matters: "data" has to be emptied before data_Backup is renamed to
    // it, or the two families would overwrite each other.
    for (const QString &move : moves) {
        const QStringList part = move.split('>');
        const QStringList exts = part[2].split(',');
        // The names are collected before anything is renamed, because a directory iterator may or
        // may not show entries that change while it runs. Comparing the whole stem keeps "data"
        // from matching data_Backup.
        std::vector<std::filesystem::path> files;
        for (const auto &e : std::filesystem::directory_iterator(folder))
            if (QString::fromStdString(e.path().stem().string()) == part[0])
                files.push_back(e.path());
        for (const auto &f : files) {
            const QString ext = QString::fromStdString(f.extension().string()).mid(1);
            if (part[2] == "*" || exts.contains(ext))
                std::filesystem::rename(f, folder / (part[1] + "." + ext).toStdString());
        }
    }
    if (unfinished) {
        // What an interrupted build leaves: the new family still carries its working
        // name in its headers (the last write of a build replaces it).
        Database db(folder);
        // The finished family is removed first, so that the table created next starts from nothing
        // under the working name.
        for (const auto &e : std::filesystem::directory_iterator(folder))
            if (e.path().stem() == "data_Rebuild")
                std::filesystem::remove(e.path());
        db.create("data_Rebuild", fixtureDefinition());
    }

    Database db(folder);
    QCOMPARE(int(recoverRebuild(db, "data")), action);
    // A second call must find nothing left to do, which shows that the first one settled the state
    // completely.
    QCOMPARE(int(recoverRebuild(db, "data")), int(RecoveryAction::None));
    QVERIFY(verifyTable(db, "data").empty());
    // The files are read directly below, past the pager, so changes that are still only in the log
    // have to reach them first.
    db.pager().checkpoint();
    // A discarded build must bring back the old .DB byte for byte; a completed one must end with
    // the new .DB in place and the old one unchanged as the backup.
    QCOMPARE(fileBytes(folder / "data.DB"), unfinished ? oldDb : newDb);
    if (!unfinished)
        QCOMPARE(fileBytes(folder / "data_Backup.DB"), oldDb);
    QVERIFY(rowsById(*db.open("data")) == m_rows);
    for (const auto &e : std::filesystem::directory_iterator(folder)) {
        const std::string name = e.path().filename().string();
        QVERIFY2(name.find("_Rebuild") == std::string::npos && name.find("_Ready") == std::string::npos, name.c_str());
    }
}

QTEST_GUILESS_MAIN(TestParadoxRepair)
#include "tst_paradoxrepair.moc"
