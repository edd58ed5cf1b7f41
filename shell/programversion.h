#pragma once

#include <QString>

namespace sw {

// The version of this build as four decimal numbers joined by dots ("1.0.0.0"), taken
// from the project's version at configure time; parts the project leaves out are 0.
QString ProgramVersion();

// The product name and legal notice the About box shows.
QString ProductName();
QString LegalCopyright();

} // namespace sw
