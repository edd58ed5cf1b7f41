/*
 * Supplies the built-in example letters and turns a chosen one into the subject, sender and body
 * that the dialog shows. fillFromExample is the entry point for that: it picks a subject by
 * example, takes the text from exampleLines, joins it and puts the company settings in place of
 * the company tags. The "%ts_" tags are left in the body, since they stand for one order or
 * customer and are filled later by expandTemplate. Nothing is kept between calls. An added example
 * needs a case in three switches: its name, its lines and its subject.
 */
#include "mail/exampleletters.h"

#include "config/settings.h"
#include "mail/lettertext.h"

namespace sw::mail {

namespace {

// Both hyphen rows are built during static initialisation, so exampleLines must not be called from
// another file's static initialiser, where they may still be empty.
const QString kSixtyHyphens(60, QLatin1Char('-'));
const QString kFourteenHyphens(14, QLatin1Char('-'));

// The example product pages of the Blow-Out Sale, on a placeholder site the merchant
// replaces with their own.
const char kWidgetPage[] = "http://www.example.com/products/widget.html";
const char kWidget2Page[] = "http://www.example.com/products/widget2.html";

// Builds both shipping letters from one text, so a change of wording reaches the full and the
// partial notice alike. The full letter has 13 lines, blank ones counted; the partial one has 14,
// with its extra sentence directly above the shipping tag.
QStringList shippingProfile(bool partial)
{
    QStringList lines{
        QStringLiteral("Dear %ts_name%,"),
        QString(),
        QStringLiteral("We thought you'd like to know the status of your order. Below, you will find the most recent "
                       "shipping profile regarding order number %ts_invoice_number% dated %ts_order_date_time%."),
        QString(),
    };
    if (partial)
        lines << QStringLiteral("Note that not all items have been shipped:");
    // The shipping tag has a line to itself because a whole block of lines can take its place.
    // That block ends with its own CR LF, so two blank lines follow it in the finished letter;
    // with no shipments the tag's line is simply blank.
    lines << QStringLiteral("%ts_shipping_info_structure%") << QString()
          << QStringLiteral("If you have any questions regarding your order, please contact us at <INFO_EMAIL>.")
          << QString() << QStringLiteral("With Regards,") << QString()
          << QStringLiteral("The entire staff of <COMPANY_NAME>") << QString() << QStringLiteral("<HOMEPAGE>");
    return lines;
}

} // namespace

// Returns the enumerator's own spelling as text. The strings are written out by hand, so renaming
// an enumerator does not change the name returned here.
QString exampleComponentName(ExampleLetter example)
{
    switch (example) {
    case ExampleLetter::GenericLetter:
        return QStringLiteral("GenericLetter");
    case ExampleLetter::ShippingProfilepartial:
        return QStringLiteral("ShippingProfilepartial");
    case ExampleLetter::ShippingProfile:
        return QStringLiteral("ShippingProfile");
    case ExampleLetter::ThankYourLetter:
        return QStringLiteral("ThankYourLetter");
    case ExampleLetter::CouponPromotion:
        return QStringLiteral("CouponPromotion");
    case ExampleLetter::BlowOut:
        return QStringLiteral("BlowOut");
    }
    // Reached only by a value outside the enumerators, such as one cast from an unchecked number;
    // the name is then empty. With no default case, compilers can warn when an enumerator is not
    // handled.
    return {};
}

// One list element is one line of the letter, and an empty string is a blank line. Long paragraphs
// stay a single element: the adjacent literals are joined by the compiler, so no line break falls
// inside them.
QStringList exampleLines(ExampleLetter example)
{
    switch (example) {
    case ExampleLetter::GenericLetter:
        // The "<Place Comments Here Before Sending>" line looks like a company tag but is not one
        // of the four that fillFromExample replaces, so it reaches the dialog unchanged for the
        // merchant to overwrite.
        return {QStringLiteral("Dear %ts_name%,"),
                QString(),
                QStringLiteral("<Place Comments Here Before Sending>"),
                QString(),
                QStringLiteral("With Regards,"),
                QString(),
                QStringLiteral("The entire staff of <COMPANY_NAME>"),
                kFourteenHyphens,
                QStringLiteral("Email: <INFO_EMAIL>"),
                QStringLiteral("Home Page: <HOMEPAGE>")};
    case ExampleLetter::ThankYourLetter:
        return {QStringLiteral("Dear %ts_name%,"),
                QString(),
                QStringLiteral("We would like to thank you for your recent purchase dated %ts_order_date_time%. This "
                               "order was shipped and our records indicate that you should have received it now. We "
                               "hope that your shopping experience with <COMPANY_NAME> has been a positive one. "),
                QString(),
                QStringLiteral("We welcome any comments regarding your order and any feedback you feel will help us "
                               "improve your shopping experience in the future. "),
                QString(),
                QStringLiteral("You can visit our home page at: <HOMEPAGE>"),
                QString(),
                QStringLiteral("If you have any questions regarding your order, please contact us at <INFO_EMAIL> or "
                               "call us at <COMPANY_PHONE>."),
                QString(),
                QStringLiteral("With Regards,"),
                QString(),
                QStringLiteral("The entire staff of <COMPANY_NAME>")};
    case ExampleLetter::ShippingProfile:
        return shippingProfile(false);
    case ExampleLetter::ShippingProfilepartial:
        return shippingProfile(true);
    case ExampleLetter::CouponPromotion:
        // The coupon code, the discount and the 30 days are literal text with no link to an
        // order's coupon; the merchant edits them by hand. The name tag occurs twice, and
        // expandTemplate fills both places.
        return {QStringLiteral("Dear %ts_name%,"),
                QString(),
                QStringLiteral("As an account holder at <COMPANY_NAME>, we want to thank you and we hope your visit to "
                               "our web site was a positive experience. We are always striving to provide you with the "
                               "best customer service possible."),
                QString(),
                QStringLiteral("So, %ts_name%, to show you our appreciation, we would like to give you this coupon* "
                               "code:"),
                QString(),
                QStringLiteral("ABCD-64"),
                QString(),
                QStringLiteral("Simply enter this coupon code in the appropriate box upon your next online order with "
                               "<COMPANY_NAME> and you will receive an 8% discount on all merchandise!"),
                QString(),
                QStringLiteral("* Coupon expires in 30 days"),
                QString(),
                QStringLiteral("Visit us at:  <HOMEPAGE>"),
                QString(),
                QStringLiteral("With Regards,"),
                QString(),
                QStringLiteral("The entire staff of <COMPANY_NAME>")};
    case ExampleLetter::BlowOut:
        // Only the customer's name and the home page are tags here. Products, prices and page
        // addresses are literal text and arrive in the dialog as written.
        return {QStringLiteral("%ts_name%!"),
                QString(),
                kSixtyHyphens,
                QStringLiteral("BLOW OUT SALE!"),
                kSixtyHyphens,
                QStringLiteral("Home Page: <HOMEPAGE>"),
                QString(),
                kFourteenHyphens,
                QStringLiteral("Widget $19.95"),
                kFourteenHyphens,
                QStringLiteral("This is a great widget, one of the best! Rated #1 by The Consumer magazine!"),
                QString(),
                QStringLiteral("See: ") + QLatin1String(kWidgetPage),
                QString(),
                kFourteenHyphens,
                QStringLiteral("Widget 2 $19.95 "),
                kFourteenHyphens,
                QStringLiteral("Enter information about the product here."),
                QString(),
                QStringLiteral("See: ") + QLatin1String(kWidget2Page)};
    }
    return {};
}

// Subject and From are assembled straight from the settings; only the body goes through tag
// replacement.
TemplateFields fillFromExample(ExampleLetter example, const Settings &settings)
{
    TemplateFields f;
    // Gives "Acme" <infoMail>, the form parseMailbox reads back when the letter is sent. With an
    // empty company name the quotes stay but enclose nothing; parseMailbox then yields an empty
    // name and the header shows the bare address.
    f.from = QLatin1Char('"') + settings.CompanyName + QStringLiteral("\" <") + settings.infoMail + QLatin1Char('>');
    switch (example) {
    case ExampleLetter::GenericLetter:
        f.subject = settings.CompanyName;
        break;
    case ExampleLetter::ShippingProfilepartial:
        f.subject = QStringLiteral("Notice Of Partial Shipment -- ") + settings.CompanyName;
        break;
    case ExampleLetter::ShippingProfile:
        f.subject = QStringLiteral("Notice Of Shipment -- ") + settings.CompanyName;
        break;
    case ExampleLetter::ThankYourLetter:
        f.subject = QStringLiteral("Thank You From ") + settings.CompanyName;
        break;
    case ExampleLetter::CouponPromotion:
        f.subject = QStringLiteral("A Present From ") + settings.CompanyName;
        break;
    case ExampleLetter::BlowOut:
        f.subject = QStringLiteral("Blow Out Sale At ") + settings.CompanyName;
        break;
    }
    // The join puts CR LF between lines but not after the last one; normalisedBody adds the final
    // line end when the message is composed.
    QString body = exampleLines(example).join(QStringLiteral("\r\n"));
    // The argument order is search, source, replacement. Each pass reads the result of the one
    // before, so a company name that contained "<HOMEPAGE>" would have it filled by the next pass,
    // while a home page containing "<COMPANY_NAME>" would keep it. An empty setting just removes
    // its tag: without a phone number, "call us at <COMPANY_PHONE>." becomes "call us at .".
    body = replaceAllNoCase(QString::fromLatin1(kCompanyNameTag), body, settings.CompanyName);
    body = replaceAllNoCase(QString::fromLatin1(kHomePageTag), body, settings.Home_page);
    body = replaceAllNoCase(QString::fromLatin1(kInfoEmailTag), body, settings.infoMail);
    body = replaceAllNoCase(QString::fromLatin1(kCompanyPhoneTag), body, settings.CompanyPhone);
    f.body = body;
    return f;
}

} // namespace sw::mail
