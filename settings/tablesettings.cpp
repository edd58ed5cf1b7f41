/*
 * Declares the tax boxes and does the table work behind grid dialogs: filling a flag cell from a
 * question, listing tax codes and posting a row left open. Only the code list opens a table of its
 * own; the other functions act on the caller's dataset and its current row.
 */
#include "settings/tablesettings.h"

#include "common/prompts.h"
#include "config/settings.h"
#include "config/settingsbuffer.h"
#include "store/dataset/dataset.h"

namespace sw::settings {

void declareTaxOptions(SettingsBuffer &buffer)
{
    buffer.check(&Settings::TaxableIsDefault);
    buffer.check(&Settings::TaxesAsSelect);
}

void askFlagCell(store::Dataset &table, const QString &fieldName, Prompts &prompts, const QString &question,
                 int helpTopic)
{
    // A row already in edit or insert is left as it is. Editing starts before the question, so an
    // engine error comes before the merchant is asked.
    if (table.state() == store::DatasetState::Browse)
        table.edit();
    const bool yes = prompts.questionWithHelp(question, helpTopic);
    table.fieldByName(fieldName)->setBoolean(yes);
}

QStringList regionalTaxCodes(const QString &folder)
{
    QStringList codes;
    store::Table taxes;
    try {
        taxes.setDatabaseName(folder);
        taxes.setTableName(QStringLiteral("taxes.db"));
        taxes.open();
        // Codes read before an error are kept; a table that fails to open gives an empty list.
        for (taxes.first(); !taxes.eof(); taxes.next())
            codes.append(taxes.fieldByName(QStringLiteral("CODE"))->asString());
    } catch (const store::DatasetError &) {
        // The list ends where reading stopped.
    }
    return codes;
}

bool postPendingRow(store::Dataset &table, Prompts &prompts)
{
    if (!table.isActive())
        return true;
    const store::DatasetState state = table.state();
    // Other states have no pending row to post, so closing may go on.
    if (state != store::DatasetState::Edit && state != store::DatasetState::Insert)
        return true;
    try {
        return table.post();
    } catch (const store::DatasetError &error) {
        prompts.error(QString::fromUtf8(error.what()));
        return false;
    }
}

} // namespace sw::settings
