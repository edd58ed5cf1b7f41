/*
 * Flips one configuration entry between two exact texts and returns the sentence for the result;
 * the comparison is case-sensitive, so "false" or "True" becomes "FALSE" first, and a refused
 * write raises an exception.
 */
#include "repair/localshare.h"

#include "repair/repairtexts.h"
#include "store/paradox/engineconfig.h"

#include <stdexcept>

namespace sw::repair {

QString toggleLocalShare(const std::filesystem::path &configFile)
{
    const auto current = pdx::readConfigEntry(configFile, kLocalShareNode, kLocalShareEntry);
    const bool toTrue = current && *current == "FALSE";
    if (!pdx::writeConfigEntry(configFile, kLocalShareNode, kLocalShareEntry, toTrue ? "TRUE" : "FALSE"))
        throw std::runtime_error(std::string(kLocalShareNode) + ";" + kLocalShareEntry + kEntryNotFoundSuffix);
    return QString::fromLatin1(toTrue ? kLocalShareTrue : kLocalShareFalse);
}

} // namespace sw::repair
