#pragma once

#include <QString>

namespace sw {

// The database folder: `programFolder` followed by "data", without a trailing
// separator. Every table, sw.ini, ccitems.txt and the invoice pages live there; the
// repair utility computes the same folder from its own, so both are installed together.
QString DataFolder(const QString &programFolder);

// The database folder of the running program (needs a QCoreApplication).
QString DataFolder();

} // namespace sw
