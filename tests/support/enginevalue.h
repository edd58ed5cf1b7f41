#pragma once

#include "store/paradox/value.h"

#include <QDate>
#include <QDateTime>
#include <QVariant>

namespace sw::test {

// A test fixture's value as the engine stores it, so fixtures can be written through
// the engine without the dataset layer under test: whole numbers, decimals, Booleans,
// dates and date-times by their type, anything else as text.
inline pdx::Value engineValue(const QVariant &v)
{
    switch (v.typeId()) {
    case QMetaType::Int:
    case QMetaType::LongLong:
        return pdx::Value::fromInt(v.toLongLong());
    case QMetaType::Double:
        return pdx::Value::fromDouble(v.toDouble());
    case QMetaType::Bool:
        return pdx::Value::fromBool(v.toBool());
    case QMetaType::QDate: {
        const QDate d = v.toDate();
        return pdx::Value::fromDate(pdx::dayNumberFromCivil(d.year(), d.month(), d.day()));
    }
    case QMetaType::QDateTime: {
        const QDateTime t = v.toDateTime();
        const QDate d = t.date();
        return pdx::Value::fromTimestamp(double(pdx::dayNumberFromCivil(d.year(), d.month(), d.day())) * pdx::kMsPerDay
                                         + t.time().msecsSinceStartOfDay());
    }
    default:
        return pdx::Value::fromText(v.toString().toStdString());
    }
}

} // namespace sw::test
