/*
 * Converts a generated value by its kind: a blank becomes a default-constructed engine value, and
 * a timestamp gains the Unix epoch's day number, in milliseconds, so it counts from the engine's
 * origin.
 */
#include "bench/engineorders.h"

namespace sw::bench {

pdx::Value engineValue(const OrderValue &value)
{
    switch (value.kind) {
    case OrderValue::Kind::Blank: return {};
    case OrderValue::Kind::Integer: return pdx::Value::fromInt(value.integer);
    case OrderValue::Kind::Money: return pdx::Value::fromDouble(value.money);
    case OrderValue::Kind::Text: return pdx::Value::fromText(std::string(value.text));
    case OrderValue::Kind::Timestamp:
        return pdx::Value::fromTimestamp(double(pdx::kUnixEpochDayNumber) * pdx::kMsPerDay + double(value.integer));
    }
    return {};
}

} // namespace sw::bench
