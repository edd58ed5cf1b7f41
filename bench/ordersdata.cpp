/*
 * Derives a stream of orders from a seed and hands out each order's values by column index. Every
 * call of next() moves the random state, the invoice number and the clock forward, so an order
 * depends on how many were taken before it. Two random sources are at work: one per order, and one
 * per customer that is rebuilt from the customer number, which is how repeat orders share billing
 * details. Texts that vary in length are cut to their field widths on the way into the record, and
 * orderValue later turns empty ones into blanks.
 */
#include "bench/ordersdata.h"

#include <cstdio>

namespace sw::bench {

namespace {

constexpr std::int64_t kMsPerSecond = 1000;
constexpr std::int64_t kSecondsPerDay = 86'400;

// The position in this table is the column index that orderValue switches on, so a field added or
// moved here must move there too. The number is the width of an 'A' field and 0 for the other
// types; the widths passed to fit() in next() repeat these and have to be changed with them.
const std::array<OrdersField, kOrdersFieldCount> kFields{{
    {"INV", 'I', 0},           {"CUSTID", 'I', 0},       {"PASS", 'A', 20},      {"EMAIL", 'A', 255},
    {"COMPANY", 'A', 50},      {"NAME", 'A', 50},        {"STREET", 'A', 110},   {"CITY", 'A', 50},
    {"STATE", 'A', 50},        {"ZIP", 'A', 20},         {"COUNTRY", 'A', 50},   {"PHONE", 'A', 30},
    {"SCOMPANY", 'A', 50},     {"SNAME", 'A', 50},       {"SSTREET", 'A', 110},  {"SCITY", 'A', 50},
    {"SSTATE", 'A', 50},       {"SZIP", 'A', 20},        {"SCOUNTRY", 'A', 50},  {"SPHONE", 'A', 30},
    {"NOTES", 'A', 255},       {"IDATE", '@', 0},        {"TOTAL", '$', 0},      {"METHOD", 'A', 50},
    {"CARDNUM", 'A', 26},      {"CARDTYPE", 'A', 25},    {"CCMONTH", 'A', 2},    {"CCYEAR", 'A', 2},
    {"CCPHONE", 'A', 25},      {"PURCHASEORDER", 'A', 17}, {"AFFILIATECODE", 'I', 0}, {"COUPON", 'A', 15},
    {"ORDERSTATE", 'A', 25},   {"LASTMARKED", '@', 0},
}};

// The mail form has no accents, blanks or punctuation: "Müller" becomes "mueller" and "Van der
// Berg" becomes "vanderberg".
struct Name
{
    std::string_view shown;
    std::string_view mail; // the same name as it may appear in an e-mail address
};

constexpr std::array<Name, 32> kFirstNames{{
    {"James", "james"},       {"Mary", "mary"},         {"Robert", "robert"},     {"Patricia", "patricia"},
    {"John", "john"},         {"Jennifer", "jennifer"}, {"Michael", "michael"},   {"Linda", "linda"},
    {"David", "david"},       {"Elizabeth", "liz"},     {"William", "bill"},      {"Barbara", "barbara"},
    {"Richard", "rich"},      {"Susan", "susan"},       {"Joseph", "joe"},        {"Jessica", "jessica"},
    {"Thomas", "tom"},        {"Sarah", "sarah"},       {"Charles", "charles"},   {"Karen", "karen"},
    {"Daniel", "dan"},        {"Nancy", "nancy"},       {"Matthew", "matt"},      {"Lisa", "lisa"},
    {"José", "jose"},         {"Zoë", "zoe"},           {"François", "francois"}, {"Jürgen", "juergen"},
    {"Ana", "ana"},           {"Siobhán", "siobhan"},   {"Chloé", "chloe"},       {"Renée", "renee"},
}};

constexpr std::array<Name, 40> kLastNames{{
    {"Smith", "smith"},       {"Johnson", "johnson"},   {"Williams", "williams"}, {"Brown", "brown"},
    {"Jones", "jones"},       {"Garcia", "garcia"},     {"Miller", "miller"},     {"Davis", "davis"},
    {"Rodriguez", "rodriguez"}, {"Martinez", "martinez"}, {"Hernandez", "hernandez"}, {"Lopez", "lopez"},
    {"Gonzalez", "gonzalez"}, {"Wilson", "wilson"},     {"Anderson", "anderson"}, {"Thomas", "thomas"},
    {"Taylor", "taylor"},     {"Moore", "moore"},       {"Jackson", "jackson"},   {"Martin", "martin"},
    {"Lee", "lee"},           {"Thompson", "thompson"}, {"White", "white"},       {"Harris", "harris"},
    {"Clark", "clark"},       {"Lewis", "lewis"},       {"Robinson", "robinson"}, {"Walker", "walker"},
    {"Young", "young"},       {"Allen", "allen"},       {"King", "king"},         {"Wright", "wright"},
    {"Müller", "mueller"},    {"O'Brien", "obrien"},    {"Nguyen", "nguyen"},     {"Kowalski", "kowalski"},
    {"Dubois", "dubois"},     {"Fernández", "fernandez"}, {"Schmidt", "schmidt"}, {"Van der Berg", "vanderberg"},
}};

constexpr std::array<std::string_view, 12> kCompanySuffixes{
    "& Sons", "Design Studio", "Landscaping", "Family Dental", "Electric Inc.", "Consulting LLC",
    "Bakery", "Auto Repair", "Architects", "Hardware", "Veterinary Clinic", "Printing Co.",
};

constexpr std::array<std::string_view, 15> kStreetNames{
    "Maple", "Oak", "Washington", "Lake", "Hill", "Park", "Main", "Cedar", "Elm", "Pine", "Sunset",
    "Highland", "Meadow", "Church", "Riverside",
};

constexpr std::array<std::string_view, 8> kStreetKinds{
    "Street", "Avenue", "Road", "Drive", "Lane", "Boulevard", "Court", "Way",
};

// The ZIP prefix is text because it may start with a zero, as "054" does; makeAddress appends two
// random digits to complete it.
struct Place
{
    std::string_view city;
    std::string_view state;
    std::string_view zipPrefix;
    std::string_view areaCode;
};

constexpr std::array<Place, 20> kUsPlaces{{
    {"Springfield", "IL", "627", "217"}, {"Austin", "TX", "787", "512"},    {"Portland", "OR", "972", "503"},
    {"Columbus", "OH", "432", "614"},    {"Denver", "CO", "802", "303"},    {"Nashville", "TN", "372", "615"},
    {"Madison", "WI", "537", "608"},     {"Raleigh", "NC", "276", "919"},   {"Boise", "ID", "837", "208"},
    {"Tucson", "AZ", "857", "520"},      {"Albany", "NY", "122", "518"},    {"Sacramento", "CA", "958", "916"},
    {"Richmond", "VA", "232", "804"},    {"Omaha", "NE", "681", "402"},     {"Burlington", "VT", "054", "802"},
    {"Savannah", "GA", "314", "912"},    {"Ann Arbor", "MI", "481", "734"}, {"Santa Fe", "NM", "875", "505"},
    {"Charleston", "SC", "294", "843"},  {"Spokane", "WA", "992", "509"},
}};

constexpr std::array<std::string_view, 4> kMailDomains{
    "example.com", "example.net", "example.org", "mail.example.com",
};

constexpr std::array<std::string_view, 8> kNotes{
    "Please leave the package at the back door.",
    "This is a gift - please do not include the invoice.",
    "Call before delivery, the doorbell does not work.",
    "Need this by Friday if at all possible!",
    "Ship together with my previous order if it has not gone out yet.",
    "Please gift wrap, it is a birthday present.",
    "Deliver to the front desk, ask for Pat.",
    "Same as last time, thanks!",
};

constexpr std::array<std::string_view, 6> kCoupons{
    "SPRING10", "FREESHIP", "WELCOME5", "HOLIDAY15", "VIP2004", "SAVE20",
};

// One entry of a weighted choice. The weights of each table below add up to 1000, which
// pickWeighted relies on to give every entry its stated share.
struct Weighted
{
    std::string_view value;
    int perMille;
};

// next() compares the chosen text with "Credit Card" and "Purchase Order" to decide which payment
// fields to fill, so a renamed entry must be renamed there as well. The same holds for "American
// Express" and the order state "New".
constexpr std::array<Weighted, 6> kMethods{{
    {"Credit Card", 700}, {"PayPal", 150}, {"Check", 50}, {"Money Order", 30}, {"Purchase Order", 50}, {"C.O.D.", 20},
}};

constexpr std::array<Weighted, 4> kCardTypes{{
    {"Visa", 450}, {"MasterCard", 350}, {"American Express", 150}, {"Discover", 50},
}};

constexpr std::array<Weighted, 7> kOrderStates{{
    {"New", 40},     {"Payment Received", 60}, {"Status Pending", 50}, {"Partially Shipped", 30},
    {"Shipped", 170}, {"Complete", 600},        {"Void", 50},
}};

// splitmix64: small, fast and identical everywhere.
std::uint64_t mix(std::uint64_t &state)
{
    // Only this addition changes the caller's state; the steps below scramble a copy. The
    // increment is odd, so the state passes through all 2^64 values before it repeats, and
    // unsigned overflow simply wraps.
    std::uint64_t z = (state += 0x9E3779B97F4A7C15ULL);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
}

// A random source whose whole state is one number, so equal seeds give equal sequences. Adding,
// removing or reordering a draw changes everything drawn later from the same object.
class Random
{
public:
    explicit Random(std::uint64_t seed)
        : m_state(seed)
    {
    }

