#include "settings/paymentoptions.h"

#include "config/settings.h"
#include "settings/settingsedit.h"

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
    if (bytes.startsWith("\xEF\xBB\xBF"))
        bytes.remove(0, 3);
    QString text = QString::fromUtf8(bytes);
    text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    text.replace(u'\r', u'\n');
    // A line break at the very end starts no empty line.
    if (text.endsWith(u'\n'))
        text.chop(1);
    return text.isEmpty() ? QStringList() : text.split(u'\n');
}

bool writeCardList(const QString &dataFolder, const QStringList &cards)
{
    QByteArray bytes;
    for (const QString &card : cards)
        bytes += card.toUtf8() + "\r\n";
    QSaveFile file(cardListPath(dataFolder));
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size() && file.commit();
}

PaymentOptions PaymentOptions::load(const Settings &s, const QStringList &cards)
{
    PaymentOptions o;
    o.AcceptCC = s.AcceptCC;
    if (s.CC_Local)
        o.processing = CardProcessing::Local;
    else if (s.CC_Remote)
        o.processing = CardProcessing::Remote;
    else if (s.CC_Rtime)
        o.processing = CardProcessing::Realtime;
    o.AskCVV = s.AskCVV;
    o.AskCCPhone = s.AskCCPhone;
    o.ChecksByMail = s.ChecksByMail;
    o.PurchaseOrder = s.PurchaseOrder;
    o.CodOrders = s.CodOrders;
    o.CardsByPhone = s.CardsByPhone;
    o.CODFEE = FormatMoneySetting(s.CODFEE);
    o.cards = cards;
    return o;
}

void PaymentOptions::addCard(const QString &entry)
{
    if (!entry.isEmpty())
        cards.append(entry);
}

void PaymentOptions::removeCard(int row)
{
    if (row >= 0 && row < cards.size())
        cards.removeAt(row);
}

void PaymentOptions::store(Settings &s) const
{
    s.AcceptCC = AcceptCC;
    s.CC_Local = processing == CardProcessing::Local;
    s.CC_Remote = processing == CardProcessing::Remote;
    s.CC_Rtime = processing == CardProcessing::Realtime;
    s.AskCVV = AskCVV;
    s.AskCCPhone = AskCCPhone;
    s.ChecksByMail = ChecksByMail;
    s.PurchaseOrder = PurchaseOrder;
    s.CodOrders = CodOrders;
    s.CardsByPhone = CardsByPhone;
    if (const std::optional<double> fee = readNumber(CODFEE))
        s.CODFEE = *fee;
}

} // namespace sw::settings
