#pragma once

#include <QString>

namespace sw {

class Prompts;
class SecretBox;

inline constexpr char kSettingsFileName[] = "sw.ini";
inline constexpr char kCardListFileName[] = "ccitems.txt";

// The spoof-prevention pattern used when sw.ini has no SecURL: http or https addresses
// of the store's domain and of any of its subdomains, followed by a slash. A leading
// dot of the domain is dropped and every other dot is escaped.
QString DefaultSecURL(const QString &storeDomain);

// The configuration of the desk application, one member per key of sw.ini, named like
// the key and holding its default. Colours are Windows colour values (0x00BBGGRR).
// Rates are fractions (0.03 is 3 %). Protected keys hold their clear text here; only
// the file holds them sealed.
struct Settings
{
    // Section MAINC
    bool ChecksByMail = true;
    bool AskCCPhone = true;
    bool CardsByPhone = true;
    bool CC_Local = true;
    bool CC_Remote = false;
    bool CC_Rtime = false;
    bool AskCVV = false;
    bool AcceptCC = true;
    bool AcceptCoupons = true;
    bool TaxableIsDefault = true;
    bool UseShippingExtensions = false;
    bool CodOrders = false;
    bool PurchaseOrder = false;
    double CODFEE = 6.00;
    double AllAccountsDiscount = 0.03;
    double Basic_BaseShipping = 5.00;
    double basicPerItem_First = 3.00;
    double BasicPerItem_Second = 2.00;
    double Weightbased_BaseFee = 3.95;
    double Weightbased_CalcFee = 1.25;
    double AdvWeightBased_BaseFee = 3.95;
    double Basic_BasePercentage = 0.15;
    bool OrvaneGiftMode = false;
    bool TaxWrapping = false;
    // Accepting a certificate issued for another host would hand the site password to
    // anyone in the path, so it has to be switched on deliberately.
    bool IGNORE_INVALID_CERT = false;
    bool TaxesAsSelect = false;
    bool UseShipping = true;
    QString DefaultShippingMessage = QStringLiteral("UPS Ground");
    QString OrvaneManagerURL = QStringLiteral("https://www.example.com/cgi-bin/");
    QString ShippingMethod = QStringLiteral("basic");
    QString SMTPServer = QStringLiteral("smtp.example.com");
    QString SMTPhello;
    QString CompanyName = QStringLiteral("Your Company Name");
    QString CompanyStreet = QStringLiteral("1212 My Street Address");
    QString CompanyCity = QStringLiteral("Anytown");
    QString CompanyState = QStringLiteral("CA");
    QString CompanyZip = QStringLiteral("12345");
    QString OrvaneAffiliatelocation = QStringLiteral("http://www.example.com/cgi-bin/orvaneaffiliate.cgi");
    QString Home_page = QStringLiteral("http://www.example.com/");
    QString CGIBINLocation = QStringLiteral("http://www.example.com/cgi-bin");
    QString SSLCGIBINLocation = QStringLiteral("https://www.example.com/cgi-bin");
    bool UseSSL = true;
    bool SSLOnly = false;
    QString CompanyPhone = QStringLiteral("654-123-5467");
    QString TollFree = QStringLiteral("800-123-4567");
    QString OrderEmail = QStringLiteral("info@example.com");
    QString WEbMasterEmail = QStringLiteral("webmaster@example.com");
    QString infoMail = QStringLiteral("info@example.com");
    QString BillingMail = QStringLiteral("billing@example.com");
    QString store_entrance = QStringLiteral("http://www.example.com/store/main.html");
    QString policies_page = QStringLiteral("http://www.example.com/policies/");
    QString BGImagePath;
    int WeightMethod = 1;
    int BGColor = 16777215;
    int TextColor = 0;
    int LinkColor = 255;
    int VlinkColor = 8388608;
    int ALinkColor = 8421504;
    int DefWeight = 5;
    int SMTPPORT = 25;
    // HTTP authentication offered to the cart script's server when it asks for it.
    QString HTTPAuthUser;
    QString HTTPAuthPassword; // protected
    // The outgoing mail server: STARTTLS when it offers it, and a login when a user is set.
    bool SMTPStartTLS = true;
    QString SMTPUser;
    QString SMTPPassword; // protected
    // The store's domain name, shown in the status bar and the base of DefaultSecURL.
    QString StoreDomain;
    // Limits of one request to the cart script: a server that keeps a reply trickling is
    // cut off after RequestLimitSeconds, and a reply larger than MaxReplyMB megabytes is
    // refused. 0 or less (an unreadable number reads as 0) means the default.
    int RequestLimitSeconds = 900;
    int MaxReplyMB = 256;