    // Gives 0 to bound - 1; the bound must not be zero, as it is the divisor.
    std::uint64_t below(std::uint64_t bound) { return mix(m_state) % bound; }
    bool chance(int perMille) { return below(1000) < static_cast<std::uint64_t>(perMille); }

    template<typename T, std::size_t N>
    const T &pick(const std::array<T, N> &items)
    {
        return items[below(N)];
    }

    template<std::size_t N>
    std::string_view pickWeighted(const std::array<Weighted, N> &items)
    {
        // Walks the table, taking each weight off the roll until it falls inside one. In kMethods
        // a roll of 870 leaves 170 after "Credit Card" and 20 after "PayPal", which is below 50,
        // so "Check" is chosen.
        int roll = static_cast<int>(below(1000));
        for (const Weighted &item : items) {
            if (roll < item.perMille)
                return item.value;
            roll -= item.perMille;
        }
        // Reached only if the weights add up to less than 1000; the last entry then takes the
        // remainder.
        return items.back().value;
    }

    // Builds text rather than a number so that leading zeros survive and the length is exactly
    // `count`.
    std::string digits(int count)
    {
        std::string out;
        for (int i = 0; i < count; ++i)
            out += static_cast<char>('0' + below(10));
        return out;
    }

private:
    std::uint64_t m_state;
};

// Cuts `text` to at most `width` bytes without splitting a UTF-8 sequence, so every
// value also fits its field once converted to a single-byte code page.
std::string fit(std::string text, int width)
{
    std::size_t end = static_cast<std::size_t>(width);
    if (text.size() <= end)
        return text;
    // text[end] is the first byte to be dropped. If it continues a character, the cut moves back
    // to that character's first byte: "Zoë" takes four bytes, and at width 3 it becomes "Zo"
    // instead of ending in half an "ë".
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80)
        --end;
    text.resize(end);
    return text;
}

// Days from 1970-01-01 to a Gregorian date, negative before it. Years are counted from March, so
// the leap day falls at the end of a year and needs no special case.
std::int64_t daysFromCivil(std::int64_t year, int month, int day)
{
    year -= month <= 2 ? 1 : 0;
    // Division truncates toward zero, so negative years are shifted first to land in the right
    // 400-year era.
    const std::int64_t era = (year >= 0 ? year : year - 399) / 400;
    const std::int64_t yoe = year - era * 400;
    // Day of the year with 1 March as 0; (153 * m + 2) / 5 is the number of days before month m,
    // giving 31 for April (m = 1) and 61 for May (m = 2).
    const std::int64_t doy = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
    const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // An era has 146097 days, and 719468 days lie between 0000-03-01 and 1970-01-01. For
    // 1970-01-01 itself the era is 4 and doe is 135080, so the sum is 719468 and the result 0.
    return era * 146097 + doe - 719468;
}

struct Address
{
    std::string company;
    std::string name;
    std::string street;
    std::string city;
    std::string state;
    std::string zip;
    std::string country;
    std::string phone;
};

// Takes its draws from the caller's source: with the customer's source the address repeats for
// that customer, with the order's source it belongs to that order alone. Fields that don't apply,
// such as the company of most people or the state in Manchester, stay empty.
Address makeAddress(Random &random, const Name &first, const Name &last)
{
    Address address;
    address.name = std::string(first.shown) + " " + std::string(last.shown);
    if (random.chance(300))
        address.company = std::string(random.pick(kLastNames).shown) + " " + std::string(random.pick(kCompanySuffixes));
    address.street = std::to_string(1 + random.below(9999)) + " " + std::string(random.pick(kStreetNames)) + " "
        + std::string(random.pick(kStreetKinds));
    if (random.chance(200))
        address.street += random.chance(500) ? ", Apt " + std::to_string(1 + random.below(40)) + "B"
                                              : ", Suite " + std::to_string(100 + random.below(400));
    // Of 100 equally likely values, 88 give a United States address, 5 Canada, 4 the United
    // Kingdom and 3 Germany.
    const int where = static_cast<int>(random.below(100));
    if (where < 88) {
        const Place &place = random.pick(kUsPlaces);
        address.city = place.city;
        address.state = place.state;
        address.zip = std::string(place.zipPrefix) + random.digits(2);
        if (random.chance(250))
            address.zip += "-" + random.digits(4);
        address.country = "United States";
        address.phone = "(" + std::string(place.areaCode) + ") 555-01" + random.digits(2);
    } else if (where < 93) {
        address.city = "Toronto";
        address.state = "ON";
        address.zip = "M5V " + random.digits(1) + "T" + random.digits(1);
        address.country = "Canada";
        address.phone = "(416) 555-01" + random.digits(2);
    } else if (where < 97) {
        address.city = "Manchester";
        address.zip = "M1 " + random.digits(1) + "AE";
        address.country = "United Kingdom";
        address.phone = "+44 161 496 0" + random.digits(3);
    } else {
        address.city = "München";
        address.state = "Bayern";
        address.zip = "80" + random.digits(3);
        address.country = "Germany";
        address.phone = "+49 89 " + random.digits(7);
    }
    return address;
}

} // namespace

