#pragma once

#include <QString>

#include <filesystem>

namespace sw::repair {

// The hidden LOCAL SHARE switch: reads the entry of the engine's configuration file
// (store/paradox/engineconfig.h), writes "TRUE" when it was "FALSE" and "FALSE" for any
// other value (also when it is missing), and returns the sentence to show. A file that
// does not exist yet is created with the engine's defaults. Raises std::runtime_error
// with the text to show when the file has no such entry or cannot be read or written.
QString toggleLocalShare(const std::filesystem::path &configFile);

} // namespace sw::repair
