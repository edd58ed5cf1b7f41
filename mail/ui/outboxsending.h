#pragma once

#include <QString>

namespace sw {
class Prompts;
struct Settings;
}

namespace sw::mail {

class TOUTBOXFORM;

// "Send Messages" of the OutBox window: delivers the letters the window shows (with its
// filter) over one connection to the mail server of `settings`, moving each accepted
// letter to Sent Items, while the window shows the progress and the protocol trail.
// A failure is reported through `prompts`; when no letter is left the window says so and
// closes.
void sendOutBox(TOUTBOXFORM &form, const Settings &settings, Prompts &prompts, const QString &folder);

} // namespace sw::mail
