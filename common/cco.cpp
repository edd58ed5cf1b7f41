#include "common/cco.h"

#include "common/textutil.h"

#include <QLocale>

#include <cmath>

namespace sw {

namespace {

// Written when the amount has no decimal form at all.
constexpr QLatin1StringView kUnformattableMoney("00.00");
constexpr int kMoneyDecimals = 2;
constexpr int kMoneyGroupSize = 3;

} // namespace

QString FormatMoney(double value)
{
    if (!std::isfinite(value))
        return QString(kUnformattableMoney);

    // QString::number always writes the C form ("1234.50"), so the digits stay ASCII
    // and only the separators are taken from the locale.
    const QString plain = QString::number(std::fabs(value), 'f', kMoneyDecimals);
    const qsizetype point = plain.indexOf(QLatin1Char('.'));
    const QStringView whole = QStringView(plain).left(point);
    const QStringView fraction = QStringView(plain).mid(point + 1);

    const QLocale locale;
    QString out;
    out.reserve(plain.size() + whole.size() / kMoneyGroupSize + 2);
    const bool isZero = plain.count(QLatin1Char('0')) == plain.size() - 1;
    if (value < 0 && !isZero)
        out += QLatin1Char('-');
    for (qsizetype i = 0; i < whole.size(); ++i) {
        if (i > 0 && (whole.size() - i) % kMoneyGroupSize == 0)
            out += locale.groupSeparator();
        out += whole[i];
    }
    out += locale.decimalPoint();
    out += fraction;
    return out;
}

TCCO::TCCO(QObject *parent)
    : QObject(parent)
{
}

TCCO::TCCO(const QString &objectName, QObject *parent)
    : QObject(parent)
{
    setObjectName(objectName);
}

QString TCCO::FormatMoney(double value) const
{
    return sw::FormatMoney(value);
}

QString TCCO::ReplaceAllNoCase(const QString &search, const QString &source,
                               const QString &replacement) const
{
    return sw::ReplaceAllNoCase(search, source, replacement);
}

} // namespace sw
