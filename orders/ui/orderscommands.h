#pragma once

#include <functional>

namespace sw {
class WindowHost;
}

namespace sw::orders {

class TOrdersView;

// Puts the Orders View behind the main window's "Orders" command. `host` must outlive
// every window opened through it.
void registerCommands(WindowHost &host);

// Opens the one Orders View, or brings it to the front on its "Main Orders View" tab,
// under the wait cursor. Other windows call it before ShowCustomView.
TOrdersView *showOrdersView(WindowHost &host);

// The Customer Pop-Up of the current order lives with the customer windows, which put
// it here when they register, so this library never links them. `notesTab` selects the
// pop-up's "Notes" tab. Orders Views opened afterwards offer it under "Profile" and
// "Customer Notes"; without it those commands say that the part is missing.
using CustomerPopUpOpener = std::function<void(WindowHost &host, bool notesTab)>;
void setCustomerPopUpOpener(CustomerPopUpOpener opener);

} // namespace sw::orders
