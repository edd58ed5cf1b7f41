#pragma once

#include "store/paradox/tabledef.h"

#include <string>
#include <vector>

namespace sw {

// One of the eighteen tables of a Shopwarden data folder.
struct StandardTable {
    std::string fileName;  // the name the table is created under, e.g. "orders.DB"
    pdx::TableDef definition;
};

// The eighteen tables in the order a missing-table check creates them: customers,
// todo, customersnotes, form_letters, gift, invoice_notes, merchantaccounts, orders,
// outbox, coupons, sentitems, shipit, shipitext, shipped_info, smarttaxes, taxes,
// invoice_result, currency_conversion. Tables that grow with orders and customers are
// sized for at least 1,000,000 records.
const std::vector<StandardTable> &standardTables();
// The definition of one table by name (case-insensitive, with or without ".DB");
// nullptr when it is not one of the eighteen.
const StandardTable *findStandardTable(const std::string &name);

}  // namespace sw
