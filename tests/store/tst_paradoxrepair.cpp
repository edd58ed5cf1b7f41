#include "paradox/cursor.h"
#include "paradox/database.h"
#include "paradox/error.h"
#include "paradox/repair.h"
#include "paradox/table.h"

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
constexpr qint64 kRecord = 46;
constexpr int kRecords = 197;
constexpr qint64 recordAt(int block, int slot) { return kHeader + (block - 1) * kBlock + 6 + slot * kRecord; }

TableDef fixtureDefinition()
{
    TableDef def;
    def.fields = {{"ID", FieldType::Long, 0},   {"NAME", FieldType::Alpha, 20}, {"CODE", FieldType::Short, 0},
                  {"FLAG", FieldType::Logical, 0}, {"BODY", FieldType::Memo, 5},  {"SEQ", FieldType::AutoInc, 0}};
    def.indexes = {{"PrimaryIndex", {"ID"}, true, false, false, false},
                   {"BYNAME", {"NAME"}, false, false, false, true},
                   {"CODE", {"CODE"}, false, false, false, false}};
    def.blockSize = 1024;
    def.indexBlockSize = 1024;
    return def;
}

std::string bodyOf(int id)
{
    if (id % 5 == 4)
        return "ab";  // inside the leader
    return std::string(id % 3 == 0 ? 3000 : 40, char('a' + id % 26));  // single or sub-allocated MB block
}

void makeFixture(const std::filesystem::path &folder)
{
    Database db(folder);
    auto t = db.create("data", fixtureDefinition());
    for (int i = 0; i < 200; ++i)
        t->insert({Value::fromInt(i), Value::fromText("Name" + std::to_string(i)), Value::fromInt(i % 50),
                   Value::fromBool(i % 2 == 0), Value::fromText(bodyOf(i))});
    for (int i = 197; i < 200; ++i) {
        auto c = t->cursor();
        QVERIFY(c->seek({Value::fromInt(i)}));
        c->remove();
    }
}

void copyFolder(const std::filesystem::path &from, const std::filesystem::path &to)
{
    for (const auto &e : std::filesystem::directory_iterator(from))
        std::filesystem::copy(e.path(), to / e.path().filename());
}

void patch(const std::filesystem::path &file, qint64 offset, const QByteArray &bytes)
{
    QFile f(QString::fromStdString(file.string()));
    QVERIFY(f.open(QIODevice::ReadWrite));
    QVERIFY(f.seek(offset));
    QCOMPARE(f.write(bytes), bytes.size());
}

QByteArray fileBytes(const std::filesystem::path &file)
{
    QFile f(QString::fromStdString(file.string()));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

std::map<int, Row> rowsById(Table &t)
{
    std::map<int, Row> rows;
    auto c = t.cursor();
    while (c->next())
        rows[int(c->value(0).toInt())] = t.row(c->record());
    return rows;
}

// Checks that every phase reported went from 0 to 100 without going back.
class ProgressLog
{
public:
    ProgressFn fn()
    {
        return [this](RepairPhase phase, int percent) { m_events[int(phase)].push_back(percent); };
    }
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

private:
    std::map<int, std::vector<int>> m_events;
};

bool mentions(const std::vector<TableProblem> &problems, TableProblem::Kind kind, const QString &fragment)
{
    for (const TableProblem &p : problems)
        if (p.kind == kind && QString::fromStdString(p.message).contains(fragment, Qt::CaseInsensitive))
            return true;
    return false;
}

QString describe(const std::vector<TableProblem> &problems)
{
    QStringList lines;
    for (const TableProblem &p : problems)
        lines << QString::number(int(p.kind)) + " " + QString::fromStdString(p.message);
    return lines.join('\n');
}

}  // namespace

class TestParadoxRepair : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void damagedTables_data();
    void damagedTables();

private:
    QTemporaryDir m_fixture;
    std::map<int, Row> m_rows;
};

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

    const QList<int> none;
    QList<int> cutOff;
    for (int id = 120; id < kRecords; ++id)
        cutOff << id;
    using K = TableProblem::Kind;
    QTest::newRow("next word loops to block 1")
        << "data.DB" << kHeader + 2 * kBlock << QByteArray::fromHex("0100") << int(K::Chain) << "chain" << none << none << 0 << none;
    QTest::newRow("file cut inside block 6")
        << "data.DB" << qint64(-1) << QByteArray(int(recordAt(6, 10)), '\0') << int(K::Header) << "truncated" << cutOff
        << none << 0 << none;
    QTest::newRow("PX zeroed") << "data.PX" << qint64(0) << QByteArray() << int(K::Index) << "data.PX"
                               << none << none << 0 << none;
    QTest::newRow("X block out of order") << "data.XG0" << kHeader + 6 << QByteArray("ZZZZ") << int(K::Index)
                                          << "data.XG0" << none << none << 0 << none;
    QTest::newRow("X header file type") << "data.X03" << qint64(0x04) << QByteArray::fromHex("09") << int(K::Index)
                                        << "data.X03" << none << none << 0 << none;
    QTest::newRow("record count lies") << "data.DB" << qint64(0x06) << QByteArray::fromHex("ca000000") << int(K::Count)
                                       << "202" << none << none << 0 << none;
    QTest::newRow("record count impossible") << "data.DB" << qint64(0x06) << QByteArray::fromHex("ffffff7f")
                                             << int(K::Header) << "record count" << none << none << 0 << none;
    QTest::newRow("memo pointer past the MB") << "data.DB" << recordAt(1, 0) + 32 << QByteArray::fromHex("00ffff00")
                                              << int(K::Blob) << "past the end" << none << none << 0 << QList<int>{0};
    QTest::newRow("garbage Logical") << "data.DB" << recordAt(1, 1) + 26 << QByteArray::fromHex("42") << int(K::Value)
                                     << "FLAG" << QList<int>{1} << QList<int>{1} << 0 << none;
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

    QTemporaryDir dir;
    copyFolder(pathOf(m_fixture), pathOf(dir));
    const std::filesystem::path target = pathOf(dir) / file.toStdString();
    if (offset < 0)
        std::filesystem::resize_file(target, std::uintmax_t(bytes.size()));
    else if (bytes.isEmpty())
        patch(target, 0, QByteArray(int(std::filesystem::file_size(target)), '\0'));
    else
        patch(target, offset, bytes);
    const QByteArray damaged = fileBytes(pathOf(dir) / "data.DB");

    Database db(pathOf(dir));
    ProgressLog verifyLog;
    std::vector<TableProblem> found;
    QVERIFY_THROWS_NO_EXCEPTION(found = verifyTable(db, "data", verifyLog.fn()));
    QVERIFY2(mentions(found, TableProblem::Kind(kind), fragment), qPrintable(describe(found)));
    for (const TableProblem &p : found)
        QVERIFY2(QString::fromStdString(p.message).contains("data", Qt::CaseInsensitive), p.message.c_str());
    verifyLog.expectComplete({RepairPhase::Header, RepairPhase::Indexes, RepairPhase::Data});
    QCOMPARE(fileBytes(pathOf(dir) / "data.DB"), damaged);

}

QTEST_GUILESS_MAIN(TestParadoxRepair)
#include "tst_paradoxrepair.moc"
