#pragma once

#include "common/recordingprompts.h"
#include "store/datamodule/maindata.h"
#include "store/dataset/session.h"
#include "store/paradox/database.h"
#include "store/paradox/table.h"
#include "store/schema/tabledefs.h"
#include "tests/support/enginevalue.h"
#include "tests/support/fakemaindatahost.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QVariantMap>

#include <memory>

namespace sw::test {

// The stamp every fixture order carries as its last mark, so a test sees whether a
// command kept it or set it to now.
inline QDateTime oldMark()
{
    return QDateTime(QDate(2024, 1, 2), QTime(9, 30));
}

// A program folder with its data folder (and html folder of invoice pages) holding the
// eighteen standard tables, copied from a set the process created once: creating a
// table is durable, and so too slow to repeat for every case. The shared DataFolder is
// a data folder alone; the desk program needs the program folder around it.
class OrdersFolder
{
public:
    OrdersFolder()
    {
        QDir(m_root.path()).mkpath(QStringLiteral("data/html"));
        QDir from(templateFolder());
        for (const QString &name : from.entryList(QDir::Files)) {
            if (name.startsWith(QLatin1String("swtables.")))
                continue;
            QFile::copy(from.filePath(name), QDir(dataFolder()).filePath(name));
        }
    }

    QString programFolder() const { return m_root.path(); }
    QString dataFolder() const { return m_root.filePath(QStringLiteral("data")); }
    QString pagePath(int inv) const
    {
        return QDir(dataFolder()).filePath(QStringLiteral("html/%1inv.html").arg(inv));
    }

    // One record written straight through the engine (shared with any open dataset).
    void add(const char *table, const QVariantMap &values)
    {
        auto db = store::databaseFor(dataFolder());
        auto t = db->open(table);
        pdx::Row row(t->fields().size());
        for (auto it = values.begin(); it != values.end(); ++it)
            row[std::size_t(t->requireField(it.key().toStdString()))] = engineValue(it.value());
        t->insert(row);
    }

    // An order with the fields a test names on top of plain defaults.
    void addOrder(int inv, const QString &state, const QString &method = QStringLiteral("COD"),
                  QVariantMap extra = {})
    {
        QVariantMap values{{"INV", inv},
                           {"CUSTID", 100 + inv % 3},
                           {"NAME", QStringLiteral("Buyer %1").arg(inv)},
                           {"EMAIL", QStringLiteral("buyer%1@example.com").arg(inv)},
                           {"COMPANY", QStringLiteral("Firm %1").arg(inv)},
                           {"IDATE", QDateTime(QDate(2024, 1, 1), QTime(8, 0)).addDays(inv % 300)},
                           {"TOTAL", 10.0 * inv},
                           {"METHOD", method},
                           {"ORDERSTATE", state},
                           {"LASTMARKED", oldMark()}};
        for (auto it = extra.begin(); it != extra.end(); ++it)
            values.insert(it.key(), it.value());
        add("orders.DB", values);
    }

    void writePage(int inv, const QByteArray &html)
    {
        QFile f(pagePath(inv));
        f.open(QIODevice::WriteOnly);
        f.write(html);
    }

private:
    static QString templateFolder()
    {
        static QTemporaryDir dir;
        static const bool made = [] {
            auto db = store::databaseFor(dir.path());
            for (const StandardTable &t : standardTables())
                db->create(t.fileName, t.definition);
            return true;
        }();
        Q_UNUSED(made);
        return dir.path();
    }

    QTemporaryDir m_root;
};

// The data module's host with the Orders View active, so the view-button rule runs.
struct FakeDataHost : FakeMainDataHost
{
    FakeDataHost() { ordersActive = true; }
};

} // namespace sw::test
