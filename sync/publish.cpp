/*
 * Turns the shop's settings and tables into the form body that has the site regenerate its
 * configuration. BuildConfigurationText() appends to one byte array in a fixed order: the card
 * list, the CONFIG_ pairs written through PairWriter, then one string per entry of tableStrings(),
 * each built by BuildTableString(). PublishBody() puts the password and the command in front of
 * that text. A card list or table that fails is logged and left out, and the rest is still built.
 * TableStringTerminator() and IsProtectedPair() answer from the same lists that the building uses,
 * so the two cannot drift apart.
 */
#include "sync/publish.h"

#include "sync/sessionlog.h"
#include "sync/siteprotocol.h"

#include "common/textutil.h"
#include "config/settings.h"
#include "store/datamodule/maindata.h"
#include "store/dataset/dataset.h"

#include <QDir>
#include <QFile>
#include <QLocale>

#include <cmath>
#include <utility>
#include <vector>

namespace sw::sync {

namespace {

const QString kFunction = QStringLiteral("Function");
const QString kInternalTrouble = QStringLiteral("Internal Trouble");

// Stands in for the COD fee pair when the fee is not a number the site could read.
const char kCodFeeFallback[] = "CONFIG_codfee=6.00&";

QLocale numberLocale()
{
    // Only the group separator is switched off: where the locale groups by commas, 1234.5 goes out
    // as 1234.5 and not as 1,234.5. The decimal sign stays the locale's own.
    QLocale locale;
    locale.setNumberOptions(locale.numberOptions() | QLocale::OmitGroupSeparator);
    return locale;
}

// The shortest decimal text that reads back as the same number, in the default locale
// without group separators. A value that is not finite sends 0, as sw.ini reads it.
QString generalText(double value)
{
    if (!std::isfinite(value))
        return QStringLiteral("0");
    return numberLocale().toString(value, 'g', QLocale::FloatingPointShortest);
}

// Money columns carry four decimals. The site expects amounts with the two currency
// decimals ("5.00"), but a fee stored with finer decimals is sent with them rather than
// rounded away.
QString moneyColumnText(double value)
{
    QString text = numberLocale().toString(value, 'f', 4);
    // At most two zeros are dropped, which keeps the two currency decimals: 5.0000 becomes 5.00,
    // 5.1250 becomes 5.125, and 5.1234 stays as it is.
    for (int i = 0; i < 2 && text.endsWith(QLatin1Char('0')); ++i)
        text.chop(1);
    return text;
}

QString fieldText(const store::Field &field, bool flag)
{
    // The flag test comes first, so a column listed as a flag is sent as 1 or 0 whatever its kind.
    // A null money field skips the money format, so that it is not sent as an amount of zero, and
    // falls through to asString().
    if (flag)
        return FlagText(field.asBoolean());
    if (field.kind() == store::FieldKind::Money && !field.isNull())
        return moneyColumnText(field.asMoney());
    return field.asString();
}

void appendCardTypes(QByteArray &out, const QString &dataFolder, SessionLog &log)
{
    // The card list is optional: a missing file adds no pair and logs nothing, while a file that
    // exists but cannot be opened is logged. In both cases the caller carries on with the
    // settings.
    QFile file(QDir(dataFolder).filePath(QLatin1String(kCardListFileName)));
    if (!file.exists())
        return;
    if (!file.open(QIODevice::ReadOnly)) {
        log.AddLogEntry(kInternalTrouble, QStringLiteral("The card list %1 cannot be read: %2")
                                              .arg(QDir::toNativeSeparators(file.fileName()), file.errorString()));
        return;
    }
    QByteArray text = file.readAll();
    // A UTF-8 byte order mark would otherwise become part of the first card name.
    if (text.startsWith("\xEF\xBB\xBF"))
        text.remove(0, 3);
    // As a string list loads a file: a line break at the very end starts no empty line.
    for (const QString &line : sectionLines(text)) {
        // The same pair name is repeated for every line, so the order of the cards in the file is
        // the order in which the site receives them.
        out += "cccard=";
        out += UrlEncode(line);
        out += '&';
    }
}

// Appends "name" + value + "&" in the value forms the cart script reads.
class PairWriter
{
public:
    explicit PairWriter(QByteArray &out) : m_out(out) {}

