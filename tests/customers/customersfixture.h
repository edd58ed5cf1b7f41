#pragma once

#include "common/recordingprompts.h"
#include "store/datamodule/maindata.h"
#include "store/dataset/dataset.h"
#include "tests/support/datafolder.h"
#include "tests/support/fakemaindatahost.h"

#include <QDateTime>
#include <QLocale>
#include <QVariant>

#include <memory>

namespace customerstest {

// One customer of a fixture: the fields a test cares about; the others stay empty.
struct Customer
{
    int id;
    QString name;
    QString city = {};
    QString email = {};
    bool subscribed = false;
    QString company = {};
    QString street = {};
};

// A data folder with the standard tables and the data module open on it, as the desk
// program has it, with the Customers View active so the view-button rule runs.
struct CustomersDesk
{
    sw::test::DataFolder folder;
    sw::RecordingPrompts prompts;
    sw::test::FakeMainDataHost host;
    std::unique_ptr<sw::store::TMainDataMod> data;

    CustomersDesk()
    {
        folder.createTables();
        host.customersActive = true;
    }
    ~CustomersDesk() { data.reset(); }

    // Opens the data module once the fixture rows are written.
    void open()
    {
        data = std::make_unique<sw::store::TMainDataMod>(prompts, host);
        data->OpenDatabase(folder.path());
        prompts.clear();
    }
    QString path() const { return folder.path(); }

    void addCustomer(const Customer &c)
    {
        sw::test::DataFolder::Values v{{"CUSTID", c.id}, {"NAME", c.name}, {"SUBSCRIBE", c.subscribed},
                                       {"PASS", QStringLiteral("secret%1").arg(c.id)}};
        if (!c.city.isEmpty())
            v.append({"CITY", c.city});
        if (!c.email.isEmpty())
            v.append({"EMAIL", c.email});
        if (!c.company.isEmpty())
            v.append({"COMPANY", c.company});
        if (!c.street.isEmpty())
            v.append({"STREET", c.street});
        folder.add(QStringLiteral("customers.db"), v);
    }

    void addOrder(int inv, int custId, double total, const QString &state = QStringLiteral("New"))
    {
        folder.add(QStringLiteral("orders.DB"), {{"INV", inv},
                                                 {"CUSTID", custId},
                                                 {"NAME", QStringLiteral("Buyer %1").arg(custId)},
                                                 {"IDATE", QDateTime(QDate(2026, 1, 5), QTime(10, 0)).addDays(inv % 50)},
                                                 {"TOTAL", total},
                                                 {"METHOD", QStringLiteral("COD")},
                                                 {"ORDERSTATE", state}});
    }

    void addTemplate(const QString &subject, const QString &body, const QString &from)
    {
        folder.add(QStringLiteral("form_letters.DB"), {{"DOCNAME", subject}, {"DOCBODY", body}, {"FROM", from}});
    }

    // The OutBox rows in table order: (TYPE, TO, BODY).
    QList<QStringList> outbox()
    {
        sw::store::Table table;
        table.setDatabaseName(path());
        table.setTableName(QStringLiteral("outbox.DB"));
        table.open();
        QList<QStringList> rows;
        for (bool more = table.first(); more && !table.eof(); more = table.next())
            rows.append({table.fieldByName("TYPE")->asString(), table.fieldByName("TO")->asString(),
                         table.fieldByName("BODY")->asString()});
        return rows;
    }
};

// The CUSTID of every row of a dataset, in order.
inline QList<int> ids(sw::store::Dataset &ds)
{
    QList<int> out;
    for (bool more = ds.first(); more && !ds.eof(); more = ds.next())
        out.append(int(ds.fieldByName(QStringLiteral("CUSTID"))->asInteger()));
    return out;
}

} // namespace customerstest
