#include "sync/spoofprevention.h"

#include "config/settings.h"

namespace sw::sync {

QString SuggestedExpression(const QString &storeDomain)
{
    return DefaultSecURL(storeDomain);
}

bool RejectsEveryRequest(bool rejectGet, bool rejectPost)
{
    return rejectGet && rejectPost;
}

SpoofPrevention SpoofPrevention::load(const Settings &settings)
{
    return {settings.SecURL, settings.SecGet, settings.SecPost, settings.SecRef};
}

void SpoofPrevention::applyTo(Settings &settings) const
{
    settings.SecURL = SecURL;
    settings.SecGet = SecGet;
    settings.SecPost = SecPost;
    settings.SecRef = SecRef;
}

bool SpoofPrevention::apply(Settings &settings, const QString &dataFolder) const
{
    applyTo(settings);
    return SaveSettings(settings, dataFolder);
}

} // namespace sw::sync
