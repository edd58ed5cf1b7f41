#pragma once

// Deterministic, realistic rows of the orders table for benchmarks: the same seed gives
// the same rows on every machine (no standard-library distributions, whose output
// differs between implementations).

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace sw::bench {

struct OrdersField
{
    std::string_view name;
    // Paradox type letter: A (Alpha), I (Long), $ (Money), @ (Timestamp).
    char type;
    // Alpha length; 0 for the fixed-size types.
    int size;
};

inline constexpr int kOrdersFieldCount = 34;

// The fields of orders.DB in record order.
const std::array<OrdersField, kOrdersFieldCount> &ordersFields();

// Timestamps are wall-clock times of the shop, held as milliseconds since
// 1970-01-01 00:00 without a time zone; they are whole seconds.
struct DateTime
{
    int year;
    int month;
    int day;
    int hour;
    int minute;
    int second;
};
DateTime toDateTime(std::int64_t ms);
// "YYYY-MM-DD HH:MM:SS"
std::string isoText(std::int64_t ms);

// One order; an empty string is a blank Alpha value.
struct OrderRecord
{
    std::int32_t inv = 0;
    std::int32_t custId = 0;
    // Always blank: benchmark data carries no customer passwords.
    std::string pass;
    std::string email;
    std::string company;
    std::string name;
    std::string street;
    std::string city;
    std::string state;
    std::string zip;
    std::string country;
    std::string phone;
    std::string sCompany;
    std::string sName;
    std::string sStreet;
    std::string sCity;
    std::string sState;
    std::string sZip;
    std::string sCountry;
    std::string sPhone;
    std::string notes;
    std::int64_t iDate = 0;
    double total = 0;
    std::string method;
    // Masked ("XXXXXXXXXXXX4242"): benchmark data carries no card numbers.
    std::string cardNum;
    std::string cardType;
    std::string ccMonth;
    std::string ccYear;
    std::string ccPhone;
    std::string purchaseOrder;
    std::optional<std::int32_t> affiliateCode;
    std::string coupon;
    std::string orderState;
    std::int64_t lastMarked = 0;
};

// A field's value in a form every consumer (SQLite, pxlib, our engine) can bind.
struct OrderValue
{
    enum class Kind { Blank, Integer, Money, Text, Timestamp };
    Kind kind = Kind::Blank;
    std::int64_t integer = 0; // Integer; Timestamp in ms as OrderRecord holds it
    double money = 0;
    std::string_view text;    // points into the record
};

// Field `index` (0-based, in ordersFields() order) of `record`.
OrderValue orderValue(const OrderRecord &record, int index);

// Orders with INV counting up from 1 and IDATE increasing, for a fixed set of
// customers whose name, address and e-mail stay the same from order to order.
class OrdersGenerator
{
public:
    static constexpr std::uint64_t kDefaultSeed = 0x5EED0DE5;
    static constexpr std::int32_t kDefaultCustomers = 25'000;

    explicit OrdersGenerator(std::uint64_t seed = kDefaultSeed, std::int32_t customerCount = kDefaultCustomers);

    OrderRecord next();

private:
    std::uint64_t m_seed;
    std::int32_t m_customerCount;
    std::uint64_t m_state;
    std::int32_t m_nextInv = 1;
    std::int64_t m_clock;
};

} // namespace sw::bench
