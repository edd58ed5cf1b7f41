#pragma once

#include <QList>
#include <QString>
#include <QStringList>

namespace sw {
struct Settings;
}

namespace sw::mail {

// The six example letters the template dialog offers under "Show me an example". They
// only fill the dialog; none is ever stored unless the merchant saves it.
enum class ExampleLetter {
    GenericLetter,
    ShippingProfilepartial,
    ShippingProfile,
    ThankYourLetter,
    CouponPromotion,
    BlowOut,
};
inline constexpr int kExampleLetterCount = 6;

// The object name of the string holder that keeps the example's lines ("GenericLetter").
QString exampleComponentName(ExampleLetter example);
// The example's lines, with the company tags still in them; trailing blanks belong to
// their lines.
QStringList exampleLines(ExampleLetter example);

// Tags in the examples that stand for the merchant's company settings; replaced once,
// when an example is loaded into the dialog.
inline constexpr char kCompanyNameTag[] = "<COMPANY_NAME>";
inline constexpr char kHomePageTag[] = "<HOMEPAGE>";
inline constexpr char kInfoEmailTag[] = "<INFO_EMAIL>";
inline constexpr char kCompanyPhoneTag[] = "<COMPANY_PHONE>";

// What the dialog shows after an example was chosen.
struct TemplateFields
{
    QString subject;
    QString from;
    QString body;
    friend bool operator==(const TemplateFields &, const TemplateFields &) = default;
};
// From: the company name in double quotes, a blank and infoMail in angle brackets;
// Subject: the example's subject with the company name; Body: the lines joined with
// CR LF, the company tags replaced (names, home page, info address, phone, in that
// order).
TemplateFields fillFromExample(ExampleLetter example, const Settings &settings);

} // namespace sw::mail
