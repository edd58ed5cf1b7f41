#pragma once

#include <QString>

#include <cstdio>

namespace sw {
class Prompts;
struct Settings;
}

namespace sw::mail {

// The command line's name of OutBox delivery (shopwarden-session --action).
inline constexpr char kSendMessagesAction[] = "Send Messages";

// Its exit codes, beside the session program's own (README, "Scheduled sending").
enum SendMessagesExitCode {
    MessagesSent = 0,          // every letter was accepted and moved to Sent Items (or none waited)
    MailConnectionFailed = 6,  // the mail server could not be reached or refused the login; nothing sent
    MailStopped = 7,           // the server refused a letter: the ones before it are in Sent Items
    MailLetterInvalid = 8,     // a letter cannot be sent as written (a line break in a header, no address)
};

// "Send Messages" for a scheduler: every OutBox letter, in the order they were written,
// over one connection, each moved to Sent Items once the server accepted it, as the
// window does. The protocol trail goes to `trail` (direction, tab, line); messages through
// `prompts`. Returns one of the codes above.
int sendOutBoxFromCommandLine(const QString &dataFolder, const Settings &settings, Prompts &prompts,
                              std::FILE *trail = stdout);

} // namespace sw::mail
