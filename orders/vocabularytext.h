#pragma once

#include "store/schema/vocabulary.h"

#include <QString>

#include <string_view>

namespace sw::orders {

// A vocabulary text (order state, payment method) as the windows and fields hold it.
inline QString text(std::string_view vocabularyText)
{
    return QString::fromUtf8(vocabularyText.data(), qsizetype(vocabularyText.size()));
}

} // namespace sw::orders
