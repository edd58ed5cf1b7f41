#pragma once

#include <QDate>
#include <QDateTime>
#include <QList>
#include <QString>

#include <optional>

namespace sw::store {
class Dataset;
}

namespace sw::mail {

// The Tessiva tags: placeholders of a template body that stand for a value of one
// order or customer. The tag menu of the template dialog inserts these texts.
inline constexpr char kTagName[] = "%ts_name%";
inline constexpr char kTagStreet[] = "%ts_street%";
inline constexpr char kTagCity[] = "%ts_city%";
inline constexpr char kTagState[] = "%ts_state%";
inline constexpr char kTagZip[] = "%ts_zip%";
inline constexpr char kTagCountry[] = "%ts_country%";
inline constexpr char kTagOrderDateTime[] = "%ts_order_date_time%";
inline constexpr char kTagInvoiceNumber[] = "%ts_invoice_number%";
inline constexpr char kTagCustomerId[] = "%ts_customer_id%";
inline constexpr char kTagOrderTotal[] = "%ts_order_total%";
inline constexpr char kTagPaymentMethod[] = "%ts_payment_method%";
inline constexpr char kTagCouponCode[] = "%ts_coupon_code%";
inline constexpr char kTagShippingInfo[] = "%ts_shipping_info_structure%";

// Spellings of older templates, without "ts_"; expanded like their counterparts.
inline constexpr char kOldOrderDateTime[] = "%order_date_time%";
inline constexpr char kOldInvoiceNumber[] = "%invoice_number%";
inline constexpr char kOldCustomerId[] = "%customer_id%";
inline constexpr char kOldOrderTotal[] = "%order_total%";
inline constexpr char kOldPaymentMethod[] = "%payment_method%";
inline constexpr char kOldCouponCode[] = "%coupon_code%";
// The six older spellings, in the order above.
QList<QString> oldTagSpellings();

// The help topic the body editor opens for an older spelling at the caret.
inline constexpr int kOldSpellingHelpTopic = 49;

// Replaces every occurrence of `search` in `source` by `replacement`, ignoring the case
// of A to Z only; replaced text is never searched again. The same result as
// sw::ReplaceAllNoCase, in time linear in the source's length however many matches
// there are (a template body may be large and full of tags).
QString replaceAllNoCase(const QString &search, const QString &source, const QString &replacement);

// The values of one order or one customer that a letter is filled with, read as text.
// A customer record has no order part: its order placeholders expand to empty text.
struct LetterRecord
{
    QString name;
    QString street;
    QString city;
    QString state;
    QString zip;
    QString country;
    QString customerId;
    QString email;

    struct OrderPart
    {
        QString dateTime;       // IDATE as date and time in the locale's short format
        QString invoiceNumber;  // INV
        QString total;          // TOTAL as "#,##0.00"
        QString method;         // METHOD
        QString coupon;         // COUPON
    };
    std::optional<OrderPart> order;

    // The current record of a dataset on orders.DB, or on customers.db. Empty fields
    // give empty text. The dataset must be open.
    static LetterRecord fromOrder(const store::Dataset &orders);
    static LetterRecord fromCustomer(const store::Dataset &customers);
};

// How the shipping-info tag is treated: replaced by a block (from the shipping wizard),
// replaced by empty text (every other letter about one record), or left as it is (the
// mailing list builder).
enum class ShippingInfo { Empty, Block, Keep };

// Expands a template body for one record: replace-all once per placeholder, in a fixed
// order (names and address; both customer-number spellings; the five older order
// spellings, then the five "ts_" forms; the shipping info). Each step works on the
// result of the ones before, so a value that contains a later placeholder is expanded
// too; a value is never expanded by its own step. Unknown tags (the affiliate tags, the
// company tags of the example letters) stay as they are. Linear in the body's length.
QString expandTemplate(const QString &body, const LetterRecord &record, ShippingInfo shipping = ShippingInfo::Empty,
                       const QString &shippingBlock = {});

// One shipment of an order, as the shipping block lists it.
struct ShipmentLine
{
    QDate date;
    QString service;
    QString method;
    QString trackingCode;
    QString comment;
};
// The shipping block: a line of 55 hyphens, then per shipment DATE, SERVICE, METHOD,
// TRACKING, "COMMENT: " with the comment on the next line, and the hyphens again; CR LF
// after every line. Empty text for no shipments. Dates in the locale's short format.
QString shippingBlock(const QList<ShipmentLine> &shipments);

// The highlighting of a template body.
enum class HighlightKind {
    Tag,          // "%ts_" up to the next "%": yellow background
    Marked,       // "<!" up to "!>": red on yellow
    OldSpelling,  // an older spelling: yellow background, hand cursor, help topic 49
};
struct HighlightRun
{
    qsizetype start = 0;
    qsizetype length = 0;
    HighlightKind kind = HighlightKind::Tag;
    friend bool operator==(const HighlightRun &, const HighlightRun &) = default;
};
// The highlighted runs of one line, left to right, never overlapping. A run that is
// not closed on its line is not highlighted (a tag never spans a line break). Older
// spellings are found ignoring the case of A to Z, as the expansion finds them.
QList<HighlightRun> highlightRuns(QStringView line);
// The help topic for the word at `position` of the line: 49 on an older spelling, else
// 0 (no topic).
int helpTopicAt(QStringView line, qsizetype position);

// Mailings: one template merged with many customers (the mailing list builder). Every
// letter of a mailing ends with one plain line telling the reader how to stop them;
// mail delivery recognises a mailing by that line and adds a List-Unsubscribe header
// naming the same address. Nothing else marks a mailing: its OutBox type is free text.
inline constexpr char kUnsubscribeLineStart[] = "To stop receiving these mailings, write to ";
inline constexpr char kUnsubscribeLineEnd[] = " with the word unsubscribe.";
// The body with a blank line and the unsubscribe line for `contactAddress` appended,
// CR LF line breaks. A body that already ends with a line break keeps it; an address
// that could not stand in a mail header (see mailingUnsubscribeAddress) leaves the
// body unchanged.
QString withUnsubscribeLine(const QString &body, const QString &contactAddress);
// The address of the unsubscribe line a body ends with (line breaks after it ignored),
// or nullopt when the body is not a mailing's. The address has an "@" and no blank,
// control character, "<", ">" or ",", so it can go into a header as it is.
std::optional<QString> mailingUnsubscribeAddress(const QString &body);
// The List-Unsubscribe header's value for that address: "<mailto:ADDRESS?subject=unsubscribe>".
QString listUnsubscribeHeader(const QString &address);

} // namespace sw::mail
