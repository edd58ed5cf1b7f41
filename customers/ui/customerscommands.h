#pragma once

namespace sw {
class WindowHost;
}

namespace sw::customers {

class TMainCustomersView;

// Puts the Customers View behind the main window's "Customers" command and the Customer
// Pop-Up behind the Orders View's "Profile" and "Customer Notes". `host` must outlive
// every window opened through it.
void registerCommands(WindowHost &host);

// Opens the one Customers View, or brings it to the front.
TMainCustomersView *showCustomersView(WindowHost &host);

// The Customer Pop-Up of the Orders View's current order, on its first tab or on
// "Notes"; modal.
void showCustomerPopUp(WindowHost &host, bool notesTab);

} // namespace sw::customers
