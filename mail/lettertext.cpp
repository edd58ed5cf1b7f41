/*
 * Fills letter templates with the values of an order or customer, lays out shipment details, finds
 * the tags an editor should highlight, and writes and recognises the closing line of a mailing. A
 * dataset's current record is first read into a LetterRecord, which expandTemplate then works into
 * the body, one placeholder after another, on a single ShadowText. Highlighting lowers letters
 * with the same helper as the expansion, so both agree on what matches. withUnsubscribeLine and
 * mailingUnsubscribeAddress are a pair: they share the line's wording and the address check, so a
 * change to either must suit both.
 */
#include "mail/lettertext.h"

#include "common/cco.h"
#include "store/dataset/dataset.h"

#include <QLocale>

namespace sw::mail {

namespace {

// Adding 32 turns "A" (65) into "a" (97). One code unit gives exactly one, so a position in
// lowered text is also valid in the original; full Unicode lowering can change the length and
// would break that.
char16_t lowerAscii(char16_t c)
{
    return (c >= u'A' && c <= u'Z') ? char16_t(c + 32) : c;
}

QString lowerAscii(QStringView s)
{
    QString out(s.size(), Qt::Uninitialized);
    QChar *o = out.data();
    for (qsizetype i = 0; i < s.size(); ++i)
        o[i] = QChar(lowerAscii(s[i].unicode()));
    return out;
}

// A text and its shadow (the text with A-Z lowered), kept together through a series
// of replace-all passes so that the text is lowered once, not once per pass.
//
// One pass replaces the leftmost match, then searches on after the replaced stretch:
// the same result as searching a shadow in which replacements are masked with capital
// X (a lowered key never matches X), but built by appending, so it is linear.
class ShadowText
{
public:
    explicit ShadowText(const QString &text)
        : m_text(text)
        , m_shadow(lowerAscii(text))
    {
    }

    // Finds matches in the shadow but copies the text between them from the original, so its case
    // survives. With "Hi %TS_NAME%!" the key is found at 3 and is 9 long, the search resumes at
    // 12, and "Ann" gives "Hi Ann!" beside the shadow "hi ann!". Both strings must keep equal
    // lengths, or later positions would cut the text in the wrong place.
    void replaceAll(QStringView search, QStringView replacement)
    {
        // An empty key would match at the same position again and again without moving on, and the
        // loop would not end.
        if (search.isEmpty())
            return;
        const QString key = lowerAscii(search);
        qsizetype at = m_shadow.indexOf(key, 0, Qt::CaseSensitive);
        if (at < 0)
            return;
        // The lowered replacement goes into the shadow, so a later pass can find a placeholder
        // inside an inserted value.
        const QString loweredReplacement = lowerAscii(replacement);
        QString text;
        QString shadow;
        text.reserve(m_text.size());
        shadow.reserve(m_text.size());
        qsizetype from = 0;
        while (at >= 0) {
            text.append(QStringView(m_text).mid(from, at - from)).append(replacement);
            shadow.append(QStringView(m_shadow).mid(from, at - from)).append(loweredReplacement);
            from = at + key.size();
            at = m_shadow.indexOf(key, from, Qt::CaseSensitive);
        }
        text.append(QStringView(m_text).mid(from));
        shadow.append(QStringView(m_shadow).mid(from));
        // The old strings are replaced only after the loop, because the loop still reads its
        // unmatched stretches from them.
        m_text = std::move(text);
        m_shadow = std::move(shadow);
    }
    void replaceAll(const char *search, const QString &replacement)
    {
        replaceAll(QString::fromLatin1(search), replacement);
    }

