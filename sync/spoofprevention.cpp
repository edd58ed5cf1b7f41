/*
 * Builds the suggested address expression, detects the rule pair that shuts out both GET and POST,
 * and binds four settings to an edit buffer; no state is kept here.
 */
#include "sync/spoofprevention.h"

#include "config/settings.h"
#include "config/settingsbuffer.h"

namespace sw::sync {

QString SuggestedExpression(const QString &storeDomain)
{
    return DefaultSecURL(storeDomain);
}

bool RejectsEveryRequest(bool rejectGet, bool rejectPost)
{
    return rejectGet && rejectPost;
}

void declareSpoofPrevention(SettingsBuffer &buffer)
{
    buffer.text(&Settings::SecURL);
    buffer.check(&Settings::SecGet);
    buffer.check(&Settings::SecPost);
    buffer.check(&Settings::SecRef);
}

} // namespace sw::sync
