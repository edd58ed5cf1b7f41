#pragma once

#include <QString>
#include <QStringList>

#include <functional>

namespace sw {
class Prompts;
}
namespace sw::store {
class DataSource;
class Query;
class TMainDataMod;
}

namespace sw::customers {

// The mailing type is stored in the OutBox field TYPE, 25 characters wide.
inline constexpr int kMailingTypeWidth = 25;
// The count message: the number of letters written, then this.
inline constexpr char kMailingAddedSuffix[] = " messages added to your OutBox.";
// A letter the merchant is still writing holds the OutBox table; the merge would post
// or lose it.
inline constexpr char kOutBoxBusyMessage[] =
    "A letter is still being written in the New E-mail Message window. Post it or cancel it, then build the "
    "mailing list again.";
// After a refused letter: the customer's number, the letters written before it and the type.
QString mailingStoppedMessage(const QString &customerId, int written, const QString &type);

// The templates the builder offers: every subject in table order, without an empty
// entry.
QStringList mailingTemplates(const QString &folder);
// "&OK" is usable when a template is chosen and the type is not empty.
bool canBuildMailing(const QString &templateName, const QString &type);

// What the merge reports while it runs; every member may be empty.
struct MailingProgress
{
    std::function<void(int total)> started;   // the bar appears, total = rows of the list
    std::function<void(int done)> advanced;   // after each row of the list
    std::function<void()> finished;           // the bar goes away (every path)
};

// The mailing list builder without its widgets: merges one template with every
// subscribed customer of a list (the Customers View's query, in its order) into the
// OutBox, one letter per customer, through the data module's OUTBOX so its record rule
// applies.
class MailingListBuilder
{
public:
    enum class Outcome {
        EmptyList,        // nothing happened
        InvalidTemplate,  // kInvalidTemplateMessage shown, nothing written
        OutBoxBusy,       // kOutBoxBusyMessage shown, nothing written
        Done,             // the count message shown
        Stopped,          // a letter was refused: its message, then mailingStoppedMessage
    };
    struct Result
    {
        Outcome outcome = Outcome::EmptyList;
        int written = 0;
    };

    // `contactAddress` is named by the unsubscribe line each letter ends with (the
    // store's information address); an empty one adds no line.
    MailingListBuilder(store::TMainDataMod &data, Prompts &prompts, const QString &folder,
                       const QString &contactAddress);

    // For each row of `list` whose SUBSCRIBE is true: the template body expanded for the
    // customer (order tags empty, the shipping-info tag kept), the unsubscribe line, and
    // one OutBox letter with the template's subject and sender, the customer's e-mail,
    // the time it was made and `type`. `listSource` (the list's data source, may be null)
    // is detached during the merge, so the grid on it does not follow every row. Letters
    // posted before a refused one stay in the OutBox; the refused one is discarded and
    // the merge stops there. Afterwards the list stands on its last row (on the refused
    // customer after a stop). OUTBOX is closed again when it was closed before. The merge
    // is one engine transaction: an engine failure raises store::DatasetError after the
    // same clean-up, with no letter of the mailing kept.
    Result build(store::Query &list, store::DataSource *listSource, const QString &templateName,
                 const QString &type, const MailingProgress &progress = {});

private:
    store::TMainDataMod &m_data;
    Prompts &m_prompts;
    QString m_folder;
    QString m_contactAddress;
};

} // namespace sw::customers