    const QString &text() const { return m_text; }

private:
    QString m_text;
    QString m_shadow;
};

// A column the dataset does not have gives empty text instead of an error.
QString fieldText(const store::Dataset &ds, const char *name)
{
    const store::Field *f = ds.findField(QString::fromLatin1(name));
    return f ? f->asString() : QString();
}

LetterRecord addressOf(const store::Dataset &ds)
{
    LetterRecord r;
    r.name = fieldText(ds, "NAME");
    r.street = fieldText(ds, "STREET");
    r.city = fieldText(ds, "CITY");
    r.state = fieldText(ds, "STATE");
    r.zip = fieldText(ds, "ZIP");
    r.country = fieldText(ds, "COUNTRY");
    r.customerId = fieldText(ds, "CUSTID");
    r.email = fieldText(ds, "EMAIL");
    return r;
}

const QString kHyphens55(55, QLatin1Char('-'));
const QString kCrLf = QStringLiteral("\r\n");

} // namespace

// highlightRuns compares these with a lowered line, so a spelling that held a capital letter would
// never be highlighted.
QList<QString> oldTagSpellings()
{
    return {QString::fromLatin1(kOldOrderDateTime), QString::fromLatin1(kOldInvoiceNumber),
            QString::fromLatin1(kOldCustomerId),    QString::fromLatin1(kOldOrderTotal),
            QString::fromLatin1(kOldPaymentMethod), QString::fromLatin1(kOldCouponCode)};
}

QString replaceAllNoCase(const QString &search, const QString &source, const QString &replacement)
{
    ShadowText text(source);
    text.replaceAll(search, replacement);
    return text.text();
}

// A missing or null IDATE leaves the date text empty. The order part is set even then, so it tells
// an order from a customer, not a complete order from an incomplete one.
LetterRecord LetterRecord::fromOrder(const store::Dataset &orders)
{
    LetterRecord r = addressOf(orders);
    OrderPart o;
    if (const store::Field *f = orders.findField(QStringLiteral("IDATE")); f && !f->isNull())
        o.dateTime = QLocale().toString(f->asDateTime(), QLocale::ShortFormat);
    o.invoiceNumber = fieldText(orders, "INV");
    if (const store::Field *f = orders.findField(QStringLiteral("TOTAL")))
        o.total = FormatMoney(f->asMoney());
    o.method = fieldText(orders, "METHOD");
    o.coupon = fieldText(orders, "COUPON");
    r.order = o;
    return r;
}

LetterRecord LetterRecord::fromCustomer(const store::Dataset &customers)
{
    return addressOf(customers);
}

QString expandTemplate(const QString &body, const LetterRecord &record, ShippingInfo shipping,
                       const QString &shippingBlock)
{
    // The order of the passes shows in the result: a name of "%ts_city%" ends up as the city,
    // because the city's pass comes later, while a city of "%ts_name%" stays as it is.
    ShadowText text(body);
    text.replaceAll(kTagName, record.name);
    text.replaceAll(kTagStreet, record.street);
    text.replaceAll(kTagCity, record.city);
    text.replaceAll(kTagState, record.state);
    text.replaceAll(kTagZip, record.zip);
    text.replaceAll(kTagCountry, record.country);

    text.replaceAll(kOldCustomerId, record.customerId);
    text.replaceAll(kTagCustomerId, record.customerId);

    const LetterRecord::OrderPart order = record.order.value_or(LetterRecord::OrderPart{});
    text.replaceAll(kOldOrderDateTime, order.dateTime);
    text.replaceAll(kOldInvoiceNumber, order.invoiceNumber);
    text.replaceAll(kOldOrderTotal, order.total);
    text.replaceAll(kOldPaymentMethod, order.method);
    text.replaceAll(kOldCouponCode, order.coupon);
    text.replaceAll(kTagOrderDateTime, order.dateTime);
    text.replaceAll(kTagInvoiceNumber, order.invoiceNumber);
    text.replaceAll(kTagOrderTotal, order.total);
    text.replaceAll(kTagPaymentMethod, order.method);
    text.replaceAll(kTagCouponCode, order.coupon);

    // Comes last, so the block's own text is not searched for other placeholders: a shipment
    // comment holding "%ts_name%" keeps it. A tag that arrived inside an earlier value is still
    // replaced.
    if (shipping != ShippingInfo::Keep)
        text.replaceAll(kTagShippingInfo, shipping == ShippingInfo::Block ? shippingBlock : QString());
    return text.text();
}

QString shippingBlock(const QList<ShipmentLine> &shipments)
{
    if (shipments.isEmpty())
        return {};
    // The opening row of hyphens is written once and each shipment adds its own closing row, so
    // two shipments have three rows, with one row between neighbours.
    QString out = kHyphens55 + kCrLf;
    const QLocale locale;
    for (const ShipmentLine &s : shipments) {
        out += QStringLiteral("DATE: ") + locale.toString(s.date, QLocale::ShortFormat) + kCrLf;
        out += QStringLiteral("SERVICE: ") + s.service + kCrLf;
        out += QStringLiteral("METHOD: ") + s.method + kCrLf;
        out += QStringLiteral("TRACKING: ") + s.trackingCode + kCrLf;
        out += QStringLiteral("COMMENT: ") + kCrLf;
        out += s.comment + kCrLf;
        out += kHyphens55 + kCrLf;
    }
    return out;
}

// Scans from left to right and jumps behind each run it records, which keeps runs from
// overlapping. For "Hi %ts_name%" it records start 3 and length 9.
QList<HighlightRun> highlightRuns(QStringView line)
{
    static const QList<QString> oldSpellings = oldTagSpellings();
    const QString shadow = lowerAscii(line);
    QList<HighlightRun> runs;
    qsizetype i = 0;
    while (i < shadow.size()) {
        const QStringView rest = QStringView(shadow).mid(i);
        if (rest.startsWith(u"%ts_")) {
            // The search starts behind the four characters of "%ts_", so the opening "%" is not
            // taken for the closing one. The name between is not compared with the known tags.
            const qsizetype close = shadow.indexOf(QLatin1Char('%'), i + 4);
            if (close >= 0) {
                runs.append({i, close + 1 - i, HighlightKind::Tag});
                i = close + 1;
                continue;
            }
        } else if (rest.startsWith(u"<!")) {
            const qsizetype close = shadow.indexOf(QLatin1String("!>"), i + 2);
            if (close >= 0) {
                runs.append({i, close + 2 - i, HighlightKind::Marked});
                i = close + 2;
                continue;
            }
        } else if (rest.startsWith(u'%')) {
            bool found = false;
            for (const QString &old : oldSpellings) {
                if (rest.startsWith(old)) {
                    runs.append({i, old.size(), HighlightKind::OldSpelling});
                    i += old.size();
                    found = true;
                    break;
                }
            }
            if (found)
                continue;
        }
        // An opening without its end falls through to here and costs one character only, so what
        // follows is still examined: in "<!%ts_name%" the tag at 2 is found.
        ++i;
    }
    return runs;
}

// Both ends count, since a caret stands between characters. For "%coupon_code%" (13 characters)
// starting at 3, the positions 3 to 16 give the topic.
int helpTopicAt(QStringView line, qsizetype position)
{
    for (const HighlightRun &run : highlightRuns(line)) {
        if (run.kind == HighlightKind::OldSpelling && position >= run.start && position <= run.start + run.length)
            return kOldSpellingHelpTopic;
    }
    return 0;
}

namespace {

// The address is put inside "<mailto:...>" in a header. White space covers line breaks, which
// would end the header line; an angle bracket would close the value early, and a comma separates
// entries in that header.
bool headerSafeAddress(const QString &address)
{
    if (address.isEmpty() || !address.contains(QLatin1Char('@')))
        return false;
    for (const QChar c : address)
        if (c.isSpace() || c.category() == QChar::Other_Control || c == QLatin1Char('<') || c == QLatin1Char('>')
            || c == QLatin1Char(','))
            return false;
    return true;
}

QString unsubscribeLine(const QString &address)
{
    return QLatin1String(kUnsubscribeLineStart) + address + QLatin1String(kUnsubscribeLineEnd);
}

} // namespace

QString withUnsubscribeLine(const QString &body, const QString &contactAddress)
{
    const QString address = contactAddress.trimmed();
    if (!headerSafeAddress(address))
        return body;
    QString out = body;
    // Ends an unfinished last line first, then adds the blank line. "Hi" and "Hi" with CR LF
    // therefore give the same result, while an empty body gets neither and starts with the
    // unsubscribe line.
    if (!out.isEmpty() && !out.endsWith(QLatin1Char('\n')))
        out += QStringLiteral("\r\n");
    if (!out.isEmpty())
        out += QStringLiteral("\r\n");
    return out + unsubscribeLine(address) + QStringLiteral("\r\n");
}

std::optional<QString> mailingUnsubscribeAddress(const QString &body)
{
    qsizetype end = body.size();
    while (end > 0 && (body[end - 1] == QLatin1Char('\r') || body[end - 1] == QLatin1Char('\n')))
        --end;
    const QStringView text = QStringView(body).left(end);
    // Without a line break lastIndexOf gives -1, so the line starts at 0 and a body of one line
    // works too.
    const qsizetype lineStart = text.lastIndexOf(QLatin1Char('\n')) + 1;
    const QStringView line = text.mid(lineStart);
    const QLatin1String start(kUnsubscribeLineStart);
    const QLatin1String finish(kUnsubscribeLineEnd);
    // The length test also rules out an overlap: the start ends with a blank and the finish begins
    // with one, so a line sharing a single blank would pass both text tests with no address
    // between them.
    if (!line.startsWith(start) || !line.endsWith(finish) || line.size() <= start.size() + finish.size())
        return std::nullopt;
    const QString address = line.mid(start.size(), line.size() - start.size() - finish.size()).toString();
    // The body is free text that may have been typed or edited, so the address is checked again
    // here and not only when the line is written.
    if (!headerSafeAddress(address))
        return std::nullopt;
    return address;
}

QString listUnsubscribeHeader(const QString &address)
{
    return QStringLiteral("<mailto:") + address + QStringLiteral("?subject=unsubscribe>");
}

} // namespace sw::mail
