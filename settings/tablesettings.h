#pragma once

#include <QString>
#include <QStringList>

namespace sw {
class Prompts;
class SettingsBuffer;
namespace store {
class Dataset;
}
}

namespace sw::settings {

inline constexpr int kRegionalTaxesTopic = 14;
inline constexpr int kSmartTaxesTopic = 15;
inline constexpr char kTaxShippingQuestion[] =
    "Tax the total including the shipping fees?\r\rClick Help for additional information.";
inline constexpr char kTaxTaxedQuestion[] = "Tax taxed amount?\r\rClick Help for additional information.";

// The two boxes of the Regional Taxes dialog: products taxable by default, taxes shown
// as a select list.
void declareTaxOptions(SettingsBuffer &buffer);

// A yes/no cell that cannot be typed into: its button puts the current row into edit
// (an empty table starts a new row), asks `question` with a Help button opening
// `helpTopic`, and stores the answer into `fieldName`. The row is posted later, by the
// grid or on closing. Engine errors raise store::DatasetError.
void askFlagCell(store::Dataset &table, const QString &fieldName, Prompts &prompts, const QString &question,
                 int helpTopic);

// The CODE of every regional tax in taxes.db of `folder`, in the table's order, read
// through a cursor of its own; a read error ends the list where it is.
QStringList regionalTaxCodes(const QString &folder);

// What closing a grid dialog does first: a row still in edit or insert is posted (the
// record rules apply). False when it was refused, by a rule (which has shown its
// message) or by the engine (shown through `prompts`): the row stays in edit and the
// dialog should stay open.
bool postPendingRow(store::Dataset &table, Prompts &prompts);

} // namespace sw::settings
