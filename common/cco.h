#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

namespace sw {

// Amounts as "#,##0.00": thousands grouped, two decimals, the group and decimal
// separators of the default QLocale, ASCII digits and a leading "-" for negatives
// (never "-0.00"). Rounds as QLocale does for two fixed decimals. A value that cannot
// be written as a number (NaN, infinity) gives "00.00".
QString FormatMoney(double value);

// The non-visual component that windows keep fixed texts in (example letters, table
// lists) under an object name, and through which they format amounts and replace
// placeholders.
class TCCO : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QStringList CustomizedStrings READ customizedStrings WRITE setCustomizedStrings)
    Q_PROPERTY(bool PriceRequired READ priceRequired WRITE setPriceRequired)

public:
    explicit TCCO(QObject *parent = nullptr);
    TCCO(const QString &objectName, QObject *parent);

    // The component keeps its own copy of the lines; later changes to the list passed
    // in, or to a list obtained from the getter, do not reach it.
    QStringList customizedStrings() const { return m_customizedStrings; }
    void setCustomizedStrings(const QStringList &lines) { m_customizedStrings = lines; }

    // Carried for the forms that set it; nothing in the system acts on it.
    bool priceRequired() const { return m_priceRequired; }
    void setPriceRequired(bool required) { m_priceRequired = required; }

    QString FormatMoney(double value) const;
    QString ReplaceAllNoCase(const QString &search, const QString &source,
                             const QString &replacement) const;

private:
    QStringList m_customizedStrings;
    bool m_priceRequired = true;
};

} // namespace sw
