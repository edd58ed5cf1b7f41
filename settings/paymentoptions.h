#pragma once

#include <QString>
#include <QStringList>

#include <optional>

namespace sw {
class SettingsBuffer;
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
// The sentence shown when the card list could not be written; nothing was changed.
QString cardListNotSavedText(const QString &dataFolder);
// The sentence shown when the card list could not be read when the dialog opened.
QString cardListUnreadableText(const QString &dataFolder);

// The rules of the Payment Options dialog over its edit buffer. The constructor declares
// the boxes, the three processing flags (a hand-edited file that sets more than one
// selects the first of local, remote and real-time, so at most one is stored) and the
// C.O.D. fee (kept when its text is not a number), and makes the card list a companion
// of sw.ini: OK writes ccitems.txt first and puts it back when sw.ini cannot be saved.
// The buffer must outlive this object, and this object the buffer's apply().
class PaymentOptions
{
public:
    PaymentOptions(SettingsBuffer &buffer, QStringList cards);
    PaymentOptions(const PaymentOptions &) = delete;
    PaymentOptions &operator=(const PaymentOptions &) = delete;

    // Nothing when no processing flag is set.
    std::optional<CardProcessing> processing() const;

    // The enabling rules, given the text of the entry field.
    bool cardControlsEnabled() const;
    bool addEnabled(const QString &entry) const;
    bool cvvEnabled() const;

    const QStringList &cards() const { return m_cards; }
    // "Add": appends a non-empty entry. A double click: removes the entry at `row`.
    void addCard(const QString &entry);
    void removeCard(int row);

private:
    SettingsBuffer &m_buffer;
    QStringList m_cards;
    std::optional<QStringList> m_before;
};

} // namespace sw::settings
