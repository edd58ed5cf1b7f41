#pragma once

#include <QString>

namespace sw {
class WindowHost;
}

namespace sw::mail {

struct LetterRecord;
class TNewMailMessage;
class TOUTBOXFORM;

// Puts the letter windows behind the main window's Post Office commands ("OutBox",
// "Sent Items", "New E-mail Messages", "Tessiva Templates") and creates the two
// windows that live for the whole run, hidden: the OutBox window and the New E-mail
// Message window (children of host.mainWindow()). `host` must outlive every window
// opened through it.
void registerCommands(WindowHost &host);

// The New Message dialog for one order (LetterRecord::fromOrder of the current order)
// or one customer: on OK the New E-mail Message window is shown on the letter started.
// For the Orders View's "Send Letter" and the customer windows' e-mail buttons.
void showNewMessageDialog(WindowHost &host, const LetterRecord &record);

// Sent Items filtered on one recipient; when none of its letters went to `address`,
// "No records in the Sent Box match this e-mail address." is shown instead. For the
// customer windows' "Sent Items Filter". Returns whether the window was shown.
bool showSentItemsFilteredOn(WindowHost &host, const QString &address);

// The two start-up windows, after registerCommands (null before).
TOUTBOXFORM *outBoxWindow(WindowHost &host);
TNewMailMessage *newMailMessageWindow(WindowHost &host);

} // namespace sw::mail
