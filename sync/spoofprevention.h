#pragma once

#include <QString>

namespace sw {
class SettingsBuffer;
}

namespace sw::sync {

inline constexpr char kBothRejectedWarning[] =
    "Rejecting both GET and POST requests will prevent Orvane from accepting items.";

// The expression offered for SecURL: addresses that begin with http:// or https://,
// optionally a run of letters, digits, hyphens and dots ending in a dot (a subdomain),
// then `storeDomain` with its dots taken literally (one leading dot dropped), then "/".
// An empty domain gives the prefix followed by "/". It is the same construction as the
// default of SecURL, so both stay in step.
QString SuggestedExpression(const QString &storeDomain);

// Whether the merchant is to be warned: rejecting both kinds of request leaves the site
// no way to take items into the cart.
bool RejectsEveryRequest(bool rejectGet, bool rejectPost);

// What Advanced Spoof Prevention edits, in the order OK stores it: the expression
// (SecURL, a regular expression for the site, stored as typed and never checked here) and
// the three rejection rules (SecGet, SecPost, SecRef). The desk application does not
// apply these rules itself; it publishes them to the site.
void declareSpoofPrevention(SettingsBuffer &buffer);

} // namespace sw::sync
