#pragma once

#include <QString>

namespace sw {
struct Settings;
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

// The edit buffer of Advanced Spoof Prevention. The desk application does not apply
// these rules itself; it publishes them to the site.
struct SpoofPrevention
{
    // A regular expression for the site; stored as typed, never checked here.
    QString SecURL;
    bool SecGet = false;
    bool SecPost = false;
    bool SecRef = true;

    static SpoofPrevention load(const Settings &settings);
    void applyTo(Settings &settings) const;
    // applyTo() followed by SaveSettings into `dataFolder`. Returns false when sw.ini
    // could not be written; `settings` then holds the new values all the same.
    bool apply(Settings &settings, const QString &dataFolder) const;

    friend bool operator==(const SpoofPrevention &, const SpoofPrevention &) = default;
};

} // namespace sw::sync
