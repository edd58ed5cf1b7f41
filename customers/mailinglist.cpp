/*
 * Merges one stored template with the subscribed rows of a customer list and posts the letters to
 * OUTBOX. build() checks the list, the state of OUTBOX and the template before it writes anything,
 * then detaches the grid, begins one transaction and walks the rows. Scope guards cover the
 * progress bar, the grid and table, and the transaction, so an early return or an exception gets
 * the same clean-up. They run in reverse order of creation: the rollback first, then the table and
 * grid, then the bar.
 */
#include "customers/mailinglist.h"

#include "common/prompts.h"
#include "mail/lettertext.h"
#include "mail/outbox.h"
#include "mail/templates.h"
#include "store/datamodule/maindata.h"
#include "store/dataset/dataset.h"
#include "store/dataset/session.h"
#include "store/paradox/database.h"
#include "store/schema/columns.h"

#include <QDateTime>
#include <QScopeGuard>

namespace sw::customers {

namespace {

// Runs an engine call, its failures raised as store::DatasetError like every other.
template <class F>
void engine(F &&f)
{
    // The DatasetError handler must stand first: it passes such an error on unchanged, and only
    // other standard exceptions are rewrapped with their text.
    try {
        f();
    } catch (const store::DatasetError &) {
        throw;
    } catch (const std::exception &e) {
        throw store::DatasetError(e.what());
    }
}

} // namespace

QString mailingStoppedMessage(const QString &customerId, int written, const QString &type)
{
    // Each arg() fills the lowest-numbered marker still left, so the calls must keep the order
    // customer, count, type.
    return QStringLiteral("The mailing list merge stopped at customer %1. The %2 letters made before it are in your "
                          "OutBox with the type \"%3\".")
        .arg(customerId)
        .arg(written)
        .arg(type);
}

QStringList mailingTemplates(const QString &folder)
{
    QStringList names = mail::templatePicker(folder);
    // Only the first entry is tested for being empty, and the isEmpty() check keeps first() from
    // being called on an empty list.
    if (!names.isEmpty() && names.first().isEmpty())
        names.removeFirst();
    return names;
}

bool canBuildMailing(const QString &templateName, const QString &type)
{
    return !templateName.isEmpty() && !type.isEmpty();
}

MailingListBuilder::MailingListBuilder(store::TMainDataMod &data, Prompts &prompts, const QString &folder,
                                       const QString &contactAddress)
    : m_data(data)
    , m_prompts(prompts)
    , m_folder(folder)
    , m_contactAddress(contactAddress)
{
}

MailingListBuilder::Result MailingListBuilder::build(store::Query &list, store::DataSource *listSource,
                                                     const QString &templateName, const QString &type,
                                                     const MailingProgress &progress)
{
    Result result;
    // A fresh Result already says EmptyList with 0 written. This return comes before the bar
    // starts, so no callback runs and no message appears.
    if (!list.isActive() || list.recordCount() < 1)
        return result;

    store::Table &outbox = *m_data.OUTBOX;
    if (outbox.isActive() && outbox.state() != store::DatasetState::Browse) {
        m_prompts.notice(QString::fromLatin1(kOutBoxBusyMessage));
        result.outcome = Outcome::OutBoxBusy;
        return result;
    }

    if (progress.started)
        progress.started(list.recordCount());
    auto bar = qScopeGuard([&] {
        if (progress.finished)
            progress.finished();
    });

    const std::optional<mail::Template> found = mail::findTemplate(m_folder, templateName);
    if (!found) {
        m_prompts.notice(QString::fromLatin1(mail::kInvalidTemplateMessage));
        result.outcome = Outcome::InvalidTemplate;
        return result;
    }

    const bool outboxWasOpen = outbox.isActive();
    if (!outboxWasOpen)
        outbox.open();
    outbox.last();
    // The grid stops following the cursor while the merge walks the list.
    if (listSource)
        listSource->setDataset(nullptr);
    // Created before the transaction guard and therefore run after it, so a rollback and refresh
    // still find OUTBOX open.
    auto restore = qScopeGuard([&] {
        if (listSource)
            listSource->setDataset(&list);
        if (!outboxWasOpen)
            outbox.close();
    });

    // One engine transaction for the whole merge: one durable write instead of one per
    // letter, and an engine failure part way leaves no part of the mailing behind. A
    // letter the record rule refuses was never written, so the ones before it are
    // committed as they are.
    const std::shared_ptr<pdx::Database> db = store::databaseFor(m_folder);
    // Begun before the undo guard exists: if begin() fails there is nothing to roll back, but the
    // grid and OUTBOX are still restored.
    engine([&] { db->begin(); });
    bool inTransaction = true;
    auto undo = qScopeGuard([&] {
        if (!inTransaction)
            return;
        // The guard may run while another exception is unwinding, and a second one leaving it
        // would end the program.
        try {
            db->rollback();
            if (outboxWasOpen)
                outbox.refresh();
        } catch (...) {
            // The failure that brought us here is the one reported.
        }
    });
    auto commit = [&] {
        engine([&] { db->commit(); });
        // Cleared only after commit() has succeeded, so a failed commit is still rolled back.
        inTransaction = false;
    };

    const QString subscribe = QString::fromLatin1(schema::kSubscribe);
    int row = 0;
    for (bool more = list.first(); more && !list.eof(); more = list.next()) {
        if (list.fieldByName(subscribe)->asBoolean()) {
            const mail::LetterRecord customer = mail::LetterRecord::fromCustomer(list);
            mail::Letter letter;
            letter.date = QDateTime::currentDateTime();
            letter.type = type;
            letter.subject = found->subject;
            letter.to = customer.email;
            letter.from = found->from;
            letter.body = mail::withUnsubscribeLine(
                mail::expandTemplate(found->body, customer, mail::ShippingInfo::Keep), m_contactAddress);
            if (!mail::putLetterInOutBox(m_data, m_prompts, m_folder, letter)) {
                // Committed before the message, so the transaction is not held open while the user
                // reads it. The undo guard then finds inTransaction false and does nothing.
                commit();
                m_prompts.notice(mailingStoppedMessage(customer.customerId, result.written, type));
                result.outcome = Outcome::Stopped;
                return result;
            }
            ++result.written;
        }
        // Counts rows, not letters: with three rows of which one is not subscribed, the bar
        // reaches 3 while written ends at 2.
        if (progress.advanced)
            progress.advanced(++row);
    }
    list.last();
    commit();
    // Done by hand here so that the grid and OUTBOX are back before the count message appears, not
    // after it.
    restore.dismiss();
    if (listSource)
        listSource->setDataset(&list);
    if (!outboxWasOpen)
        outbox.close();
    // Dismissed because finished is called below, after the message; otherwise it would run twice.
    bar.dismiss();
    m_prompts.notice(QString::number(result.written) + QLatin1String(kMailingAddedSuffix));
    if (progress.finished)
        progress.finished();
    result.outcome = Outcome::Done;
    return result;
}

} // namespace sw::customers