const std::array<OrdersField, kOrdersFieldCount> &ordersFields()
{
    return kFields;
}

// The reverse of daysFromCivil, with the time of day split off first. The result holds whole
// seconds, so milliseconds are dropped.
DateTime toDateTime(std::int64_t ms)
{
    std::int64_t seconds = ms / kMsPerSecond;
    std::int64_t days = seconds / kSecondsPerDay;
    std::int64_t secondOfDay = seconds % kSecondsPerDay;
    // The remainder takes the sign of the dividend, so times before 1970 borrow a day: -1 second
    // becomes day -1 and second 86399, which is 1969-12-31 23:59:59.
    if (secondOfDay < 0) {
        secondOfDay += kSecondsPerDay;
        --days;
    }
    const std::int64_t z = days + 719468;
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const std::int64_t doe = z - era * 146097;
    // Takes the leap days out of doe before dividing by 365; without these corrections the last
    // days of a long era would count as a later year.
    const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    // Month number from March = 0 to February = 11. Day 0 has doy 306, hence mp 10, which maps to
    // January; January and February belong to the next calendar year, so the year below gains 1.
    const std::int64_t mp = (5 * doy + 2) / 153;
    const int day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    const int month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    const auto year = static_cast<int>(yoe + era * 400 + (month <= 2 ? 1 : 0));
    return {year, month, day, static_cast<int>(secondOfDay / 3600), static_cast<int>(secondOfDay / 60 % 60),
            static_cast<int>(secondOfDay % 60)};
}

