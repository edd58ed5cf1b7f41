/*
 * Reads and writes the card list file and keeps the Payment Options rules on top of the settings
 * buffer. PaymentOptions edits its own copy of the list in memory, while the check boxes and the
 * fee live in the buffer. The constructor hands the buffer two functions, one that writes the list
 * and one that puts the old list back, so the disk is not touched until the buffer calls them.
 */
#include "settings/paymentoptions.h"

#include "config/settings.h"
#include "config/settingsbuffer.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>

namespace sw::settings {

namespace {

QString cardListPath(const QString &dataFolder)
{
    return QDir(dataFolder).filePath(QLatin1String(kCardListFileName));
}

} // namespace

std::optional<QStringList> readCardList(const QString &dataFolder)
{
    QFile file(cardListPath(dataFolder));
    if (!file.exists())
        return QStringList();
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    QByteArray bytes = file.readAll();
    // A byte order mark left in place would become part of the first card's name.
    if (bytes.startsWith("\xEF\xBB\xBF"))
        bytes.remove(0, 3);
    QString text = QString::fromUtf8(bytes);
    // CR LF must be folded before the lone CR, or each Windows line end would turn into two breaks
    // and add an empty card.
    text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    text.replace(u'\r', u'\n');
    // A line break at the very end starts no empty line.
    if (text.endsWith(u'\n'))
        text.chop(1);
    // Splitting an empty text would give one empty entry, so it is tested first. Empty lines in
    // the middle stay: "A", a blank line and "B" give three entries.
    return text.isEmpty() ? QStringList() : text.split(u'\n');
}

bool writeCardList(const QString &dataFolder, const QStringList &cards)
{
    QByteArray bytes;
    for (const QString &card : cards)
        bytes += card.toUtf8() + "\r\n";
    // QSaveFile writes to a temporary file and replaces the real one at commit(). If an earlier
    // step fails, commit() is not reached and the old list stays.
    QSaveFile file(cardListPath(dataFolder));
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size() && file.commit();
}

QString cardListNotSavedText(const QString &dataFolder)
{
    return QStringLiteral("The card list could not be saved to %1 in the data folder %2, so nothing was "
                          "changed. Check that the folder can be written, then press OK again.")
        .arg(QLatin1String(kCardListFileName), QDir::toNativeSeparators(dataFolder));
}

QString cardListUnreadableText(const QString &dataFolder)
{
    return QStringLiteral("The card list %1 cannot be read; it starts empty.")
        .arg(QDir::toNativeSeparators(cardListPath(dataFolder)));
}

PaymentOptions::PaymentOptions(SettingsBuffer &buffer, QStringList cards)
    : m_buffer(buffer)
    , m_cards(std::move(cards))
{
    buffer.check(&Settings::AcceptCC);
    SettingField &local = buffer.check(&Settings::CC_Local);
    SettingField &remote = buffer.check(&Settings::CC_Remote);
    SettingField &realtime = buffer.check(&Settings::CC_Rtime);
    // Local wins over remote, and remote over real-time: with remote and real-time both set,
    // real-time is cleared. processing() asks in the same order.
    if (local.isChecked()) {
        remote.setChecked(false);
        realtime.setChecked(false);
    } else if (remote.isChecked()) {
        realtime.setChecked(false);
    }
    buffer.check(&Settings::AskCVV);
    buffer.check(&Settings::AskCCPhone);
    buffer.check(&Settings::ChecksByMail);
    buffer.check(&Settings::PurchaseOrder);
    buffer.check(&Settings::CodOrders);
    buffer.check(&Settings::CardsByPhone);
    buffer.text(&Settings::CODFEE);

    const QString folder = buffer.dataFolder();
    // Both functions hold `this`, which is why this object must outlive the buffer's apply(). The
    // folder is copied into them because the local variable ends with the constructor.
    buffer.setCompanionFile({
        [this, folder] {
            // The old list is read just before it is replaced. If it cannot be read, m_before is
            // empty and the second function writes nothing.
            m_before = readCardList(folder);
            return writeCardList(folder, m_cards);
        },
        [this, folder] {
            // Put the old list back, so the two files still belong together.
            if (m_before)
                writeCardList(folder, *m_before);
        },
        cardListNotSavedText(folder),
    });
}

std::optional<CardProcessing> PaymentOptions::processing() const
{
    if (m_buffer.field(&Settings::CC_Local).isChecked())
        return CardProcessing::Local;
    if (m_buffer.field(&Settings::CC_Remote).isChecked())
        return CardProcessing::Remote;
    if (m_buffer.field(&Settings::CC_Rtime).isChecked())
        return CardProcessing::Realtime;
    return std::nullopt;
}

bool PaymentOptions::cardControlsEnabled() const
{
    return m_buffer.field(&Settings::AcceptCC).isChecked();
}

bool PaymentOptions::addEnabled(const QString &entry) const
{
    return cardControlsEnabled() && !entry.isEmpty();
}

// The CVV choice needs both card acceptance and real-time processing.
bool PaymentOptions::cvvEnabled() const
{
    return cardControlsEnabled() && processing() == CardProcessing::Realtime;
}

// The entry is kept as typed; duplicates are not filtered.
void PaymentOptions::addCard(const QString &entry)
{
    if (!entry.isEmpty())
        m_cards.append(entry);
}

void PaymentOptions::removeCard(int row)
{
    // Removal goes by position, so an equal name in another row stays. A row of -1 or past the end
    // changes nothing.
    if (row >= 0 && row < m_cards.size())
        m_cards.removeAt(row);
}

} // namespace sw::settings
