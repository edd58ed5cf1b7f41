/*
 * Gives a mail test its own temporary data folder with the database open on it, and helpers that
 * fill the tables the mail code reads. Templates, letters and orders are posted through the data
 * module's own table objects, so the code under test shares those tables and their current row.
 * Customers and row counts use a separate table or query on the same folder, closed again before
 * the helper returns. Each add helper appends, sets fields and posts, in that order; a post that
 * fails ends the whole test program through qFatal.
 */
#pragma once

#include "common/recordingprompts.h"
#include "config/settings.h"
#include "store/datamodule/maindata.h"
#include "store/dataset/dataset.h"
#include "tests/support/fakemaindatahost.h"

#include <QDateTime>
#include <QTemporaryDir>

#include <memory>

namespace mailtest {

using DataHost = sw::test::FakeMainDataHost;

// A data folder with every table created and the data module open on it, as the
// program has it after start.
struct MailDesk
{
    QTemporaryDir dir;
    sw::RecordingPrompts prompts;
    sw::Settings settings;
    DataHost host;
    // Declared last and also reset in the destructor, so the data module goes before the host and
    // prompts it was given and before the folder is deleted.
    std::unique_ptr<sw::store::TMainDataMod> data;

    MailDesk()
    {
        data = std::make_unique<sw::store::TMainDataMod>(prompts, host);
        data->OpenDatabase(dir.path());
        // Drops whatever opening the database recorded, so a test can compare a complete list of
        // prompts with what its own steps caused.
        prompts.clear();
    }
    ~MailDesk() { data.reset(); }
    QString folder() const { return dir.path(); }

    void addTemplate(const QString &subject, const QString &body, const QString &from)
    {
        sw::store::Table &docs = *data->DocsTable;
        docs.append();
        docs.fieldByName(QStringLiteral("DOCNAME"))->setString(subject);
        docs.fieldByName(QStringLiteral("DOCBODY"))->setString(body);
        docs.fieldByName(QStringLiteral("FROM"))->setString(from);
        if (!docs.post())
            qFatal("template not stored");
    }

    // A letter posted straight into outbox.db; its date is minutes after a fixed time.
    void addLetter(const QString &type, const QString &to, const QString &subject, int minute = 0)
    {
        // The outbox is opened on first use, unlike the docs and orders tables, which are appended
        // to without a check.
        sw::store::Table &outbox = *data->OUTBOX;
        if (!outbox.isActive())
            outbox.open();
        outbox.append();
        // minute 2 gives 09:02 on 1 March 2026, so letters added with rising minutes have
        // distinct, rising dates.
        outbox.fieldByName(QStringLiteral("IDATE"))
            ->setDateTime(QDateTime(QDate(2026, 3, 1), QTime(9, 0)).addSecs(60 * minute));
        outbox.fieldByName(QStringLiteral("TYPE"))->setString(type);
        outbox.fieldByName(QStringLiteral("TO"))->setString(to);
        outbox.fieldByName(QStringLiteral("FROM"))->setString(QStringLiteral("\"Shop\" <info@shop.test>"));
        outbox.fieldByName(QStringLiteral("SUBJECT"))->setString(subject);
        outbox.fieldByName(QStringLiteral("BODY"))->setString(QStringLiteral("Body of ") + subject);
        if (!outbox.post())
            qFatal("letter not stored");
    }

    // Only the five arguments differ between orders; address, date, method and coupon are fixed,
    // so a test can expect their exact values.
    void addOrder(int inv, int custId, const QString &name, const QString &email, double total)
    {
        sw::store::Table &orders = *data->ORDERs;
        orders.append();
        orders.fieldByName(QStringLiteral("INV"))->setInteger(inv);
        orders.fieldByName(QStringLiteral("CUSTID"))->setInteger(custId);
        orders.fieldByName(QStringLiteral("NAME"))->setString(name);
        orders.fieldByName(QStringLiteral("EMAIL"))->setString(email);
        orders.fieldByName(QStringLiteral("STREET"))->setString(QStringLiteral("1 Main St"));
        orders.fieldByName(QStringLiteral("CITY"))->setString(QStringLiteral("Springfield"));
        orders.fieldByName(QStringLiteral("STATE"))->setString(QStringLiteral("IL"));
        orders.fieldByName(QStringLiteral("ZIP"))->setString(QStringLiteral("62701"));
        orders.fieldByName(QStringLiteral("COUNTRY"))->setString(QStringLiteral("USA"));
        orders.fieldByName(QStringLiteral("IDATE"))->setDateTime(QDateTime(QDate(2026, 2, 3), QTime(14, 5)));
        orders.fieldByName(QStringLiteral("TOTAL"))->setMoney(total);
        orders.fieldByName(QStringLiteral("METHOD"))->setString(QStringLiteral("Credit Card"));
        orders.fieldByName(QStringLiteral("COUPON"))->setString(QStringLiteral("SAVE10"));
        if (!orders.post())
            qFatal("order not stored");
    }

    void addCustomer(int custId, const QString &name, const QString &email)
    {
        sw::store::Table customers;
        customers.setDatabaseName(folder());
        customers.setTableName(QStringLiteral("customers.DB"));
        customers.open();
        customers.append();
        customers.fieldByName(QStringLiteral("CUSTID"))->setInteger(custId);
        customers.fieldByName(QStringLiteral("NAME"))->setString(name);
        customers.fieldByName(QStringLiteral("EMAIL"))->setString(email);
        customers.fieldByName(QStringLiteral("CITY"))->setString(QStringLiteral("Shelbyville"));
        if (!customers.post())
            qFatal("customer not stored");
        customers.close();
    }

    // Returns the first column of the first row, so it suits SELECT COUNT(*), which yields one row
    // even for an empty table.
    int countRows(const QString &sql)
    {
        sw::store::Query q;
        q.setDatabaseName(folder());
        q.setSql(sql);
        q.open();
        const int n = q.fields().first()->asInteger();
        q.close();
        return n;
    }
};

} // namespace mailtest