std::string isoText(std::int64_t ms)
{
    const DateTime t = toDateTime(ms);
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02d %02d:%02d:%02d", t.year, t.month, t.day, t.hour, t.minute,
                  t.second);
    return buffer;
}

// The case numbers follow the order of kFields. An index outside 0 to 33 gives a
// default-constructed value.
OrderValue orderValue(const OrderRecord &r, int index)
{
    using Kind = OrderValue::Kind;
    // An empty string yields a default-constructed value instead of an empty text, so fields that
    // next() leaves unset need no flag of their own.
    const auto text = [](const std::string &s) {
        return s.empty() ? OrderValue{} : OrderValue{Kind::Text, 0, 0, s};
    };
    const auto integer = [](std::int64_t v) { return OrderValue{Kind::Integer, v, 0, {}}; };
    const auto stamp = [](std::int64_t v) { return OrderValue{Kind::Timestamp, v, 0, {}}; };
    switch (index) {
    case 0: return integer(r.inv);
    case 1: return integer(r.custId);
    case 2: return text(r.pass);
    case 3: return text(r.email);
    case 4: return text(r.company);
    case 5: return text(r.name);
    case 6: return text(r.street);
    case 7: return text(r.city);
    case 8: return text(r.state);
    case 9: return text(r.zip);
    case 10: return text(r.country);
    case 11: return text(r.phone);
    case 12: return text(r.sCompany);
    case 13: return text(r.sName);
    case 14: return text(r.sStreet);
    case 15: return text(r.sCity);
    case 16: return text(r.sState);
    case 17: return text(r.sZip);
    case 18: return text(r.sCountry);
    case 19: return text(r.sPhone);
    case 20: return text(r.notes);
    case 21: return stamp(r.iDate);
    case 22: return OrderValue{Kind::Money, 0, r.total, {}};
    case 23: return text(r.method);
    case 24: return text(r.cardNum);
    case 25: return text(r.cardType);
    case 26: return text(r.ccMonth);
    case 27: return text(r.ccYear);
    case 28: return text(r.ccPhone);
    case 29: return text(r.purchaseOrder);
    // The code is optional, and a missing one must not turn into the number 0.
    case 30: return r.affiliateCode ? integer(*r.affiliateCode) : OrderValue{};
    case 31: return text(r.coupon);
    case 32: return text(r.orderState);
    case 33: return stamp(r.lastMarked);
    default: return {};
    }
}

