#pragma once

#include <QDate>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QTime>
#include <QVariant>

#include "store/paradox/value.h"

#include <memory>
#include <vector>

namespace sw::pdx {
class Database;
}

namespace sw::test {

// A temporary data folder for one test, removed with the fixture. Tables and records
// are written straight through the engine, so a fixture never depends on the dataset
// layer or the data module under test.
//
// The engine allows one Database per folder per process; the fixture reaches it
// through the same registry as the datasets (sw::store::databaseFor) and holds it only
// while it writes, so the folder is free again when a call returns (unless a dataset or
// a caller holding database() keeps it open).
class DataFolder
{
public:
    using Values = QList<QPair<QString, QVariant>>;

    DataFolder();
    ~DataFolder();
    DataFolder(const DataFolder &) = delete;
    DataFolder &operator=(const DataFolder &) = delete;

    bool isValid() const { return m_dir.isValid(); }
    QString path() const { return m_dir.path(); }
    QString filePath(const QString &fileName) const { return m_dir.filePath(fileName); }

    // Adds the empty standard tables named (by file name or stem, in any case; all
    // eighteen when none is named) that the folder lacks. While no Database of the
    // folder is open the files are copied from ones the process made once: creating a
    // table is durable, and so too slow to repeat for every case. Otherwise the open
    // Database creates them. Fails the running test for a name that is not a standard
    // table.
    void createTables(const QStringList &tables = {});
    // Every standard table but the ones named.
    void createTablesExcept(const QStringList &tables);

    // Copies every file of another folder (a template a suite filled once) into this
    // one. No Database of either folder may be open.
    void copyFrom(const QString &folder);

    // The folder's Database, shared with the datasets of the folder; it stays open while
    // the pointer lives.
    std::shared_ptr<pdx::Database> database() const;

    // Inserts one record, creating the standard table first when the folder lacks it.
    // Values are taken by field name (see engineValue).
    void add(const QString &table, const Values &values);
    // Inserts records in one engine transaction, creating the table first when missing.
    void addRows(const QString &table, const std::vector<pdx::Row> &rows);

    // Orders 1..count in one transaction: CUSTID 100 + INV % 3, NAME "Buyer INV",
    // ORDERSTATE cycling through states, IDATE firstDay plus INV days at time, and TOTAL
    // INV * totalStep (left blank when totalStep is 0).
    struct OrderSeries {
        int count = 0;
        QStringList states = {"New", "Shipped", "Pending"};
        double totalStep = 0;
        QDate firstDay = QDate(2024, 1, 1);
        QTime time = QTime(10, 0);
    };
    void addOrders(const OrderSeries &series);

private:
    QTemporaryDir m_dir;
};

}  // namespace sw::test
