#pragma once

namespace sw {
class WindowHost;
}

namespace sw::settings {

// Puts the store option dialogs behind the Options menu's items: Web Documents, Company
// Information, Styles and Colors, Payment Types, Regional and Smart Taxes, Shipping
// Settings, Currency Conversion, Coupons, All Account Discount, Gift Wrapping and
// Merchant Accounts. Each opens modally, parented to the main window, and saves sw.ini
// into the host's data folder. `host` must outlive every dialog opened through it.
void registerCommands(WindowHost &host);

} // namespace sw::settings
