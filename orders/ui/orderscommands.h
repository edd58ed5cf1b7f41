#pragma once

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

} // namespace sw::orders
