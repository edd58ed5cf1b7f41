#pragma once

#include "store/datamodule/viewbuttons.h"

#include <QObject>
#include <QString>

namespace sw {
class Prompts;
}

namespace sw::pdx {
class Database;
}

namespace sw::store {

class Dataset;
class DataSource;
class Field;
class Query;
class Table;

// What the data module needs of the main window.
class MainDataHost
{
public:
    virtual ~MainDataHost() = default;

    // Whether the active MDI child is the Orders View, or the Customers View; the view
    // buttons are switched only while their view is the active one.
    virtual bool ordersViewActive() const = 0;
    virtual bool customersViewActive() const = 0;

    // Ends the program at once, without a message: the folder holds tables of the old
    // structure, or the datasets could not be bound to it. The program's implementation
    // must not return (the event loop is not running yet when the data module opens the
    // folder at start, so quitting the loop would not end anything). When it does return
    // (tests), OpenDatabase returns false with every dataset closed.
    virtual void endProgram() = 0;

    // The application-start cursor, on for the whole of OpenDatabase and off again on
    // every path out of it, including exceptions.
    virtual void setStartCursor(bool on) {}
};

// The one data module: owns the shared datasets of the data folder and guards what may
// be stored in them. Every dataset and data source is a child QObject whose object name
// is its member's name, so windows may also find them with findChild.
//
// Record rules run as before-post handlers of the datasets below; a rejection shows its
// message through Prompts::notice and throws SilentAbort, so post() returns false and
// the record stays in Edit or Insert with every typed value. The view buttons are
// switched on the data change of ORDERSSOURCE and MainCustomersViewSource.
//
// GUI thread only.
class TMainDataMod : public QObject
{
    Q_OBJECT
public:
    TMainDataMod(sw::Prompts &prompts, MainDataHost &host, QObject *parent = nullptr);
    // Runs CloseDatabase.
    ~TMainDataMod() override;

    // Creates the tables missing from the folder (after a notice when customers.db is
    // missing), checks orders.db for the old structure (three messages and
    // MainDataHost::endProgram), binds every dataset to the folder and opens the nine
    // always-open datasets. True when they are open. An open failure is shown as a plain
    // message, leaves all nine closed and returns false. A table that cannot be created
    // raises DatasetError (tables created before it stay); the caller shows it. A folder
    // that cannot be written opens for reading, as long as no table is missing.
    bool OpenDatabase(const QString &folder);
    // Closes ORDERs, ORDER_STATS, merchant, DocsTable, Shipping_LOG, InvoiceNotes,
    // CustomerNotes, CUSTOMERS and currency_conversion, in this order, then every other
    // dataset of the module a window left open, and lets go of the folder's SQL
    // connection, so the folder is free afterwards. Never throws.
    void CloseDatabase();

    // Buttons of the Orders View ("Credit Card Pop-Up", "Activities", "Notes",
    // "Profile") and of the Customers View ("Profile", "Build List").
    ViewButtons &ordersViewButtons() { return *m_ordersViewButtons; }
    ViewButtons &customersViewButtons() { return *m_customersViewButtons; }

    // The button rules; connected to the data sources' dataChange, and callable by a view
    // that has just become active or registered its buttons.
    void ORDERSSOURCEDataChange(sw::store::Field *field = nullptr);
    void MainCustomersViewSourceDataChange(sw::store::Field *field = nullptr);

    Table *const ORDERs;
    DataSource *const ORDERSSOURCE;
    Table *const CUSTOMERS;
    DataSource *const CUSTOMERSSOURCE;
    Table *const CustomerNotes;
    DataSource *const CustomerNotesSource;
    Table *const Shipping_LOG;
    DataSource *const Shipping_LOGSource;
    Table *const InvoiceNotes;
    DataSource *const InvoiceNotesSource;
    Table *const ORDER_STATS;
    DataSource *const OSTAT_SOURCE;
    Table *const merchant;
    DataSource *const MerchantSource;
    Table *const DocsTable;
    DataSource *const DocsSource;
    Table *const currency_conversion;
    DataSource *const currency_conversion_source;
    Table *const ShipIt;
    DataSource *const ShipItSource;
    Table *const ShipItExt;
    DataSource *const ShipItExtSource;
    Table *const Taxes;
    DataSource *const TaxesSource;
    Table *const SmartTaxes;
    DataSource *const SmartTaxesSource;
    Table *const Coupons;
    DataSource *const CouponsSource;
    Table *const GiftTable;
    DataSource *const GiftTableSource;
    Table *const OUTBOX;
    DataSource *const OUTBOXSource;
    Table *const SENDBOX;
    DataSource *const DataSource1;
    Query *const MainCustomersView;
    DataSource *const MainCustomersViewSource;
    Query *const MarkAllQ;

private:
    void ShipItBeforePost(Dataset &dataset);
    void TaxesBeforePost(Dataset &dataset);
    void SmartTaxesBeforePost(Dataset &dataset);
    void CouponsBeforePost(Dataset &dataset);
    void ShipItExtBeforePost(Dataset &dataset);
    void OUTBOXBeforePost(Dataset &dataset);
    void DocsTableBeforePost(Dataset &dataset);
    void DateUndatedRecord(Dataset &dataset);

    [[noreturn]] void reject(const QString &message);
    void reportDamage(pdx::Database &engine);
    void createMissingTables(const QString &folder);
    bool hasOldStructure(const QString &folder);
    bool bindTo(const QString &folder);

    sw::Prompts &m_prompts;
    MainDataHost &m_host;
    ViewButtons *m_ordersViewButtons;
    ViewButtons *m_customersViewButtons;
};

} // namespace sw::store
