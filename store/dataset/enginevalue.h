#pragma once

#include "store/paradox/format.h"
#include "store/paradox/value.h"

#include <QVariant>

namespace sw::store {

// A dataset value as the engine stores it in a field of this type: a null or empty text
// is a blank field, dates and times become the engine's day numbers and milliseconds.
// The value must already be of the field's kind (a text for Alpha, a date for Date, …);
// this changes only its representation. Shared by the table datasets and by code that
// writes straight to the engine's tables, so both store a value alike.
pdx::Value engineValue(pdx::FieldType type, const QVariant &value);

} // namespace sw::store
