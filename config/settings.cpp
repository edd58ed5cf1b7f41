/*
 * Moves the program's settings between a Settings object and sw.ini by walking one key table,
 * where each row names the section, the key, the member and its written form. Reading gives each
 * listed member the file's value or a default. Saving loads the file on disk again and changes
 * only the listed keys, so foreign lines survive. Secrets pass through SecretBox, and fractional
 * numbers are rounded on their decimal digits and written in the default locale. LoadSettings also
 * moves files from the program folder to the data folder, deleting an old copy only after the new
 * one is written.
 */
#include "config/settings.h"

#include "common/prompts.h"
#include "common/textutil.h"
#include "config/inifile.h"
#include "config/secretbox.h"
#include "config/settingkey.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QSaveFile>

#include <charconv>
#include <cmath>
#include <optional>
#include <string>
#include <variant>

namespace sw {

namespace {

constexpr char kMain[] = "MAINC";
constexpr char kAdvancedShipping[] = "ADVSHIPSEC";
constexpr char kSecurity[] = "SECINFO";

// Longer text is cut to this length before it is parsed as a number.
constexpr qsizetype kMaxNumberLength = 255;
// Written in place of an infinite or undefined number. It reads back as 0 in any locale, because
// text that a locale cannot parse also gives 0.
const QString kFailedNumber = QStringLiteral("0.00");

const QString kCannotOpenFile = QStringLiteral("Cannot open file \"%1\". %2");
const QString kCannotCreateFile = QStringLiteral("Cannot create file \"%1\". %2");

using Form = SettingForm;
using Key = SettingKey;

// Every key in the order it is read and first written. StoreDomain precedes SECINFO
// because the default of SecURL is built from it.
const Key kKeys[] = {
    {kMain, "ChecksByMail", &Settings::ChecksByMail},
    {kMain, "AskCCPhone", &Settings::AskCCPhone},
    {kMain, "CardsByPhone", &Settings::CardsByPhone},
    {kMain, "CC_Local", &Settings::CC_Local},
    {kMain, "CC_Remote", &Settings::CC_Remote},
    {kMain, "CC_Rtime", &Settings::CC_Rtime},
    {kMain, "AskCVV", &Settings::AskCVV},
    {kMain, "AcceptCC", &Settings::AcceptCC},
    {kMain, "AcceptCoupons", &Settings::AcceptCoupons},
    {kMain, "TaxableIsDefault", &Settings::TaxableIsDefault},
    {kMain, "UseShippingExtensions", &Settings::UseShippingExtensions},
    {kMain, "CodOrders", &Settings::CodOrders},
    {kMain, "PurchaseOrder", &Settings::PurchaseOrder},
    {kMain, "CODFEE", &Settings::CODFEE, Form::Money},
    {kMain, "AllAccountsDiscount", &Settings::AllAccountsDiscount, Form::Rate},
    {kMain, "Basic_BaseShipping", &Settings::Basic_BaseShipping, Form::Money},
    {kMain, "basicPerItem_First", &Settings::basicPerItem_First, Form::Money},
    {kMain, "BasicPerItem_Second", &Settings::BasicPerItem_Second, Form::Money},
    {kMain, "Weightbased_BaseFee", &Settings::Weightbased_BaseFee, Form::Money},
    {kMain, "Weightbased_CalcFee", &Settings::Weightbased_CalcFee, Form::Money},
    {kMain, "AdvWeightBased_BaseFee", &Settings::AdvWeightBased_BaseFee, Form::Money},
    {kMain, "Basic_BasePercentage", &Settings::Basic_BasePercentage, Form::Rate},
    {kMain, "OrvaneGiftMode", &Settings::OrvaneGiftMode},
    {kMain, "TaxWrapping", &Settings::TaxWrapping},
    {kMain, "IGNORE_INVALID_CERT", &Settings::IGNORE_INVALID_CERT},
    {kMain, "TaxesAsSelect", &Settings::TaxesAsSelect},
    {kMain, "UseShipping", &Settings::UseShipping},
    {kMain, "DefaultShippingMessage", &Settings::DefaultShippingMessage},
    {kMain, "OrvaneManagerURL", &Settings::OrvaneManagerURL},
    {kMain, "ShippingMethod", &Settings::ShippingMethod},
    {kMain, "SMTPServer", &Settings::SMTPServer},
    {kMain, "SMTPhello", &Settings::SMTPhello},
    {kMain, "CompanyName", &Settings::CompanyName},
    {kMain, "CompanyStreet", &Settings::CompanyStreet},
    {kMain, "CompanyCity", &Settings::CompanyCity},
    {kMain, "CompanyState", &Settings::CompanyState},
    {kMain, "CompanyZip", &Settings::CompanyZip},
    {kMain, "OrvaneAffiliatelocation", &Settings::OrvaneAffiliatelocation},
    {kMain, "Home_page", &Settings::Home_page},
    {kMain, "CGIBINLocation", &Settings::CGIBINLocation},
    {kMain, "SSLCGIBINLocation", &Settings::SSLCGIBINLocation},
    {kMain, "UseSSL", &Settings::UseSSL},
    {kMain, "SSLOnly", &Settings::SSLOnly},
    {kMain, "CompanyPhone", &Settings::CompanyPhone},
    {kMain, "TollFree", &Settings::TollFree},
    {kMain, "OrderEmail", &Settings::OrderEmail},
    {kMain, "WEbMasterEmail", &Settings::WEbMasterEmail},
    {kMain, "infoMail", &Settings::infoMail},
    {kMain, "BillingMail", &Settings::BillingMail},
    {kMain, "store_entrance", &Settings::store_entrance},
    {kMain, "policies_page", &Settings::policies_page},
    {kMain, "BGImagePath", &Settings::BGImagePath},
    {kMain, "WeightMethod", &Settings::WeightMethod},
    {kMain, "BGColor", &Settings::BGColor},
    {kMain, "TextColor", &Settings::TextColor},
    {kMain, "LinkColor", &Settings::LinkColor},
    {kMain, "VlinkColor", &Settings::VlinkColor},
    {kMain, "ALinkColor", &Settings::ALinkColor},
    {kMain, "DefWeight", &Settings::DefWeight},
    {kMain, "SMTPPORT", &Settings::SMTPPORT},
    {kMain, "HTTPAuthUser", &Settings::HTTPAuthUser},
    {kMain, "HTTPAuthPassword", &Settings::HTTPAuthPassword, Form::Secret},
    {kMain, "SMTPStartTLS", &Settings::SMTPStartTLS},
    {kMain, "SMTPUser", &Settings::SMTPUser},
    {kMain, "SMTPPassword", &Settings::SMTPPassword, Form::Secret},
    {kMain, "StoreDomain", &Settings::StoreDomain},
    {kMain, "RequestLimitSeconds", &Settings::RequestLimitSeconds},
    {kMain, "MaxReplyMB", &Settings::MaxReplyMB},

    {kAdvancedShipping, "UPSUsername", &Settings::UPSUsername},
    {kAdvancedShipping, "UPSPassword", &Settings::UPSPassword, Form::Secret},
    {kAdvancedShipping, "UPSKey", &Settings::UPSKey, Form::Secret},
    {kAdvancedShipping, "USPSUsername", &Settings::USPSUsername},
    {kAdvancedShipping, "USPSPassword", &Settings::USPSPassword, Form::Secret},
    {kAdvancedShipping, "OriginZip", &Settings::OriginZip},
    {kAdvancedShipping, "CombineItems", &Settings::CombineItems},
    {kAdvancedShipping, "USEUPS", &Settings::USEUPS},
    {kAdvancedShipping, "USEUSPS", &Settings::USEUSPS},
    {kAdvancedShipping, "AddHandling", &Settings::AddHandling, Form::Money},
    {kAdvancedShipping, "DefaultCurrencySymbol", &Settings::DefaultCurrencySymbol},
    {kAdvancedShipping, "DefaultCurrencyDisclaimer", &Settings::DefaultCurrencyDisclaimer},

    {kSecurity, "SecURL", &Settings::SecURL},
    {kSecurity, "SecGet", &Settings::SecGet},
    {kSecurity, "SecPost", &Settings::SecPost},
    {kSecurity, "SecRef", &Settings::SecRef},
};

// Joins several lambdas into one object with overloaded call operators, so std::visit picks the
// one for the member's type. A type added to SettingMember without a matching lambda stops the
// build.
template<class... Ts>
struct Overloaded : Ts...
{
    using Ts::operator()...;
};

// A value's decimal digits: 0.d1d2d3... times 10^exponent, no trailing zeros; no
// digits at all is zero. Rounding on these digits rounds the number as a person reads
// it (0.125 to two digits is 0.13), which rounding the binary value would not.
struct Decimal
{
    bool negative = false;
    // 12.5 is held as "125" with exponent 2.
    std::string digits;
    // Zero or negative for small values: 0.05 is "5" with exponent -1.
    int exponent = 0;
};

// The exponent counts from the front of the digits, so removing zeros at the back leaves the value
// unchanged. A value of zero ends up with no digits, the form that the other helpers test for.
void dropTrailingZeros(Decimal &d)
{
    while (!d.digits.empty() && d.digits.back() == '0')
        d.digits.pop_back();
}

// Needs a finite value, which formatSetting checks first; infinity has no digits or exponent to
// take apart.
Decimal toDecimal(double value)
{
    char text[64];
    // Without a precision, to_chars writes the shortest text that reads back as the same double,
    // so 0.125 gives "1.25e-01" and not a long binary expansion.
    const auto result = std::to_chars(text, text + sizeof text, value, std::chars_format::scientific);
    std::string_view s(text, size_t(result.ptr - text));
    Decimal d;
    if (s.front() == '-') {
        d.negative = true;
        s.remove_prefix(1);
    }
    const size_t e = s.find('e');
    for (const char c : s.substr(0, e)) {
        if (c != '.')
            d.digits += c;
    }
    int exponent = 0;
    const std::string_view exponentText = s.substr(e + 1);
    // from_chars does not accept a leading plus sign, so it is stepped over; a minus sign is
    // accepted.
    std::from_chars(exponentText.data() + (exponentText.front() == '+' ? 1 : 0),
                    exponentText.data() + exponentText.size(), exponent);
    // The text has one digit before the point and Decimal has none, hence the extra 1: "1.25e-01"
    // becomes "125" with exponent 0.
    d.exponent = exponent + 1;
    dropTrailingZeros(d);
    return d;
}

// Keeps the first `keep` digits, rounding half away from zero.
void keepDigits(Decimal &d, int keep)
{
    if (keep >= int(d.digits.size()))
        return;
    // The first digit lies at least two places beyond the last one kept, so the value is below
    // half a unit and rounds to zero: 0.0005 to two decimals asks for -1 digits.
    if (keep < 0) {
        d.digits.clear();
        return;
    }
    // With keep at 0 the first digit alone decides: 0.005 to two decimals rounds up to 0.01, and
    // 0.004 becomes zero.
    const bool up = d.digits[size_t(keep)] >= '5';
    d.digits.resize(size_t(keep));
    if (up) {
        int i = keep - 1;
        // The carry runs left through the nines, turning each into a zero.
        while (i >= 0 && d.digits[size_t(i)] == '9')
            d.digits[size_t(i--)] = '0';
        // All kept digits were nines, so the number grows by a place. 9.995 to two decimals is
        // "9995" with exponent 1; it keeps "999", which becomes "1000" with exponent 2, that is
        // 10.
        if (i < 0) {
            d.digits.insert(d.digits.begin(), '1');
            ++d.exponent;
        } else {
            ++d.digits[size_t(i)];
        }
    }
    dropTrailingZeros(d);
}

double toDouble(const Decimal &d)
{
    // Also drops the sign, so a tiny negative amount is written as 0.00 without a minus.
    if (d.digits.empty())
        return 0.0;
    const std::string text = (d.negative ? "-0." : "0.") + d.digits + 'e' + std::to_string(d.exponent);
    double value = 0.0;
    // Parsing the text gives the double nearest to the rounded digits, without the error of
    // repeated multiplication by ten.
    std::from_chars(text.data(), text.data() + text.size(), value);
    return value;
}

// Rounds to a number of significant digits first, then to a number of decimals, so whichever limit
// is stricter decides.
QString formatSetting(double value, int significant, int decimals)
{
    if (!std::isfinite(value))
        return kFailedNumber;
    Decimal d = toDecimal(value);
    // With 7 significant digits, 123456.789 becomes 123456.8, which two decimals then show as
    // 123456.80.
    keepDigits(d, significant);
    // The exponent is the count of digits before the point, so adding the decimals gives the
    // digits to keep: 1234.567 has exponent 4, keeps 6 and becomes 1234.57.
    keepDigits(d, d.exponent + decimals);
    QLocale locale;
    // Group separators are left out because ReadSettingNumber rejects them and would read the
    // number back as 0.
    locale.setNumberOptions(locale.numberOptions() | QLocale::OmitGroupSeparator);
    return locale.toString(toDouble(d), 'f', decimals);
}

// Any nonzero whole number is true; text that is not a whole number, including an empty value,
// gives the fallback.
bool readBool(const QString &text, bool fallback)
{
    bool ok = false;
    const int number = text.toInt(&ok);
    return ok ? number != 0 : fallback;
}

// A number outside the range of int also fails to parse, so "99999999999" gives the fallback.
int readInt(const QString &text, int fallback)
{
    bool ok = false;
    const int number = text.toInt(&ok);
    return ok ? number : fallback;
}

// Every member in the table is assigned, so nothing the caller had in those members remains. An
// empty `ini` sets them all to defaults.
void readSettings(const IniFile &ini, Settings &settings, const SecretBox &secrets)
{
    const Settings defaults;
    for (const Key &key : kKeys) {
        const std::optional<QString> text = ini.value(QString::fromLatin1(key.section), QString::fromLatin1(key.name));
        // A malformed bool or int falls back to its default, but a malformed fractional number
        // becomes 0; its default applies only when the key is absent.
        std::visit(Overloaded{
                       [&](bool Settings::*m) { settings.*m = text ? readBool(*text, defaults.*m) : defaults.*m; },
                       [&](int Settings::*m) { settings.*m = text ? readInt(*text, defaults.*m) : defaults.*m; },
                       [&](double Settings::*m) { settings.*m = text ? ReadSettingNumber(*text) : defaults.*m; },
                       [&](QString Settings::*m) {
                           // SecURL's default uses the StoreDomain just read in this same loop,
                           // which is why the order of the table matters. A secret that cannot be
                           // opened becomes empty, and storedSecret depends on that to recognize
                           // it at the next save.
                           if (!text)
                               settings.*m = m == &Settings::SecURL ? DefaultSecURL(settings.StoreDomain) : defaults.*m;
                           else if (key.form == Form::Secret)
                               settings.*m = secrets.open(*text).value_or(QString());
                           else
                               settings.*m = *text;
                       },
                   },
                   key.member);
    }
}

// Chooses the text to write for a secret, keeping the sealed form already in the file where it
// still applies. A new seal would differ each time because of its random nonce, and the line would
// change at every save.
std::optional<QString> storedSecret(const SecretBox &secrets, const QString &clear, const std::optional<QString> &stored)
{
    if (stored && SecretBox::isSealed(*stored)) {
        const std::optional<QString> current = secrets.open(*stored);
        // A value that opens is kept if its text is unchanged. One that does not open was loaded
        // as empty, so a still empty member means nobody entered a new secret: the stored form
        // stays and can be opened once its key is back. Clearing a secret that does open falls
        // through and is written as empty.
        if (current ? *current == clear : clear.isEmpty())
            return *stored;
    }
    return secrets.seal(clear);
}

// Sets every key in `ini`; false when a protected value could not be sealed (that key
// keeps what `ini` held).
bool writeSettings(IniFile &ini, const Settings &settings, const SecretBox &secrets)
{
    bool complete = true;
    for (const Key &key : kKeys) {
        const QString section = QLatin1String(key.section);
        const QString name = QLatin1String(key.name);
        // std::visit needs the same return type from every lambda, so all of them return an
        // optional although only a secret can be missing.
        const std::optional<QString> text = std::visit(
            Overloaded{
                [&](bool Settings::*m) -> std::optional<QString> { return QString(settings.*m ? u'1' : u'0'); },
                [&](int Settings::*m) -> std::optional<QString> { return QString::number(settings.*m); },
                [&](double Settings::*m) -> std::optional<QString> {
                    return key.form == Form::Rate ? FormatRateSetting(settings.*m) : FormatMoneySetting(settings.*m);
                },
                [&](QString Settings::*m) -> std::optional<QString> {
                    if (key.form == Form::Secret)
                        return storedSecret(secrets, settings.*m, ini.value(section, name));
                    return settings.*m;
                },
            },
            key.member);
        // A failed secret does not stop the loop; the remaining keys are still set.
        if (text)
            ini.setValue(section, name, *text);
        else
            complete = false;
    }
    return complete;
}

// What to do when a secret cannot be sealed: write the other keys and still report failure, or
// write nothing.
enum class Partial { Written, Refused };

// `startFrom` is the content a new file begins with; an existing file is always the base.
// With Partial::Refused a value that cannot be sealed leaves the file as it was.
bool saveSettings(const Settings &settings, const QString &dataFolder, const SecretBox &secrets,
                  const IniFile &startFrom, Partial partial = Partial::Written)
{
    // The data folder must exist already; it is not created here.
    if (!QFileInfo(dataFolder).isDir())
        return false;
    const QString fileName = QDir(dataFolder).filePath(QLatin1String(kSettingsFileName));
    IniFile ini;
    // The file is loaded afresh for each save, so lines added to it since the settings were read
    // are kept.
    switch (ini.load(fileName)) {
    case IniFile::LoadStatus::Unreadable:
        // Saving over a file that cannot be read would lose the lines it holds.
        return false;
    case IniFile::LoadStatus::Missing:
        // When sw.ini moves to a new folder, this carries its comments and unknown keys along.
        ini = startFrom;
        break;
    case IniFile::LoadStatus::Loaded:
        break;
    }
    const bool complete = writeSettings(ini, settings, secrets);
    if (!complete && partial == Partial::Refused)
        return false;
    // The save comes first in the condition, so an incomplete set is still written before false is
    // returned.
    return ini.save(fileName) && complete;
}

// Copies the card list byte for byte into the data folder and removes the old copy;
// false, after showing why, when it could not be read or written.
bool moveCardList(const QString &programFolder, const QString &dataFolder, Prompts &prompts)
{
    const QString from = QDir(programFolder).filePath(QLatin1String(kCardListFileName));
    // Without an old list there is nothing to move, which counts as success and is the usual case
    // after the first move.
    if (!QFileInfo(from).isFile())
        return true;
    QFile source(from);
    if (!source.open(QIODevice::ReadOnly)) {
        prompts.error(kCannotOpenFile.arg(QDir::toNativeSeparators(from), source.errorString()));
        return false;
    }
    const QByteArray lines = source.readAll();
    // readAll has no failure result of its own: a read error just gives shorter data, so the
    // file's error state has to be asked for.
    if (source.error() != QFileDevice::NoError) {
        prompts.error(kCannotOpenFile.arg(QDir::toNativeSeparators(from), source.errorString()));
        return false;
    }
    source.close();

    const QString to = QDir(dataFolder).filePath(QLatin1String(kCardListFileName));
    QSaveFile target(to);
    // The conditions run in order, and commit is reached only after a full write; until then an
    // existing list in the data folder stays as it was.
    if (!target.open(QIODevice::WriteOnly) || target.write(lines) != lines.size() || !target.commit()) {
        prompts.error(kCannotCreateFile.arg(QDir::toNativeSeparators(to), target.errorString()));
        return false;
    }
    // Removed only after the commit, so a complete copy exists at every moment.
    QFile::remove(from);
    return true;
}

} // namespace

// The returned pointer refers to the static table and stays valid for the whole run.
const SettingKey *findSettingKey(const SettingMember &member)
{
    for (const Key &key : kKeys) {
        // Variants compare their type before their value, so members of different types never
        // match.
        if (key.member == member)
            return &key;
    }
    return nullptr;
}

QString DefaultSecURL(const QString &storeDomain)
{
    // The pattern already allows an optional subdomain ending in a dot, so one leading dot of the
    // domain is dropped: ".shop.test" becomes "shop.test".
    const QString domain = storeDomain.startsWith(u'.') ? storeDomain.sliced(1) : storeDomain;
    // The dots of the domain are escaped to match only themselves, giving shop\.test, and a slash
    // must follow the domain directly.
    return QStringLiteral("^https?://([a-zA-Z0-9\\-\\.]*\\.)?")
           + ReplaceAllNoCase(QStringLiteral("."), domain, QStringLiteral("\\.")) + u'/';
}

// Gives 0 for anything that is not a finite number. Where the comma groups digits, "1,234.50" is
// rejected as a whole and also gives 0.
double ReadSettingNumber(const QString &text)
{
    QLocale locale;
    locale.setNumberOptions(locale.numberOptions() | QLocale::RejectGroupSeparator);
    bool ok = false;
    const double value = locale.toDouble(QStringView(text).left(kMaxNumberLength), &ok);
    return ok && std::isfinite(value) ? value : 0.0;
}

// Amounts keep at most 7 significant digits and show 2 decimals: 0.125 is written as 0.13 where
// the locale uses a point.
QString FormatMoneySetting(double value)
{
    return formatSetting(value, 7, 2);
}

// Rates keep only 2 significant digits, although 5 decimals are written: 0.12345 becomes 0.12000.
QString FormatRateSetting(double value)
{
    return formatSetting(value, 2, 5);
}

// Whether a protected key holds a value typed into the file by hand, not yet sealed.
bool hasClearSecret(const IniFile &ini)
{
    // Looks at the file's text and not at the loaded settings, where a sealed and a typed secret
    // can no longer be told apart.
    for (const Key &key : kKeys) {
        if (key.form != Form::Secret)
            continue;
        const auto text = ini.value(QString::fromLatin1(key.section), QString::fromLatin1(key.name));
        if (text && !text->isEmpty() && !SecretBox::isSealed(*text))
            return true;
    }
    return false;
}

// Settings are filled before any file is moved, so the caller has them even when the move fails.
void LoadSettings(Settings &settings, const QString &programFolder, const QString &dataFolder,
                  Prompts &prompts, const SecretBox &secrets)
{
    const QString oldFile = QDir(programFolder).filePath(QLatin1String(kSettingsFileName));
    // While an old sw.ini is still in the program folder, it is read in preference to the one in
    // the data folder.
    const bool moving = QFileInfo(oldFile).isFile();
    IniFile ini;
    const IniFile::LoadStatus status
        = ini.load(moving ? oldFile : QDir(dataFolder).filePath(QLatin1String(kSettingsFileName)));
    // An unreadable file leaves the caller's values as they are; a missing one sets the defaults.
    if (status != IniFile::LoadStatus::Unreadable)
        readSettings(ini, settings, secrets);

    // Stopping here also leaves the old sw.ini in place, so the next start tries both moves again.
    // Further down, the old file is removed only if saveSettings returned true, which includes
    // sealing every secret.
    if (!moveCardList(programFolder, dataFolder, prompts))
        return;

    // An old file that could not be read is left alone: saving would replace its values
    // with defaults.
    if (moving && status == IniFile::LoadStatus::Loaded && saveSettings(settings, dataFolder, secrets, ini))
        QFile::remove(oldFile);
    // A password typed into the file (there is no dialog for some of them) is sealed at
    // once rather than left readable until the next save.
    else if (!moving && status == IniFile::LoadStatus::Loaded && hasClearSecret(ini))
        saveSettings(settings, dataFolder, secrets, ini);
}

void LoadSettings(Settings &settings, const QString &programFolder, const QString &dataFolder, Prompts &prompts)
{
    LoadSettings(settings, programFolder, dataFolder, prompts, SecretBox(SecretBox::defaultKeyFile()));
}

// A false result does not always mean that nothing was written: if only a secret could not be
// sealed, the other keys are in the file.
bool SaveSettings(const Settings &settings, const QString &dataFolder, const SecretBox &secrets)
{
    return saveSettings(settings, dataFolder, secrets, IniFile());
}

bool SaveSettings(const Settings &settings, const QString &dataFolder)
{
    return SaveSettings(settings, dataFolder, SecretBox(SecretBox::defaultKeyFile()));
}

// Unlike SaveSettings, a secret that cannot be sealed makes this return before the file is
// written, so false means the old content is still there.
bool SaveSettingsAllOrNothing(const Settings &settings, const QString &dataFolder, const SecretBox &secrets)
{
    return saveSettings(settings, dataFolder, secrets, IniFile(), Partial::Refused);
}

} // namespace sw
