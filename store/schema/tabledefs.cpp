/*
 * Builds the schema list of the standard tables once and looks entries up by name. The small
 * helpers turn a column or index into the pdx structures, make() joins them into a TableDef, and
 * build() appends the finished tables in a fixed order. standardTables() keeps that list for the
 * life of the program, and findStandardTable() walks it, comparing names after lowerStem() has
 * evened out case and ending. Columns are positional, so the order in which fields are listed here
 * is the record layout of a new table.
 */
#include "store/schema/tabledefs.h"

#include "store/paradox/filenames.h"
#include "store/schema/columns.h"

namespace sw {

namespace {

using pdx::FieldDef;
using pdx::FieldType;
using pdx::IndexDef;
using pdx::TableDef;

// Goes into expectedRecords for tables marked as growing; the others get 0.
constexpr std::uint32_t kGrowingTableCapacity = 1000000;
const std::string kPrimaryIndexName = "PrimaryIndex";

// For Alpha the size is the declared column width, so these numbers limit how much text a column
// can hold.
FieldDef alpha(const char *name, int size) { return {name, FieldType::Alpha, size}; }
FieldDef memo(const char *name, int size) { return {name, FieldType::Memo, size}; }
// For types without a declared width; the size is fixed at 0. Alpha and memo columns go through
// the two helpers above because they carry a size.
FieldDef of(const char *name, FieldType type) { return {name, type, 0}; }

// A Paradox primary key has to cover the leading fields of the record in their order, so the names
// passed here must repeat the start of the table's field list. Shipped_info, for example, starts
// with INV and ID and is keyed on exactly those two. Inserting a column in front of a key field
// would break this.
IndexDef primary(std::vector<std::string> fields) { return {kPrimaryIndexName, std::move(fields), true, true, false, false}; }
// Differs from primary() in its own name, the two flags after the fields and the last one; the
// caller chooses only the direction, which covers the index as a whole and not single fields.
IndexDef secondary(const char *name, std::vector<std::string> fields, bool descending)
{
    return {name, std::move(fields), false, false, descending, true};
}

// The address block orders and customers share, in record order.
std::vector<FieldDef> addressFields()
{
    using namespace schema;
    // Eight billing columns followed by eight shipping columns with the same widths in the same
    // order. A width changed in one half should be changed in the other, or an address copied
    // across may no longer fit. Both tables that use the block change with it.
    return {alpha(kCompany, 50),     alpha(kName, 50),      alpha(kStreet, 110),     alpha(kCity, 50),
            alpha(kState, 50),       alpha(kZip, 20),       alpha(kCountry, 50),     alpha(kPhone, 30),
            alpha(kShipCompany, 50), alpha(kShipName, 50),  alpha(kShipStreet, 110), alpha(kShipCity, 50),
            alpha(kShipState, 50),   alpha(kShipZip, 20),   alpha(kShipCountry, 50), alpha(kShipPhone, 30)};
}

// Takes the lists by value and moves them into the definition, so callers may pass temporaries or
// keep their own copy.
TableDef make(std::vector<FieldDef> fields, std::vector<IndexDef> indexes, bool growing)
{
    TableDef def;
    def.fields = std::move(fields);
    def.indexes = std::move(indexes);
    def.expectedRecords = growing ? kGrowingTableCapacity : 0;
    return def;
}

// The order of the push_back calls is the order callers see, so a new table's position matters as
// well as its content.
std::vector<StandardTable> build()
{
    std::vector<StandardTable> t;

    // CUSTID has to stay first because it is the key. With the 16 shared address columns and the
    // two added after them the record has 3 + 16 + 2 = 21 fields.
    std::vector<FieldDef> customer = {of(schema::kCustId, FieldType::Long), alpha(schema::kPass, 20),
                                      alpha(schema::kEmail, 255)};
    for (FieldDef &f : addressFields())
        customer.push_back(f);
    customer.push_back(alpha(schema::kNotes, 255));
    customer.push_back(of(schema::kSubscribe, FieldType::Logical));
    // The key names its column by text, so this literal must spell the same name as
    // schema::kCustId above.
    t.push_back({"customers.DB", make(customer, {primary({"CUSTID"})}, true)});

    // The key is unique through ID alone, which the table counts up itself. IMP lists entries by
    // falling priority and, within one priority, by falling date.
    t.push_back({"todo.DB", make({of("ID", FieldType::AutoInc), of("PRIORITY", FieldType::Short),
                                  of("IDATE", FieldType::Timestamp), alpha("DESCRIPTION", 255)},
                                 {primary({"ID", "PRIORITY"}), secondary("IMP", {"PRIORITY", "IDATE"}, true)}, false)});

    t.push_back({"customersnotes.db", make({of("CUSTID", FieldType::Long), memo("NOTES", 1)}, {primary({"CUSTID"})}, true)});

    t.push_back({"form_letters.DB", make({alpha("DOCNAME", 100), memo("DOCBODY", 10), alpha("FROM", 255)},
                                         {primary({"DOCNAME"})}, false)});

    t.push_back({"gift.db", make({alpha("GIFTDELNAME", 100), of("GIFTFEE", FieldType::Money)}, {primary({"GIFTDELNAME"})}, false)});

    // INVOICE leads the key, so the notes of one invoice lie together, and the counted ID keeps
    // several notes of one invoice apart.
    t.push_back({"invoice_notes.DB", make({of("INVOICE", FieldType::Long), of("ID", FieldType::AutoInc),
                                           of("IDATE", FieldType::Date), alpha("NOTE", 255)},
                                          {primary({"INVOICE", "ID", "IDATE"})}, true)});

    // The empty index list leaves this table without a key, so nothing here keeps two rows with
    // the same ACCOUNT apart.
    t.push_back({"merchantaccounts.DB", make({alpha("ACCOUNT", 25), alpha("PHONE", 25), alpha("MERCHANTNUMBER", 30),
                                              alpha("COMMENTS", 50)},
                                             {}, false)});

    {
        using namespace schema;
        // The record starts with the invoice number, its key, and comes to 4 + 16 + 14 = 34 fields
        // once the address block and the list below are added.
        std::vector<FieldDef> order = {of(kInv, FieldType::Long), of(kCustId, FieldType::Long), alpha(kPass, 20),
                                       alpha(kEmail, 255)};
        for (FieldDef &f : addressFields())
            order.push_back(f);
        // The elements of a braced list are constant, so the loop works on a copy of each.
        for (FieldDef f : {alpha(kNotes, 255), of(kIDate, FieldType::Timestamp), of(kTotal, FieldType::Money),
                           alpha(kMethod, 50), alpha(kCardNum, 26), alpha(kCardType, 25), alpha(kCcMonth, 2),
                           alpha(kCcYear, 2), alpha(kCcPhone, 25), alpha(kPurchaseOrder, 17),
                           of(kAffiliateCode, FieldType::Long), alpha(kCoupon, 15), alpha(kOrderState, 25),
                           of(kLastMarked, FieldType::Timestamp)})
            order.push_back(f);
        // MODS puts the most recently marked orders first. CUSTOMER and ORDERDATE are ascending,
        // and INVDATE runs from the highest invoice number down.
        t.push_back({"orders.DB", make(order,
                                       {primary({kInv}), secondary("MODS", {kLastMarked}, true),
                                        secondary("CUSTOMER", {kCustId}, false), secondary("ORDERDATE", {kIDate}, false),
                                        secondary("INVDATE", {kInv, kIDate}, true)},
                                       true)});
    }

    // Shared by outbox and sentitems so that a letter has the same columns in both. IDATE and TYPE
    // come first because, behind the counter column put in front, they complete the three-field
    // key.
    const std::vector<FieldDef> letterTail = {of("IDATE", FieldType::Timestamp), alpha("TYPE", 25), alpha("SUBJECT", 100),
                                              alpha("TO", 255), alpha("FROM", 255), memo("BODY", 10)};
    std::vector<FieldDef> outbox = {of("ID", FieldType::AutoInc)};
    outbox.insert(outbox.end(), letterTail.begin(), letterTail.end());
    t.push_back({"outbox.DB", make(outbox, {primary({"ID", "IDATE", "TYPE"})}, true)});

    t.push_back({"coupons.DB", make({alpha("CODE", 10), of("DISCOUNT", FieldType::Number)}, {primary({"CODE"})}, false)});

    // Same layout as outbox except that the counter is called SID, so code that handles both
    // tables can't use one name for it.
    std::vector<FieldDef> sent = {of("SID", FieldType::AutoInc)};
    sent.insert(sent.end(), letterTail.begin(), letterTail.end());
    t.push_back({"sentitems.DB", make(sent, {primary({"SID", "IDATE", "TYPE"})}, true)});

    t.push_back({"shipit.DB", make({of("WEIGHT", FieldType::Long), of("FEE", FieldType::Money)}, {primary({"WEIGHT"})}, false)});

    t.push_back({"shipitext.DB", make({alpha("DESCRIPTION", 60), of("FLATFEE", FieldType::Money),
                                       of("PERCENTAGE", FieldType::Number)},
                                      {primary({"DESCRIPTION"})}, false)});

    t.push_back({"shipped_info.DB", make({of("INV", FieldType::Long), of("ID", FieldType::AutoInc),
                                          of("IDATE", FieldType::Date), alpha("SHIPCOMMENT", 255), alpha("SERVICE", 100),
                                          alpha("METHOD", 100), alpha("TRACKINGCODE", 200)},
                                         {primary({"INV", "ID"})}, true)});

    t.push_back({"smarttaxes.DB", make({alpha("TAXCODE", 5), alpha("DISPLAY", 25), of("PERCENTAGE", FieldType::Number),
                                        of("TAXABLE", FieldType::Logical), alpha("CONDITION", 10)},
                                       {primary({"TAXCODE"})}, false)});

    t.push_back({"taxes.DB", make({alpha("CODE", 10), alpha("DT", 100), alpha("TT", 80), of("P", FieldType::Number),
                                   of("TS", FieldType::Logical), alpha("AUTX", 55)},
                                  {primary({"CODE"})}, false)});

    t.push_back({"invoice_result.db", make({of("INVOICE", FieldType::Long), alpha("INFSTRING", 255)},
                                           {primary({"INVOICE"})}, true)});

    t.push_back({"currency_conversion.db", make({of("REC", FieldType::AutoInc), alpha("CURSTRING", 200),
                                                 alpha("CURSYM", 20), of("CONVERSION", FieldType::Number)},
                                                {primary({"REC"})}, false)});
    return t;
}

// Lowering comes first so that ".DB" and ".db" are cut alike: "Orders.DB" becomes "orders.db" and
// then "orders". The length test leaves a bare ".db" as it is, and just one ending is removed.
std::string lowerStem(const std::string &name)
{
    std::string s = pdx::lower(name);
    if (s.size() > 3 && s.compare(s.size() - 3, 3, ".db") == 0)
        s.resize(s.size() - 3);
    return s;
}

}  // namespace

const std::vector<StandardTable> &standardTables()
{
    // Built on the first call and not changed afterwards, which keeps references and pointers into
    // the list valid until the program ends.
    static const std::vector<StandardTable> tables = build();
    return tables;
}

const StandardTable *findStandardTable(const std::string &name)
{
    // Both sides are reduced to their stem, so "ORDERS" finds "orders.DB", while "orders.db.db"
    // keeps one ending and finds nothing. The stems are unique, so the first hit is the only one.
    for (const StandardTable &t : standardTables())
        if (lowerStem(t.fileName) == lowerStem(name))
            return &t;
    return nullptr;
}

}  // namespace sw
