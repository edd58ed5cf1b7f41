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

qint64 currentLetterId(const store::Table &outbox)
{
    return outbox.fieldByName(QStringLiteral("ID"))->asInteger();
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
                m_prompts.notice(QString::fromLatin1(kMessageAddedToOutBox));
        } catch (const std::exception &e) {
            m_prompts.error(QString::fromUtf8(e.what()));
        }
    }
    markCurrentOrder(*m_data.ORDERs, target(), true);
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
    store::Table &outbox = *m_data.OUTBOX;
    qint64 stored = -1;
    // The letter and the mark go together: a letter whose order stayed open is taken
    // back out of the OutBox, so completing it again does not send two letters.
    const auto takeBack = [&] {
        if (stored < 0)
            return;
        try {
            if (outbox.isActive() && !outbox.isEmpty() && currentLetterId(outbox) == stored)
                outbox.remove();
        } catch (const std::exception &e) {
            m_prompts.error(QString::fromUtf8(e.what()));
        }
    };
    try {
        const QString body = mail::expandTemplate(found->body, mail::LetterRecord::fromOrder(*m_data.ORDERs),
                                                  mail::ShippingInfo::Empty);
        // Without its letter the order is not completed: the merchant mends the cause
        // (an e-mail address, say) and completes it again.
        if (!mail::putLetterInOutBox(m_data, m_prompts, m_folder,
                                     letterFor(*m_data.ORDERs, *found, kServiceLetterType, body)))
            return true;
        stored = currentLetterId(outbox);
        // A record rule that refuses the mark has shown its reason.
        if (!markCurrentOrder(*m_data.ORDERs, text(v::kStateComplete), false))
            takeBack();
    } catch (const std::exception &e) {
        m_prompts.error(QString::fromUtf8(e.what()));
        takeBack();
    }
    return true;
}

} // namespace sw::orders