    // Section ADVSHIPSEC
    QString UPSUsername;
    QString UPSPassword; // protected
    QString UPSKey;      // protected
    QString USPSUsername;
    QString USPSPassword; // protected
    QString OriginZip;
    bool CombineItems = false;
    bool USEUPS = false;
    bool USEUSPS = false;
    double AddHandling = 0.00;
    QString DefaultCurrencySymbol = QStringLiteral("$");
    QString DefaultCurrencyDisclaimer = QStringLiteral("USD");

    // Section SECINFO
    QString SecURL = DefaultSecURL(StoreDomain);
    bool SecGet = false;
    bool SecPost = false;
    bool SecRef = true;

    friend bool operator==(const Settings &, const Settings &) = default;
};

// A number as stored in sw.ini, in the decimal separator of the default QLocale (no
// group separators), cut to 255 characters. Text that is not a finite number gives 0.
double ReadSettingNumber(const QString &text);

// Fixed notation with 2 decimals after rounding to 7 significant digits ("6.00").
// Rounding works on the shortest decimal form of the value, halves away from zero.
// "0.00" for a value that is not finite. The default QLocale's decimal separator.
QString FormatMoneySetting(double value);

// Fixed notation with 5 decimals after rounding to 2 significant digits (0.125 gives
// "0.13000"); otherwise as FormatMoneySetting.
QString FormatRateSetting(double value);

// Fills `settings` from sw.ini: the program folder's copy when there is one (left by an
// older version), else the data folder's. Every key missing from the file gets its
// default; a missing file gives all defaults and creates nothing; an unreadable file
// leaves `settings` as it was. Then moves ccitems.txt from the program folder into the
// data folder (a failure is shown through `prompts` and ends the load), and moves a
// program-folder sw.ini by saving into the data folder and deleting the old file only
// when that save succeeded, so a failed move is tried again at the next start.
// Protected values that cannot be opened read as empty.
void LoadSettings(Settings &settings, const QString &programFolder, const QString &dataFolder,
                  Prompts &prompts, const SecretBox &secrets);
// As above with the current user's key (SecretBox::defaultKeyFile()).
void LoadSettings(Settings &settings, const QString &programFolder, const QString &dataFolder,
                  Prompts &prompts);

// Writes every key into dataFolder/sw.ini, creating the file when missing and keeping
// every other line of it; the file is replaced whole or not at all. Returns false when
// nothing could be written (missing data folder, unreadable file, write error) and also
// when a protected value could not be sealed: that key then keeps what the file held.
// A protected value stored with a key that cannot open it is kept while the setting is
// empty, so a key file that is unusable for a while does not cost the merchant the secret.
bool SaveSettings(const Settings &settings, const QString &dataFolder, const SecretBox &secrets);
bool SaveSettings(const Settings &settings, const QString &dataFolder);

// As SaveSettings, but all or nothing: when a protected value cannot be sealed the file
// is left exactly as it was. For a dialog's OK, which either saves what the merchant
// confirmed or nothing.
bool SaveSettingsAllOrNothing(const Settings &settings, const QString &dataFolder, const SecretBox &secrets);

} // namespace sw
