#pragma once

#include "bench/ordersdata.h"
#include "store/paradox/value.h"

namespace sw::bench {

// A generated orders value as our engine stores it (timestamps from the generator's
// milliseconds since 1970 to the engine's day-based milliseconds).
pdx::Value engineValue(const OrderValue &value);

} // namespace sw::bench
