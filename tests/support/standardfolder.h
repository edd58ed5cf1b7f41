#pragma once

// A Shopwarden data folder for tests and benchmarks: the eighteen standard tables,
// created by the engine, with generated records in the tables that grow. Header-only
// so both the tests and the benchmarks use it without another library.

#include "store/paradox/database.h"
#include "store/paradox/table.h"
#include "store/schema/tabledefs.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <set>
#include <string>

namespace sw::testsupport {

struct FolderContents {
    int orders = 0;
    int customers = 0;
    int letters = 0;       // sent items (their bodies go to the memo file)
    int others = 3;        // records in each of the other tables
    // Tables created with the old order-date field DATE instead of IDATE.
    std::set<std::string> oldDateTables;
};

inline bool sameTableName(std::string a, std::string b)
{
    auto stem = [](std::string s) {
        std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return char(std::tolower(c)); });
        return s.substr(0, s.find('.'));
    };
    return stem(std::move(a)) == stem(std::move(b));
}

// One value of a field for the n-th record (n from 0). The first field is unique per
// record, so every primary key is.
inline pdx::Value generatedValue(const pdx::FieldDef &field, int fieldNumber, int n)
{
    using pdx::FieldType;
    switch (field.type) {
    case FieldType::Alpha: {
        std::string text = (fieldNumber == 0 ? "K" : field.name.substr(0, 3)) + std::to_string(n);
        return pdx::Value::fromText(text.substr(0, std::size_t(field.size)));
    }
    case FieldType::Memo:
        return pdx::Value::fromText("Dear customer " + std::to_string(n)
                                    + ", thank you for your order. It left our warehouse today.");
    case FieldType::Long:
        return pdx::Value::fromInt(fieldNumber == 0 ? n + 1 : (n * 7) % 100000);
    case FieldType::Short:
        return pdx::Value::fromInt(fieldNumber == 0 ? n + 1 : n % 100);
    case FieldType::Logical:
        return pdx::Value::fromBool(n % 2 == 0);
    case FieldType::Number:
        return pdx::Value::fromDouble(0.01 * (n % 90));
    case FieldType::Money:
        return pdx::Value::fromDouble(10.0 + 1.25 * n);
    case FieldType::Date:
        return pdx::Value::fromDate(738000 + n % 1000);
    case FieldType::Timestamp:
        return pdx::Value::fromTimestamp(63'800'000'000'000.0 + 60'000.0 * n);
    default:
        return pdx::Value();
    }
}

// Creates the eighteen tables in `folder` (which must exist) and fills them.
inline void makeStandardFolder(const std::filesystem::path &folder, const FolderContents &contents)
{
    pdx::Database db(folder);
    for (const StandardTable &table : standardTables()) {
        pdx::TableDef def = table.definition;
        const bool old = std::any_of(contents.oldDateTables.begin(), contents.oldDateTables.end(),
                                     [&](const std::string &n) { return sameTableName(n, table.fileName); });
        if (old) {
            for (pdx::FieldDef &f : def.fields)
                if (f.name == "IDATE")
                    f.name = "DATE";
            for (pdx::IndexDef &i : def.indexes)
                for (std::string &f : i.fields)
                    if (f == "IDATE")
                        f = "DATE";
        }
        auto t = db.create(table.fileName, def);
        int count = contents.others;
        if (sameTableName(table.fileName, "orders"))
            count = contents.orders;
        else if (sameTableName(table.fileName, "customers"))
            count = contents.customers;
        else if (sameTableName(table.fileName, "sentitems"))
            count = contents.letters;
        // One transaction per table: a commit costs a log write and, past the log's
        // limit, a checkpoint, so fewer of them build a large folder much faster (the
        // pager moves pages out of memory to the log while the transaction grows).
        db.begin();
        pdx::Row row(def.fields.size());
        for (int n = 0; n < count; ++n) {
            for (std::size_t f = 0; f < def.fields.size(); ++f)
                row[f] = generatedValue(def.fields[f], int(f), n);
            t->insert(row);
        }
        db.commit();
    }
}

}  // namespace sw::testsupport
