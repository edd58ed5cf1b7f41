#pragma once

// The column names of the orders and customers tables, one constant each, as the table
// definitions create them (tabledefs.cpp builds its fields from these). Code that names
// a column of these tables in SQL or through a dataset uses these constants, so a column
// is spelled once.

namespace sw::schema {

// Shared by orders and customers.
inline constexpr char kCustId[] = "CUSTID";
inline constexpr char kPass[] = "PASS";
inline constexpr char kEmail[] = "EMAIL";
inline constexpr char kCompany[] = "COMPANY";
inline constexpr char kName[] = "NAME";
inline constexpr char kStreet[] = "STREET";
inline constexpr char kCity[] = "CITY";
inline constexpr char kState[] = "STATE";
inline constexpr char kZip[] = "ZIP";
inline constexpr char kCountry[] = "COUNTRY";
inline constexpr char kPhone[] = "PHONE";
inline constexpr char kShipCompany[] = "SCOMPANY";
inline constexpr char kShipName[] = "SNAME";
inline constexpr char kShipStreet[] = "SSTREET";
inline constexpr char kShipCity[] = "SCITY";
inline constexpr char kShipState[] = "SSTATE";
inline constexpr char kShipZip[] = "SZIP";
inline constexpr char kShipCountry[] = "SCOUNTRY";
inline constexpr char kShipPhone[] = "SPHONE";
inline constexpr char kNotes[] = "NOTES";

// orders only.
inline constexpr char kInv[] = "INV";
inline constexpr char kIDate[] = "IDATE";
inline constexpr char kTotal[] = "TOTAL";
inline constexpr char kMethod[] = "METHOD";
inline constexpr char kCardNum[] = "CARDNUM";
inline constexpr char kCardType[] = "CARDTYPE";
inline constexpr char kCcMonth[] = "CCMONTH";
inline constexpr char kCcYear[] = "CCYEAR";
inline constexpr char kCcPhone[] = "CCPHONE";
inline constexpr char kPurchaseOrder[] = "PURCHASEORDER";
inline constexpr char kAffiliateCode[] = "AFFILIATECODE";
inline constexpr char kCoupon[] = "COUPON";
inline constexpr char kOrderState[] = "ORDERSTATE";
inline constexpr char kLastMarked[] = "LASTMARKED";

// customers only.
inline constexpr char kSubscribe[] = "SUBSCRIBE";

// The columns of orders in record order.
inline constexpr const char *kOrderColumns[] = {
    kInv,        kCustId,       kPass,         kEmail,     kCompany,    kName,       kStreet,
    kCity,       kState,        kZip,          kCountry,   kPhone,      kShipCompany, kShipName,
    kShipStreet, kShipCity,     kShipState,    kShipZip,   kShipCountry, kShipPhone, kNotes,
    kIDate,      kTotal,        kMethod,       kCardNum,   kCardType,   kCcMonth,    kCcYear,
    kCcPhone,    kPurchaseOrder, kAffiliateCode, kCoupon,  kOrderState, kLastMarked};
inline constexpr int kOrderColumnCount = int(sizeof kOrderColumns / sizeof *kOrderColumns);

// The columns of customers in record order.
inline constexpr const char *kCustomerColumns[] = {
    kCustId,    kPass,     kEmail,      kCompany,  kName,      kStreet,   kCity,
    kState,     kZip,      kCountry,    kPhone,    kShipCompany, kShipName, kShipStreet,
    kShipCity,  kShipState, kShipZip,   kShipCountry, kShipPhone, kNotes,  kSubscribe};
inline constexpr int kCustomerColumnCount = int(sizeof kCustomerColumns / sizeof *kCustomerColumns);

// A retrieval's orders line carries every orders column but LASTMARKED, in record order;
// an accounts line every customers column.
inline constexpr int kOrderLineFields = kOrderColumnCount - 1;
inline constexpr int kAccountLineFields = kCustomerColumnCount;

// The tables a retrieval writes, as the data folder names them.
inline constexpr char kOrdersTable[] = "orders.db";
inline constexpr char kCustomersTable[] = "customers.db";
inline constexpr char kInvoiceNotesTable[] = "invoice_notes.db";
inline constexpr char kInvoiceResultTable[] = "invoice_result.db";

// invoice_notes and invoice_result columns a retrieval writes.
inline constexpr char kInvoice[] = "INVOICE";
inline constexpr char kNoteId[] = "ID";
inline constexpr char kNote[] = "NOTE";
inline constexpr char kInfString[] = "INFSTRING";

static_assert(kOrderLineFields == 33 && kAccountLineFields == 21);

} // namespace sw::schema
