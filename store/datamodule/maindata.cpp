#include "store/datamodule/maindata.h"

#include "store/dataset/dataset.h"
#include "store/dataset/session.h"
#include "store/schema/tabledefs.h"
#include "store/schema/vocabulary.h"

#include "store/paradox/database.h"
#include "store/paradox/table.h"

#include "common/prompts.h"

#include <QDate>
#include <QDir>

#include <memory>

namespace sw::store {

namespace {

// Qt message boxes break lines at "\n"; a blank line between two paragraphs of a
// message is therefore written as two of them.
const QString kParagraph = QStringLiteral("\n\n");

const QString kMustCreateDatabases = QStringLiteral(
    "Shopwarden must create databases to function, these databases will be created in the background. This process "
    "may take several minutes.");

QString upgradeRequiredMessage()
{
    return QStringLiteral("UPGRADE REQUIRED:") + kParagraph
        + QStringLiteral("With your Shopwarden installation you have a program called \"Shopwarden Database Repair "
                         "Utility.\" This program is used to pack, repair and upgrade databases. Please run this "
                         "utility before starting Shopwarden.");
}

// What was found wrong when the tables were opened: the folder's log of changes was
// damaged, or a table can only be read. Both send the merchant to the repair utility.
QString unreplayedMessage(std::uint32_t commits, const QString &keptLog)
{
    return QStringLiteral("The log of recent changes in the data folder was damaged. %1 saved change(s) recorded after "
                          "the damage could not be applied to the tables; the tables hold everything saved before it.")
               .arg(commits)
        + kParagraph
        + QStringLiteral("The damaged log was kept as %1. Close Shopwarden and run the Shopwarden Database Repair "
                         "Utility (dbrepair) to check the tables, and check the orders and letters of the last "
                         "session.")
              .arg(QDir::toNativeSeparators(keptLog));
}

QString readOnlyTableMessage(const QString &table, const QStringList &warnings)
{
    return QStringLiteral("The table %1 is damaged and can only be read: %2.").arg(table, warnings.join(QStringLiteral("; ")))
        + kParagraph
        + QStringLiteral("Changes to it are refused until it is repaired. Close Shopwarden and run the Shopwarden "
                         "Database Repair Utility (dbrepair).");
}

// The folder followed by a wildcard for all its files, in the platform's notation.
QString allFilesIn(const QString &folder)
{
    return QDir::toNativeSeparators(QDir::cleanPath(folder) + QStringLiteral("/*.*"));
}

QString rateMessage()
{
    return QStringLiteral("Percentages should be in 0.00 format.") + kParagraph
        + QStringLiteral("Example: 0.25 would be 25 percent, while 0.025 would be 2.5 percent.") + kParagraph
        + QStringLiteral("Anything over 1 is over 100 percent!");
}

QString shippingPercentageWarning()
{
    return QStringLiteral("The shipping percentage you just entered exceeds 100%.") + kParagraph
        + QStringLiteral("Example: 0.25 would be 25 percent, while 0.025 would be 2.5 percent.") + kParagraph
        + QStringLiteral("What you have entered is acceptable but may not be a what your intended to enter.");
}

Table *makeTable(QObject *parent, const char *name, const char *fileName)
{
    auto *table = new Table(parent);
    table->setObjectName(QLatin1String(name));
    table->setTableName(QLatin1String(fileName));
    return table;
}

Query *makeQuery(QObject *parent, const char *name, const QString &sql)
{
    auto *query = new Query(parent);
    query->setObjectName(QLatin1String(name));
    query->setSql(sql);
    return query;
}

DataSource *makeSource(QObject *parent, const char *name, Dataset *dataset)
{
    auto *source = new DataSource(parent);
    source->setObjectName(QLatin1String(name));
    source->setDataset(dataset);
    return source;
}

void linkDetail(Table *detail, DataSource *master, const char *masterFields, const char *detailFields)
{
    detail->setMasterSource(master);
    detail->setMasterFields(QLatin1String(masterFields));
    detail->setDetailFields(QLatin1String(detailFields));
}

bool isEmpty(const Dataset &dataset, const char *field)
{
    return dataset.fieldByName(QLatin1String(field))->asString().isEmpty();
}

void upperCase(Dataset &dataset, const char *field)
{
    Field *f = dataset.fieldByName(QLatin1String(field));
    const QString text = f->asString();
    const QString upper = text.toUpper();
    if (upper != text)
        f->setString(upper);
}

// Whether the folder holds a file of this name; names compare without regard to case,
// as the engine compares them. A missing folder holds nothing.
bool hasFile(const QString &folder, const QString &fileName)
{
    const QStringList entries = QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System);
    for (const QString &entry : entries) {
        if (entry.compare(fileName, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

class StartCursor
{
public:
    explicit StartCursor(MainDataHost &host) : m_host(host) { m_host.setStartCursor(true); }
    ~StartCursor() { m_host.setStartCursor(false); }
    StartCursor(const StartCursor &) = delete;
    StartCursor &operator=(const StartCursor &) = delete;

private:
    MainDataHost &m_host;
};

} // namespace

TMainDataMod::TMainDataMod(sw::Prompts &prompts, MainDataHost &host, QObject *parent)
    : QObject(parent),
      ORDERs(makeTable(this, "ORDERs", "orders.DB")),
      ORDERSSOURCE(makeSource(this, "ORDERSSOURCE", ORDERs)),
      CUSTOMERS(makeTable(this, "CUSTOMERS", "customers.db")),
      CUSTOMERSSOURCE(makeSource(this, "CUSTOMERSSOURCE", CUSTOMERS)),
      CustomerNotes(makeTable(this, "CustomerNotes", "customersnotes.db")),
      CustomerNotesSource(makeSource(this, "CustomerNotesSource", CustomerNotes)),
      Shipping_LOG(makeTable(this, "Shipping_LOG", "shipped_info.db")),
      Shipping_LOGSource(makeSource(this, "Shipping_LOGSource", Shipping_LOG)),
      InvoiceNotes(makeTable(this, "InvoiceNotes", "invoice_notes.db")),
      InvoiceNotesSource(makeSource(this, "InvoiceNotesSource", InvoiceNotes)),
      ORDER_STATS(makeTable(this, "ORDER_STATS", "invoice_result.db")),
      OSTAT_SOURCE(makeSource(this, "OSTAT_SOURCE", ORDER_STATS)),
      merchant(makeTable(this, "merchant", "merchantaccounts.db")),
      MerchantSource(makeSource(this, "MerchantSource", merchant)),
      DocsTable(makeTable(this, "DocsTable", "form_letters.DB")),
      DocsSource(makeSource(this, "DocsSource", DocsTable)),
      currency_conversion(makeTable(this, "currency_conversion", "currency_conversion.db")),
      currency_conversion_source(makeSource(this, "currency_conversion_source", currency_conversion)),
      ShipIt(makeTable(this, "ShipIt", "shipit.db")),
      ShipItSource(makeSource(this, "ShipItSource", ShipIt)),
      ShipItExt(makeTable(this, "ShipItExt", "shipitext.db")),
      ShipItExtSource(makeSource(this, "ShipItExtSource", ShipItExt)),
      Taxes(makeTable(this, "Taxes", "taxes.db")),
      TaxesSource(makeSource(this, "TaxesSource", Taxes)),
      SmartTaxes(makeTable(this, "SmartTaxes", "smarttaxes.db")),
      SmartTaxesSource(makeSource(this, "SmartTaxesSource", SmartTaxes)),
      Coupons(makeTable(this, "Coupons", "coupons.db")),
      CouponsSource(makeSource(this, "CouponsSource", Coupons)),
      GiftTable(makeTable(this, "GiftTable", "gift.db")),
      GiftTableSource(makeSource(this, "GiftTableSource", GiftTable)),
      OUTBOX(makeTable(this, "OUTBOX", "outbox.db")),
      OUTBOXSource(makeSource(this, "OUTBOXSource", OUTBOX)),
      SENDBOX(makeTable(this, "SENDBOX", "sentitems.DB")),
      DataSource1(makeSource(this, "DataSource1", SENDBOX)),
      MainCustomersView(makeQuery(this, "MainCustomersView", QStringLiteral("Select * from customers.db"))),
      MainCustomersViewSource(makeSource(this, "MainCustomersViewSource", MainCustomersView)),
      MarkAllQ(makeQuery(this, "MarkAllQ", QString())),
      m_prompts(prompts),
      m_host(host),
      m_ordersViewButtons(new ViewButtons(this)),
      m_customersViewButtons(new ViewButtons(this))
{
    // Newest invoice first; the Orders View's state filters ignore letter case.
    ORDERs->setIndexName(QStringLiteral("INVDATE"));
    ORDERs->setFilterIgnoreCase(true);

    linkDetail(CUSTOMERS, ORDERSSOURCE, "CUSTID", "CUSTID");
    linkDetail(CustomerNotes, CUSTOMERSSOURCE, "CUSTID", "CUSTID");
    linkDetail(Shipping_LOG, ORDERSSOURCE, "INV", "INV");
    linkDetail(InvoiceNotes, ORDERSSOURCE, "INV", "INVOICE");
    InvoiceNotes->setIndexFieldNames(QStringLiteral("INVOICE;ID;IDATE"));
    linkDetail(ORDER_STATS, ORDERSSOURCE, "INV", "INVOICE");

    ShipIt->addBeforePost([this](Dataset &ds) { ShipItBeforePost(ds); });
    Taxes->addBeforePost([this](Dataset &ds) { TaxesBeforePost(ds); });
    SmartTaxes->addBeforePost([this](Dataset &ds) { SmartTaxesBeforePost(ds); });
    Coupons->addBeforePost([this](Dataset &ds) { CouponsBeforePost(ds); });
    ShipItExt->addBeforePost([this](Dataset &ds) { ShipItExtBeforePost(ds); });
    OUTBOX->addBeforePost([this](Dataset &ds) { OUTBOXBeforePost(ds); });
    DocsTable->addBeforePost([this](Dataset &ds) { DocsTableBeforePost(ds); });
    InvoiceNotes->addBeforePost([this](Dataset &ds) { DateUndatedRecord(ds); });
    Shipping_LOG->addBeforePost([this](Dataset &ds) { DateUndatedRecord(ds); });

    connect(ORDERSSOURCE, &DataSource::dataChange, this, &TMainDataMod::ORDERSSOURCEDataChange);
    connect(MainCustomersViewSource, &DataSource::dataChange, this, &TMainDataMod::MainCustomersViewSourceDataChange);
}

TMainDataMod::~TMainDataMod()
{
    // The datasets die with this object; closing them emits data changes that must not
    // reach the button rules of a half-destroyed module.
    disconnect(ORDERSSOURCE, nullptr, this, nullptr);
    disconnect(MainCustomersViewSource, nullptr, this, nullptr);
    CloseDatabase();
}

bool TMainDataMod::OpenDatabase(const QString &folder)
{
    const StartCursor cursor(m_host);

    // Held for the whole opening, so every step below works on the engine that opened
    // the folder first and replayed its log, and can say what that found.
    std::shared_ptr<pdx::Database> engine;
    try {
        engine = databaseFor(folder);
    } catch (const std::exception &) {
        // Reported by the steps below, through their own failure paths.
    }

    if (!hasFile(folder, QStringLiteral("customers.db")))
        m_prompts.notice(kMustCreateDatabases);

    createMissingTables(folder);

    if (hasOldStructure(folder)) {
        m_prompts.notice(upgradeRequiredMessage());
        m_prompts.notice(QStringLiteral("It is STRONGLY recommended that you back up all files in:") + kParagraph
                         + allFilesIn(folder));
        m_prompts.notice(QStringLiteral("Shopwarden will shut down now.") + kParagraph + allFilesIn(folder));
        m_host.endProgram();
        return false;
    }

    if (!bindTo(folder)) {
        m_host.endProgram();
        return false;
    }

    try {
        for (Dataset *ds : {static_cast<Dataset *>(CUSTOMERS), static_cast<Dataset *>(CustomerNotes),
                            static_cast<Dataset *>(ORDERs), static_cast<Dataset *>(ORDER_STATS),
                            static_cast<Dataset *>(merchant), static_cast<Dataset *>(DocsTable),
                            static_cast<Dataset *>(Shipping_LOG), static_cast<Dataset *>(InvoiceNotes),
                            static_cast<Dataset *>(currency_conversion)})
            ds->open();
    } catch (const std::exception &e) {
        m_prompts.notice(QString::fromStdString(e.what()));
        CloseDatabase();
        return false;
    }
    if (engine)
        reportDamage(*engine);
    return true;
}

// Tells the merchant, once the tables are open, about commits a damaged log cost and
// about each table that opened for reading only because part of it is damaged.
void TMainDataMod::reportDamage(pdx::Database &engine)
{
    const pdx::Pager::RecoveryReport &recovery = engine.pager().recovery();
    if (recovery.unreplayedCommits > 0)
        m_prompts.warning(unreplayedMessage(recovery.unreplayedCommits,
                                            QString::fromStdString(recovery.keptLog.string())));
    for (const StandardTable &t : standardTables()) {
        try {
            if (!engine.exists(t.fileName))
                continue;
            const auto table = engine.open(t.fileName);
            if (table->warnings().empty())
                continue;
            QStringList warnings;
            for (const std::string &w : table->warnings())
                warnings << QString::fromStdString(w);
            m_prompts.warning(readOnlyTableMessage(QString::fromStdString(table->name()), warnings));
        } catch (const std::exception &) {
            // A table that cannot be opened at all is reported when a window opens it.
        }
    }
}

void TMainDataMod::CloseDatabase()
{
    const auto closeQuietly = [](Dataset *ds) {
        try {
            ds->close();
        } catch (...) {
            // Closing releases cursors and cannot lose stored data; one that fails must
            // not keep the others open.
        }
    };
    for (Dataset *ds : {static_cast<Dataset *>(ORDERs), static_cast<Dataset *>(ORDER_STATS),
                        static_cast<Dataset *>(merchant), static_cast<Dataset *>(DocsTable),
                        static_cast<Dataset *>(Shipping_LOG), static_cast<Dataset *>(InvoiceNotes),
                        static_cast<Dataset *>(CustomerNotes), static_cast<Dataset *>(CUSTOMERS),
                        static_cast<Dataset *>(currency_conversion)})
        closeQuietly(ds);
    // Then whatever a window opened on demand (the OutBox a letter went into, the
    // Customers View's list): an open dataset keeps the folder's engine, so the folder
    // would stay in use after the database is closed.
    for (Dataset *ds : findChildren<Dataset *>(Qt::FindDirectChildrenOnly))
        if (ds->isActive())
            closeQuietly(ds);
    // A query that ran keeps the folder's SQL connection beyond its own close.
    const QString folder = ORDERs->databaseName();
    if (!folder.isEmpty()) {
        try {
            releaseDatabase(folder);
        } catch (...) {
            // Whatever still holds the folder reports it when the folder is next opened.
        }
    }
}

// Creates each missing table of the folder in the standard order with its standard
// structure. Existing tables are never opened for writing. The first failure raises
// DatasetError naming the table; the tables created before it stay.
void TMainDataMod::createMissingTables(const QString &folder)
{
    std::shared_ptr<pdx::Database> db;
    for (const StandardTable &t : standardTables()) {
        const QString fileName = QString::fromStdString(t.fileName);
        if (hasFile(folder, fileName))
            continue;
        try {
            if (!db)
                db = databaseFor(folder);
            db->create(t.fileName, t.definition);
        } catch (const std::exception &e) {
            throw DatasetError(QStringLiteral("The table %1 cannot be created in %2: %3")
                                   .arg(fileName, QDir::toNativeSeparators(folder), QString::fromStdString(e.what()))
                                   .toStdString());
        }
    }
}

// The old structure names the order date field "DATE" (exactly, in upper case) instead
// of "IDATE". An orders.db that cannot be read at all is left to the opening of ORDERs,
// which reports the engine's error through the ordinary failure path.
bool TMainDataMod::hasOldStructure(const QString &folder)
{
    Table probe;
    probe.setDatabaseName(folder);
    probe.setTableName(QStringLiteral("orders.db"));
    try {
        probe.open();
    } catch (const DatasetError &) {
        return false;
    }
    bool old = false;
    for (const Field *f : probe.fields()) {
        if (f->name() == QLatin1String("DATE"))
            old = true;
    }
    probe.close();
    return old;
}

bool TMainDataMod::bindTo(const QString &folder)
{
    try {
        for (Dataset *ds : findChildren<Dataset *>(Qt::FindDirectChildrenOnly))
            ds->setDatabaseName(folder);
    } catch (...) {
        return false;
    }
    return true;
}

void TMainDataMod::reject(const QString &message)
{
    m_prompts.notice(message);
    throw SilentAbort{};
}

void TMainDataMod::ShipItBeforePost(Dataset &ds)
{
    if (isEmpty(ds, "WEIGHT") || isEmpty(ds, "FEE"))
        reject(QStringLiteral("Both the weight and the fee must be defined."));
}

void TMainDataMod::TaxesBeforePost(Dataset &ds)
{
    if (isEmpty(ds, "DT"))
        reject(QStringLiteral("The display text can not be null."));
    if (isEmpty(ds, "TT"))
        reject(QStringLiteral("The tax type can not be null."));
    if (isEmpty(ds, "CODE"))
        reject(QStringLiteral("The tax code can not be null."));
    upperCase(ds, "CODE");
    if (ds.fieldByName(QStringLiteral("P"))->asFloat() >= 1.0)
        reject(rateMessage());
}

void TMainDataMod::SmartTaxesBeforePost(Dataset &ds)
{
    if (isEmpty(ds, "TAXCODE"))
        reject(QStringLiteral("The Tax Code must not be null."));
    upperCase(ds, "TAXCODE");
    if (isEmpty(ds, "DISPLAY"))
        reject(QStringLiteral("The Display Text can not be null."));
    if (ds.fieldByName(QStringLiteral("PERCENTAGE"))->asFloat() >= 1.0)
        reject(rateMessage());
}

void TMainDataMod::CouponsBeforePost(Dataset &ds)
{
    if (isEmpty(ds, "CODE") || isEmpty(ds, "DISCOUNT"))
        reject(QStringLiteral("A coupon must have a code and a discount percentage."));
    // Read as an amount of money (four decimals), so 0.99995 counts as 1.
    if (ds.fieldByName(QStringLiteral("DISCOUNT"))->asMoney() >= 1.0)
        reject(rateMessage());
    upperCase(ds, "CODE");
}

void TMainDataMod::ShipItExtBeforePost(Dataset &ds)
{
    if (ds.fieldByName(QStringLiteral("PERCENTAGE"))->asFloat() >= 1.0)
        m_prompts.warning(shippingPercentageWarning());
    if (isEmpty(ds, "DESCRIPTION"))
        reject(QStringLiteral("The Shipping Extension description can not be null."));
}

void TMainDataMod::OUTBOXBeforePost(Dataset &ds)
{
    if (isEmpty(ds, "TO") || isEmpty(ds, "FROM") || isEmpty(ds, "BODY") || isEmpty(ds, "SUBJECT"))
        reject(QStringLiteral(
            "A message must contain a \"To\", \"From\" and \"Subject\" field, as well as a \"Message Body\"."));
}

void TMainDataMod::DocsTableBeforePost(Dataset &ds)
{
    if (isEmpty(ds, "DOCNAME") || isEmpty(ds, "FROM") || isEmpty(ds, "DOCBODY"))
        reject(QStringLiteral("An Tessiva Template must have a \"Body\", \"Subject\" and \"From\" field."));
}

// Order notes and shipment records without a date are dated today (a date, no time).
void TMainDataMod::DateUndatedRecord(Dataset &ds)
{
    if (isEmpty(ds, "IDATE"))
        ds.fieldByName(QStringLiteral("IDATE"))->setDate(QDate::currentDate());
}

void TMainDataMod::ORDERSSOURCEDataChange(Field *)
{
    if (!m_host.ordersViewActive())
        return;
    // Whether the view holds an order; counting them would read a long view to its end.
    const int n = ORDERs->isActive() && !ORDERs->isEmpty() ? 1 : 0;
    const bool creditCard
        = n >= 1 && vocabulary::isCardMethod(ORDERs->fieldByName(QStringLiteral("METHOD"))->asString().toStdString());
    m_ordersViewButtons->setEnabled(QLatin1String(kCreditCardPopUpButton), creditCard);
    m_ordersViewButtons->setEnabled(QLatin1String(kActivitiesButton), n > 0);
    m_ordersViewButtons->setEnabled(QLatin1String(kNotesButton), n > 0);
    m_ordersViewButtons->setEnabled(QLatin1String(kProfileButton), n > 0);
}

void TMainDataMod::MainCustomersViewSourceDataChange(Field *)
{
    if (!m_host.customersViewActive())
        return;
    const bool any = MainCustomersView->isActive() && MainCustomersView->recordCount() >= 1;
    const bool profile = any && !MainCustomersView->fieldByName(QStringLiteral("CUSTID"))->asString().isEmpty();
    m_customersViewButtons->setEnabled(QLatin1String(kProfileButton), profile);
    m_customersViewButtons->setEnabled(QLatin1String(kBuildListButton), any);
}

} // namespace sw::store