// A customer count of zero or less becomes 1 because next() takes random numbers modulo it. The
// seed is kept apart from m_state, which moves with every order, so customer details depend on the
// original seed only. The clock starts at 2003-01-06 09:00:00.
OrdersGenerator::OrdersGenerator(std::uint64_t seed, std::int32_t customerCount)
    : m_seed(seed)
    , m_customerCount(customerCount > 0 ? customerCount : 1)
    , m_state(seed)
    , m_clock(daysFromCivil(2003, 1, 6) * kSecondsPerDay * kMsPerSecond + 9 * 3600 * kMsPerSecond)
{
}

OrderRecord OrdersGenerator::next()
{
    // A single step of m_state seeds the order's own source, so the number of draws one order
    // makes does not shift the seeds of later orders.
    Random random(mix(m_state));
    OrderRecord r;
    r.inv = m_nextInv++;
    // Customers with low numbers order more often, as long-standing customers do.
    const auto a = random.below(static_cast<std::uint64_t>(m_customerCount));
    // The smaller of two even draws favours low numbers: with 4 customers, number 1 is picked 7
    // times in 16 and number 4 once in 16.
    const auto b = random.below(static_cast<std::uint64_t>(m_customerCount));
    r.custId = static_cast<std::int32_t>((a < b ? a : b) + 1);

    // A customer's details come from a generator seeded by the customer number alone.
    Random customer(m_seed ^ (static_cast<std::uint64_t>(r.custId) * 0xD1B54A32D192ED03ULL));
    // These picks, the address and the mail domain must keep their sequence, since a repeat order
    // rebuilds the same details by drawing them again.
    const Name &first = customer.pick(kFirstNames);
    const Name &last = customer.pick(kLastNames);
    const Address billing = makeAddress(customer, first, last);
    // The customer number modulo 97 goes into the address, so customer 100 gets a 3 and two
    // customers can end up with the same address.
    r.email = fit(std::string(first.mail) + "." + std::string(last.mail) + std::to_string(r.custId % 97) + "@"
                      + std::string(customer.pick(kMailDomains)),
                  255);
    r.company = fit(billing.company, 50);
    r.name = fit(billing.name, 50);
    r.street = fit(billing.street, 110);
    r.city = fit(billing.city, 50);
    r.state = fit(billing.state, 50);
    r.zip = fit(billing.zip, 20);
    r.country = fit(billing.country, 50);
    r.phone = fit(billing.phone, 30);

    // One order in four ships to another person and place, drawn from the order's source; the
    // others copy the billing address.
    const Address shipping = random.chance(250) ? makeAddress(random, random.pick(kFirstNames), random.pick(kLastNames))
                                                : billing;
    r.sCompany = fit(shipping.company, 50);
    r.sName = fit(shipping.name, 50);
    r.sStreet = fit(shipping.street, 110);
    r.sCity = fit(shipping.city, 50);
    r.sState = fit(shipping.state, 50);
    r.sZip = fit(shipping.zip, 20);
    r.sCountry = fit(shipping.country, 50);
    r.sPhone = fit(shipping.phone, 30);
    if (random.chance(120))
        r.notes = fit(std::string(random.pick(kNotes)), 255);

    // Moves on by 30 to 1199 seconds, so order dates rise strictly with the invoice number.
    m_clock += (30 + static_cast<std::int64_t>(random.below(1170))) * kMsPerSecond;
    r.iDate = m_clock;
    // Mostly small orders, a few large ones; whole cents.
    const double share = static_cast<double>(random.below(10000)) / 10000.0;
    // Squaring the share pulls most totals down. The sum is built in whole cents and divided last:
    // a share of 0.5 gives 500 + 22500 plus up to 99 cents, so 230.00 to 230.99.
    r.total = static_cast<double>(500 + static_cast<std::int64_t>(share * share * 90000.0)
                                  + static_cast<std::int64_t>(random.below(100)))
        / 100.0;

    r.method = random.pickWeighted(kMethods);
    if (r.method == "Credit Card") {
        r.cardType = random.pickWeighted(kCardTypes);
        // With the four digits that follow, this makes 15 characters for American Express and 16
        // for the other cards.
        const int masked = r.cardType == "American Express" ? 11 : 12;
        r.cardNum = std::string(static_cast<std::size_t>(masked), 'X') + random.digits(4);
        const int month = 1 + static_cast<int>(random.below(12));
        r.ccMonth = (month < 10 ? "0" : "") + std::to_string(month);
        // The card expires one to five years after the order's year, kept as two digits: an order
        // of 2003 gives "04" to "08".
        const int year = (toDateTime(r.iDate).year + 1 + static_cast<int>(random.below(5))) % 100;
        r.ccYear = (year < 10 ? "0" : "") + std::to_string(year);
        r.ccPhone = "1-800-" + random.digits(3) + "-" + random.digits(4);
    } else if (r.method == "Purchase Order") {
        r.purchaseOrder = "PO-" + random.digits(6);
    }
    if (random.chance(150))
        r.affiliateCode = 100 + static_cast<std::int32_t>(random.below(60));
    if (random.chance(80))
        r.coupon = random.pick(kCoupons);
    r.orderState = random.pickWeighted(kOrderStates);
    // A new order carries its order date as the mark; any other state is marked between one hour
    // and just under 14 days and one hour later, so the mark never precedes the order.
    r.lastMarked = r.orderState == "New"
        ? r.iDate
        : r.iDate + (3600 + static_cast<std::int64_t>(random.below(14 * kSecondsPerDay))) * kMsPerSecond;
    return r;
}

} // namespace sw::bench
