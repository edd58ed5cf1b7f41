#pragma once

#include <QString>
#include <QStringList>

#include <optional>

namespace sw {
struct Settings;
}

namespace sw::settings {

inline constexpr char kRemoveCardHint[] = "To remove a credit card from the list, double click on the entry.";

// How the site takes credit cards: one choice of three.
enum class CardProcessing { Local, Remote, Realtime };

// The card names of dataFolder/ccitems.txt, one per line; a missing file is an empty
// list. Nothing when the file exists but cannot be read.
std::optional<QStringList> readCardList(const QString &dataFolder);
// Replaces dataFolder/ccitems.txt whole (UTF-8, every line ending in CR LF) or leaves it
// as it was; false when it could not be written.
bool writeCardList(const QString &dataFolder, const QStringList &cards);

// The edit buffer of the Payment Options dialog.
struct PaymentOptions
{
    bool AcceptCC = true;
    // Nothing when the stored flags name none of the three.
    std::optional<CardProcessing> processing;
    bool AskCVV = false;
    bool AskCCPhone = true;
    bool ChecksByMail = true;
    bool PurchaseOrder = false;
    bool CodOrders = false;
    bool CardsByPhone = true;
    // As FormatMoneySetting writes it.
    QString CODFEE;
    QStringList cards;

    // A hand-edited file that sets more than one processing flag selects the first of
    // local, remote and real-time.
    static PaymentOptions load(const Settings &settings, const QStringList &cards);

    // The enabling rules, given the text of the entry field.
    bool cardControlsEnabled() const { return AcceptCC; }
    bool addEnabled(const QString &entry) const { return AcceptCC && !entry.isEmpty(); }
    bool cvvEnabled() const { return AcceptCC && processing == CardProcessing::Realtime; }

    // "Add": appends a non-empty entry. A double click: removes the entry at `row`.
    void addCard(const QString &entry);
    void removeCard(int row);

    // Every box and choice into its setting (at most one processing flag true); CODFEE
    // only when its text is a number, else the previous fee stays, silently.
    void store(Settings &settings) const;
};

} // namespace sw::settings
