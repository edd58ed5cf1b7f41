#pragma once

#include <QString>
#include <QStringList>

namespace sw {
class Prompts;
}
namespace sw::store {
class TMainDataMod;
}

namespace sw::orders {

// The letter types these dialogs file their letters under in the OutBox.
inline constexpr char kShippingLetterType[] = "SHIPPING";
inline constexpr char kServiceLetterType[] = "SERVICE";

// The Shipping Wizard without its widgets: the shipping log of the current order (the
// data module's Shipping_LOG, edited in the window's grid), an optional shipping notice
// from a template into the OutBox, and the mark "Shipped" or "Partially Shipped" with
// LASTMARKED now.
class ShippingWizardCore
{
public:
    // `dataFolder` holds the templates and the OutBox.
    ShippingWizardCore(store::TMainDataMod &data, Prompts &prompts, const QString &dataFolder);

    // An empty entry (no letter) first, then every template's subject in table order;
    // empty when there is no template.
    QStringList templateChoices() const;
    // The radio buttons: "Completely Shipped" (the default) or "Partially Shipped".
    void setPartiallyShipped(bool partially);
    QString target() const;

    // "&OK" with the chosen template (empty: no letter). True when the order was marked
    // and the dialog is to close; false when it stays open: the question about an empty
    // log was answered No, the template is unknown or lacks the shipping tag while the
    // log has records, a record being typed was refused, or the order could not be
    // marked (the reason is shown, then what it means; a letter stored for the mark is
    // taken back out of the OutBox, so a second OK does not send the shopper two
    // letters). A letter that cannot be stored is reported and the order is marked all
    // the same: the shipment happened.
    bool ok(const QString &templateName);
    // "&Cancel": the record being typed is dropped; records posted before stay.
    void cancel();

private:
    store::TMainDataMod &m_data;
    Prompts &m_prompts;
    QString m_folder;
    bool m_partially = false;
};

// The Complete Order dialog without its widgets: a thank-you letter into the OutBox and
// the mark "Complete", LASTMARKED kept.
class CompleteOrderCore
{
public:
    CompleteOrderCore(store::TMainDataMod &data, Prompts &prompts, const QString &dataFolder);

    // Every template's subject in table order, without an empty entry.
    QStringList templateChoices() const;
    // "&OK" is usable exactly while a template is chosen.
    static bool okEnabled(const QString &templateName) { return !templateName.isEmpty(); }
    // False (the dialog stays open, nothing changed) when the template is unknown.
    // Otherwise true (the dialog closes): the letter is stored and the order marked, or,
    // after a failure that was shown, neither: a letter whose mark failed is taken out
    // of the OutBox again, so a second attempt does not send the shopper two letters.
    bool ok(const QString &templateName);

private:
    store::TMainDataMod &m_data;
    Prompts &m_prompts;
    QString m_folder;
};

} // namespace sw::orders
