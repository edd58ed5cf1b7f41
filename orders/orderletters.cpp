#include "orders/orderletters.h"

#include "common/prompts.h"
#include "mail/lettertext.h"
#include "mail/outbox.h"
#include "mail/templates.h"
#include "orders/orderdialogs.h"
#include "orders/orderscore.h"
#include "orders/ordertexts.h"
#include "orders/vocabularytext.h"
#include "store/datamodule/maindata.h"
#include "store/dataset/dataset.h"

#include <QDateTime>

namespace sw::orders {

namespace {

namespace v = sw::vocabulary;

// The shipments of the current order in log order, read row by row without moving the
// log's cursor (the wizard's grid stands on it).
QList<mail::ShipmentLine> shipments(const store::Table &log)
{
    QList<mail::ShipmentLine> out;
    if (!log.isActive())
        return out;
    const QList<store::Field *> fields = log.fields();
    const auto column = [&](const char *name) { return int(fields.indexOf(log.fieldByName(QLatin1String(name)))); };
    const int date = column("IDATE");
    const int service = column("SERVICE");
    const int method = column("METHOD");
    const int tracking = column("TRACKINGCODE");
    const int comment = column("SHIPCOMMENT");
    const int count = log.recordCount();
    for (int row = 1; row <= count; ++row) {
        const QVariantList values = log.recordValues(row);
        out.append({values.value(date).toDate(), values.value(service).toString(), values.value(method).toString(),
                    values.value(tracking).toString(), values.value(comment).toString()});
    }
    return out;
}

mail::Letter letterFor(const store::Table &orders, const mail::Template &found, const char *type, const QString &body)
{
    return {QDateTime::currentDateTime(), QString::fromLatin1(type), found.subject,
            orders.fieldByName(QLatin1String(kEmail))->asString(), found.from, body};
}

// The letter the OutBox has just stored for an order whose mark is still to come.
struct StoredLetter
{
    qint64 id = -1;  // -1: no letter was stored
    store::DatasetBookmark at;
};

qint64 currentLetterId(const store::Table &outbox)
{
    return outbox.fieldByName(QStringLiteral("ID"))->asInteger();
}

StoredLetter justStored(const store::Table &outbox)
{
    return {currentLetterId(outbox), outbox.bookmark()};
}

// Takes a stored letter back out of the OutBox; true when none is left behind. The
// row is found again by its bookmark and checked by its ID, so another letter is
// never removed in its place.
bool takeLetterBack(store::Table &outbox, Prompts &prompts, const StoredLetter &letter)
{
    if (letter.id < 0)
        return true;
    try {
        if (outbox.isActive() && outbox.gotoBookmark(letter.at) && !outbox.isEmpty()
            && currentLetterId(outbox) == letter.id) {
            outbox.remove();
            return true;
        }
    } catch (const std::exception &e) {
        prompts.error(QString::fromUtf8(e.what()));
    }
    return false;
}

// The letter and the mark go together: marks the current order and, when the mark
// fails (a record rule refused it and has said why, or an error, shown here), takes
// the letter stored for it back out of the OutBox, so marking the order again does
// not send the shopper two letters. `letterLeft` tells whether that letter is still
// in the OutBox after a failure. True when the order was marked.
bool markWithLetter(store::TMainDataMod &data, Prompts &prompts, const QString &state, bool stampLastMarked,
                    const StoredLetter &letter, bool *letterLeft = nullptr)
{
    try {
        if (markCurrentOrder(*data.ORDERs, state, stampLastMarked))
            return true;
    } catch (const std::exception &e) {
        prompts.error(QString::fromUtf8(e.what()));
    }
    const bool gone = takeLetterBack(*data.OUTBOX, prompts, letter);
    if (letterLeft)
        *letterLeft = !gone;
    return false;
}

} // namespace

ShippingWizardCore::ShippingWizardCore(store::TMainDataMod &data, Prompts &prompts, const QString &dataFolder)
    : m_data(data)
    , m_prompts(prompts)
    , m_folder(dataFolder)
{
}

QStringList ShippingWizardCore::templateChoices() const
{
    return mail::templatePicker(m_folder);
}

void ShippingWizardCore::setPartiallyShipped(bool partially)
{
    m_partially = partially;
}

QString ShippingWizardCore::target() const
{
    return text(m_partially ? v::kStatePartiallyShipped : v::kStateShipped);
}

bool ShippingWizardCore::ok(const QString &templateName)
{
    store::Table &log = *m_data.Shipping_LOG;
    if (!postPending(log))
        return false;
    const int records = log.isActive() ? log.recordCount() : 0;
    if (records == 0 && !m_prompts.question(QString::fromLatin1(kNoShippingRecords)))
        return false;

    StoredLetter letter;
    if (!templateName.isEmpty()) {
        const std::optional<mail::Template> found = mail::findTemplate(m_folder, templateName);
        if (!found) {
            m_prompts.notice(QString::fromLatin1(mail::kInvalidTemplateMessage));
            return false;
        }
        // Letter case counts: a tag in other letters would reach the shopper as it is.
        if (records > 0 && !found->body.contains(QLatin1String(mail::kTagShippingInfo), Qt::CaseSensitive)) {
            m_prompts.notice(QString::fromLatin1(kTemplateLacksShippingTag));
            return false;
        }
        try {
            const QString body = mail::expandTemplate(found->body, mail::LetterRecord::fromOrder(*m_data.ORDERs),
                                                      mail::ShippingInfo::Block, mail::shippingBlock(shipments(log)));
            // A refusal (no e-mail address, say) has shown its reason already.
            if (mail::putLetterInOutBox(m_data, m_prompts, m_folder,
                                        letterFor(*m_data.ORDERs, *found, kShippingLetterType, body)))
                letter = justStored(*m_data.OUTBOX);
        } catch (const std::exception &e) {
            m_prompts.error(QString::fromUtf8(e.what()));
        }
    }
    // An order that cannot be marked keeps the dialog open with its log, and without a
    // letter in the OutBox, so OK can be pressed again once the cause is mended.
    bool letterLeft = false;
    if (!markWithLetter(m_data, m_prompts, target(), true, letter, &letterLeft)) {
        m_prompts.notice(QString::fromLatin1(letterLeft ? kOrderNotMarkedLetterLeft : kOrderNotMarked).arg(target()));
        return false;
    }
    // Told only now: until the mark holds, the letter may still be taken back.
    if (letter.id >= 0)
        m_prompts.notice(QString::fromLatin1(kMessageAddedToOutBox));
    return true;
}

void ShippingWizardCore::cancel()
{
    discardPending(*m_data.Shipping_LOG);
}

CompleteOrderCore::CompleteOrderCore(store::TMainDataMod &data, Prompts &prompts, const QString &dataFolder)
    : m_data(data)
    , m_prompts(prompts)
    , m_folder(dataFolder)
{
}

QStringList CompleteOrderCore::templateChoices() const
{
    QStringList choices = mail::templatePicker(m_folder);
    if (!choices.isEmpty())
        choices.removeFirst();  // the picker's "no template" entry
    return choices;
}

bool CompleteOrderCore::ok(const QString &templateName)
{
    const std::optional<mail::Template> found = mail::findTemplate(m_folder, templateName);
    if (!found) {
        m_prompts.notice(QString::fromLatin1(mail::kInvalidTemplateMessage));
        return false;
    }
    StoredLetter letter;
    try {
        const QString body = mail::expandTemplate(found->body, mail::LetterRecord::fromOrder(*m_data.ORDERs),
                                                  mail::ShippingInfo::Empty);
        // Without its letter the order is not completed: the merchant mends the cause
        // (an e-mail address, say) and completes it again.
        if (!mail::putLetterInOutBox(m_data, m_prompts, m_folder,
                                     letterFor(*m_data.ORDERs, *found, kServiceLetterType, body)))
            return true;
        letter = justStored(*m_data.OUTBOX);
    } catch (const std::exception &e) {
        m_prompts.error(QString::fromUtf8(e.what()));
        return true;
    }
    markWithLetter(m_data, m_prompts, text(v::kStateComplete), false, letter);
    return true;
}

} // namespace sw::orders
