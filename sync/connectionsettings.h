#pragma once

namespace sw {
class SettingsBuffer;
}

namespace sw::sync {

// Shown every time the merchant clicks into the Hello box.
inline constexpr char kHelloNotice[] =
    "This field should be left blank in almost all cases. This is for advanced usage only. "
    "If you are not sure what to put in this field, then leave it empty.";

inline constexpr int kMinSmtpPort = 0;
inline constexpr int kMaxSmtpPort = 25000;

// What Net Connection Settings edits, in the order OK stores it: the address of the cart
// script (OrvaneManagerURL), the certificate rule (IGNORE_INVALID_CERT), the outgoing mail
// server (SMTPServer), its port (SMTPPORT, a whole number kept within kMinSmtpPort to
// kMaxSmtpPort), the greeting name (SMTPhello), STARTTLS (SMTPStartTLS) and the login
// (SMTPUser, and SMTPPassword, kept sealed). The address and the greeting are
// stored as typed, unchecked: a wrong address fails at the next session.
void declareConnectionSettings(SettingsBuffer &buffer);

} // namespace sw::sync
