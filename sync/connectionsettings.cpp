/*
 * Registers the connection fields of Settings with the buffer through member pointers, in a fixed
 * order, and limits SMTPPORT alone to a range.
 */
#include "sync/connectionsettings.h"

#include "config/settings.h"
#include "config/settingsbuffer.h"

namespace sw::sync {

void declareConnectionSettings(SettingsBuffer &buffer)
{
    buffer.text(&Settings::OrvaneManagerURL);
    buffer.check(&Settings::IGNORE_INVALID_CERT);
    buffer.text(&Settings::SMTPServer);
    buffer.whole(&Settings::SMTPPORT).setRange(kMinSmtpPort, kMaxSmtpPort);
    buffer.text(&Settings::SMTPhello);
    buffer.check(&Settings::SMTPStartTLS);
    buffer.text(&Settings::SMTPUser);
    buffer.text(&Settings::SMTPPassword);
}

} // namespace sw::sync
