/*
 * Formats the version from build macros and supplies the fixed product texts.
 */
#include "shell/programversion.h"

namespace sw {

QString ProgramVersion()
{
    // A macro defined as empty leaves just "+ 0", which gives 0.
    return QStringLiteral("%1.%2.%3.%4")
        .arg(SW_VERSION_MAJOR + 0)
        .arg(SW_VERSION_MINOR + 0)
        .arg(SW_VERSION_PATCH + 0)
        .arg(SW_VERSION_TWEAK + 0);
}

QString ProductName()
{
    return QStringLiteral("Shopwarden");
}

QString LegalCopyright()
{
    return QStringLiteral("Copyright \u00A9 Orvane. All rights reserved.");
}

} // namespace sw