    void text(const char *name, const QString &value) { append(name, UrlEncode(value)); }
    void raw(const char *name, const QString &value) { append(name, value.toUtf8()); }
    void flag(const char *name, bool value) { append(name, FlagText(value).toLatin1()); }
    void integer(const char *name, int value) { append(name, QByteArray::number(value)); }
    // A value that is not finite formats as zero.
    void money(const char *name, double value) { append(name, UrlEncode(FormatMoneySetting(value))); }
    void general(const char *name, double value) { append(name, generalText(value).toUtf8()); }
    void literal(const char *pair) { m_out += pair; }

private:
    // The name must already end in "=", since none is added here. The closing "&" lets the next
    // pair follow directly.
    void append(const char *name, const QByteArray &value)
    {
        m_out += name;
        m_out += value;
        m_out += '&';
    }

    // Held by reference: the array must outlive the writer, and each call appends to whatever it
    // already contains.
    QByteArray &m_out;
};

QString bodyTag(const Settings &s)
{
    QString tag = QStringLiteral("<BODY");
    if (!s.BGImagePath.isEmpty())
        tag += QStringLiteral(" BACKGROUND=\"%1\"").arg(s.BGImagePath);
    // The five colours are written even when no background image is set; only the BACKGROUND
    // attribute depends on its setting.
    const std::pair<const char *, int> colours[] = {
        {"BGCOLOR", s.BGColor}, {"TEXT", s.TextColor}, {"LINK", s.LinkColor},
        {"VLINK", s.VlinkColor}, {"ALINK", s.ALinkColor},
    };
    for (const auto &[attribute, colour] : colours)
        tag += QStringLiteral(" %1=\"%2\"").arg(QLatin1String(attribute), HtmlColor(colour));
    return tag + QLatin1Char('>');
}

// The pairs that carry the carriers' passwords and key, with their "=".
constexpr const char *kProtectedPairs[] = {"CONFIG_ups_password=", "CONFIG_ups_key=", "CONFIG_usps_password="};

void appendPairs(QByteArray &out, const Settings &s)
{
    PairWriter w(out);
    w.text("CONFIG_body=", bodyTag(s));
    w.flag("CONFIG_accept_cc=", s.AcceptCC);
    w.flag("CONFIG_remote_cc=", s.CC_Remote);
    w.flag("CONFIG_accept_cc=", s.AcceptCC);
    w.flag("CONFIG_accept_cc=", s.AcceptCC);
    w.flag("CONFIG_accept_cc_phone=", s.CardsByPhone);
    w.flag("CONFIG_accept_mailchecks=", s.ChecksByMail);
    w.flag("CONFIG_accept_cod=", s.CodOrders);
    w.flag("CONFIG_accept_pos=", s.PurchaseOrder);
    // The test has to come before money(), which would turn a value that is not finite into a fee
    // of zero. The fallback pair sends 6.00 instead.
    if (std::isfinite(s.CODFEE))
        w.money("CONFIG_codfee=", s.CODFEE);
    else
        w.literal(kCodFeeFallback);
    w.money("CONFIG_basic_base=", s.Basic_BaseShipping);
    w.money("CONFIG_basic_percentage=", s.Basic_BasePercentage);
    w.money("CONFIG_basicshipit_base=", s.Weightbased_BaseFee);
    w.money("CONFIG_advancedshipit_base=", s.AdvWeightBased_BaseFee);
    w.money("CONFIG_basicshipit_multiplier=", s.Weightbased_CalcFee);
    w.text("CONFIG_default_shipping_message=", s.DefaultShippingMessage);
    w.money("CONFIG_peritem_first=", s.basicPerItem_First);
    w.money("CONFIG_peritem_additional=", s.BasicPerItem_Second);
    w.text("CONFIG_shipping_method=", s.ShippingMethod);
    // The custom shipping methods are calculated by the site itself, so they need
    // shipping switched on whatever the setting says.
    w.flag("CONFIG_use_shipping=",
           s.ShippingMethod.toLower().contains(QLatin1String("my_custom_")) || s.UseShipping);
    w.integer("CONFIG_weight_safety=", s.DefWeight);
    w.raw("CONFIG_policies_page=", s.policies_page);
    w.raw("CONFIG_shopping_entrance=", s.store_entrance);
    w.raw("CONFIG_home_page=", s.Home_page);
    w.general("CONFIG_all_account_discount=", s.AllAccountsDiscount);
    w.flag("CONFIG_go_gift=", s.OrvaneGiftMode);
    w.text("CONFIG_infomail=", s.infoMail);
    w.text("CONFIG_company_name=", s.CompanyName);
    w.text("CONFIG_company_street=", s.CompanyStreet);
    w.text("CONFIG_company_city=", s.CompanyCity);
    w.text("CONFIG_company_state=", s.CompanyState);
    w.text("CONFIG_company_zip=", s.CompanyZip);
    w.text("CONFIG_phone=", s.CompanyPhone);
    w.text("CONFIG_company_phone=", s.CompanyPhone);
    w.flag("CONFIG_taxes_as_select=", s.TaxesAsSelect);
    w.text("CONFIG_tollfree=", s.TollFree);
    w.text("CONFIG_ordermail=", s.OrderEmail);
    w.text("CONFIG_webmaster=", s.WEbMasterEmail);
    w.text("CONFIG_billing=", s.BillingMail);
    w.flag("CONFIG_use_coupons=", s.AcceptCoupons);
    w.flag("CONFIG_use_coupons=", s.AcceptCoupons);
    w.flag("CONFIG_taxable=", s.TaxableIsDefault);
    w.flag("CONFIG_wrapping_is_taxable=", s.TaxWrapping);
    w.text("CONFIG_sec_urlexp=", s.SecURL);
    w.flag("CONFIG_sec_reject_get=", s.SecGet);
    w.flag("CONFIG_sec_reject_post=", s.SecPost);
    w.flag("CONFIG_sec_reject_nullref=", s.SecRef);
    w.flag("CONFIG_use_shipit_extensions=", s.UseShippingExtensions);
    w.flag("CONFIG_useups=", s.USEUPS);
    w.flag("CONFIG_useusps=", s.USEUSPS);
    w.flag("CONFIG_combine_items=", s.CombineItems);
    w.flag("CONFIG_cc_rtime=", s.CC_Rtime);
    w.flag("CONFIG_ask_cvv=", s.AskCVV);
    w.flag("CONFIG_use_ssl=", s.UseSSL);
    w.flag("CONFIG_ssl_only=", s.SSLOnly);
    w.text("CONFIG_def_money_sign_text=", s.DefaultCurrencyDisclaimer);
    w.text("CONFIG_money_sign=", s.DefaultCurrencySymbol);
    w.flag("CONFIG_askccphone=", s.AskCCPhone);
    w.text("CONFIG_ups_username=", s.UPSUsername);
    // The name is taken from kProtectedPairs by position, so the pair sent and the pair
    // IsProtectedPair() recognises are the same text. Reordering that array would send these
    // values under each other's names.
    w.text(kProtectedPairs[0], s.UPSPassword);
    w.text(kProtectedPairs[1], s.UPSKey);
    w.text("CONFIG_usps_username=", s.USPSUsername);
    w.text(kProtectedPairs[2], s.USPSPassword);
    w.text("CONFIG_shipping_origin_zip=", s.OriginZip);
    w.text("CONFIG_cgi_bin=", s.CGIBINLocation);
    w.text("CONFIG_ssl_cgi_bin=", s.SSLCGIBINLocation);
    w.integer("CONFIG_read_weight_method=", s.WeightMethod);
    w.money("CONFIG_add_handling=", s.AddHandling);
}

struct TableStringDef
{
    // A pointer to member, not to a table: the list can be built once without a data module, and
    // BuildConfigurationText() applies it to the module it is given.
    store::Table *const store::TMainDataMod::*table;
    const char *name;
    QStringList fields;
    // Names from `fields` whose values go out as 1 or 0. A name that is missing from `fields` has
    // no effect.
    QStringList flagFields;
    const char *terminator;
    const char *progressText;  // empty: nothing logged before the table
    const char *errorText;
    const char *errorType;
};

const std::vector<TableStringDef> &tableStrings()
{
    // Built on the first call and shared afterwards. The order of the entries is the order of the
    // strings in the body and of the progress lines in the log, and the order of `fields` is the
    // column order within a record.
    static const std::vector<TableStringDef> defs = {
        {&store::TMainDataMod::Taxes, "taxstring", {"CODE", "DT", "TT", "P", "TS"}, {"TS"}, ":TAX:",
         "Building Taxes Post Data...", "Error when building taxes table!", "Function"},
        {&store::TMainDataMod::currency_conversion, "currencyconversion", {"CURSTRING", "CURSYM", "CONVERSION"}, {},
         ":CURCON:", "Building Currency Conversion Post Data...", "Error when building Currency Conversion table!",
         "Function"},
        {&store::TMainDataMod::SmartTaxes, "smarttaxstring", {"TAXCODE", "DISPLAY", "PERCENTAGE", "TAXABLE", "CONDITION"},
         {"TAXABLE"}, ":SMARTTAXITEM:", "", "Error when building Smart Taxes table!", "Internal Trouble"},
        {&store::TMainDataMod::ShipIt, "shipitstring", {"WEIGHT", "FEE"}, {}, ":SHIPIT:",
         "Building Shipping Post Data...", "Error when building Shipping Post Data", "Function"},
        {&store::TMainDataMod::GiftTable, "gifts_data", {"GIFTDELNAME", "GIFTFEE"}, {}, ":GIFT:",
         "Building Gifts Post Data...", "Error when building Gift table!", "Internal Trouble"},
        {&store::TMainDataMod::Coupons, "couponsstring", {"CODE", "DISCOUNT"}, {}, ":COUPON:",
         "Building Coupons Post Data...", "Error when building Coupons table!", "Internal Trouble"},
        {&store::TMainDataMod::ShipItExt, "shipitextstring", {"DESCRIPTION", "FLATFEE", "PERCENTAGE"}, {},
         ":NEXTSHIPITEXT:", "Building Weight Extensions Post Data...", "Error when building Weight Extensions table!",
         "Function"},
    };
    return defs;
}

} // namespace

QString FlagText(bool value)
{
    return value ? QStringLiteral("1") : QStringLiteral("0");
}

QString HtmlColor(int colour)
{
    // The lowest byte is red and the third is blue, the reverse of HTML order, so the two change
    // places: 0x00804020 has red 20, green 40 and blue 80 and gives #204080. The top byte is
    // ignored, and padding to six digits keeps leading zeros, so 0x0000FF gives #FF0000 and 0
    // gives #000000.
    const auto bits = static_cast<quint32>(colour);
    const quint32 red = bits & 0xFF;
    const quint32 green = (bits >> 8) & 0xFF;
    const quint32 blue = (bits >> 16) & 0xFF;
    return QStringLiteral("#%1").arg((red << 16) | (green << 8) | blue, 6, 16, QLatin1Char('0')).toUpper();
}

QByteArray BuildTableString(store::Dataset &table, const QString &name, const QStringList &fields,
                            const QStringList &flagFields, const QString &terminator, const QString &progressText,
                            const QString &errorText, const QString &errorType, SessionLog &log)
{
    if (!progressText.isEmpty())
        log.AddLogEntry(kFunction, progressText);

    QString records;
    bool failed = false;
    try {
        table.open();
        // The columns are looked up once, before the walk; the same field objects are then read
        // again after each move to another row.
        QList<const store::Field *> columns;
        QList<bool> isFlag;
        for (const QString &field : fields) {
            columns.append(table.fieldByName(field));
            isFlag.append(flagFields.contains(field, Qt::CaseInsensitive));
        }
        // A move that neither happened nor reached the end was refused by a pending
        // edit that cannot be posted; walking on would never end.
        bool moved = table.first();
        while (moved) {
            for (qsizetype i = 0; i < columns.size(); ++i) {
                if (i > 0)
                    records += QLatin1Char('^');
                records += fieldText(*columns.at(i), isFlag.at(i));
            }
            records += terminator;
            moved = table.next();
        }
        // next() and first() return false both at the end and when a move is refused; eof() tells
        // the two apart, so a walk that was cut short counts as a failure.
        failed = !table.eof();
    } catch (const std::exception &) {
        failed = true;
    }
    // Closing has its own try block so that it also runs after a failed read, and so that an error
    // here does not change `failed`.
    try {
        table.close();
    } catch (const std::exception &) {
        // Closing only releases the cursor; the rows already read are complete.
    }

    if (failed) {
        log.AddLogEntry(errorType, errorText);
        // Even the "&name=" part is left out, so the rows gathered before the failure are never
        // sent as if they were the whole table.
        return {};
    }
    // The records are encoded in one go, separators and terminators included, while the "&" and
    // "=" around the name stay plain because they structure the body.
    return '&' + name.toUtf8() + '=' + UrlEncode(records);
}

QByteArray BuildConfigurationText(const Settings &settings, const QString &dataFolder, store::TMainDataMod &data,
                                  SessionLog &log, const std::function<void()> &betweenTables)
{
    QByteArray out;
    appendCardTypes(out, dataFolder, log);
    appendPairs(out, settings);
    for (const TableStringDef &def : tableStrings()) {
        // `data.*def.table` gives the module's table pointer, and the outer star the table itself.
        out += BuildTableString(*(data.*def.table), QLatin1String(def.name), def.fields, def.flagFields,
                                QLatin1String(def.terminator), QLatin1String(def.progressText),
                                QLatin1String(def.errorText), QLatin1String(def.errorType), log);
        // Runs after each table, the last one and failed ones included; an empty function is
        // allowed.
        if (betweenTables)
            betweenTables();
    }
    return out;
}

QString TableStringTerminator(const QString &name)
{
    // The comparison is exact, case included: "smarttaxstring" gives ":SMARTTAXITEM:", and a name
    // not in the list gives an empty string.
    for (const TableStringDef &def : tableStrings()) {
        if (name == QLatin1String(def.name))
            return QLatin1String(def.terminator);
    }
    return {};
}

bool IsProtectedPair(const QString &name)
{
    for (const char *pair : kProtectedPairs) {
        // The stored names end in "=" and `name` comes without it, so "CONFIG_ups_key" matches
        // while "CONFIG_ups_key=" does not.
        if (name + QLatin1Char('=') == QLatin1String(pair))
            return true;
    }
    return false;
}

QByteArray PublishBody(const QString &password, const QByteArray &configuration)
{
    // The configuration is appended as it stands because its values were encoded while it was
    // built; encoding it again here would also destroy the "&" and "=" between its pairs.
    return UrlEncode(QStringLiteral("crypt_keeper")) + '=' + UrlEncode(password) + "&command=genconfigs=&"
           + configuration;
}

} // namespace sw::sync
