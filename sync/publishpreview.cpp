/*
 * Works out what differs between the kept copy of the last publish and the configuration about to
 * be sent, and words it for the merchant. The constructor does the comparing: parse takes both
 * texts apart, opening sealed values in the kept one only, and describe turns the two results into
 * the lines that question quotes. keep writes the current text back in the layout parse reads,
 * with protected values sealed, so the two must change together. Call keep after the site has
 * accepted the configuration, because the next preview is measured against what it wrote.
 */
#include "sync/publishpreview.h"

#include "common/textutil.h"
#include "sync/publish.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>

#include <algorithm>
#include <utility>
#include <vector>

namespace sw::sync {

namespace {

// Sent once per card type, so parse gathers its values in a list instead of letting the last one
// win as it does for other pairs.
constexpr char kCardPair[] = "cccard";
constexpr int kLongestValueShown = 60;

// What the merchant calls each table string.
constexpr std::pair<const char *, const char *> kTableTitles[] = {
    {"taxstring", "Regional taxes"},       {"currencyconversion", "Currency conversion"},
    {"smarttaxstring", "Smart taxes"},     {"shipitstring", "Shipping weights and fees"},
    {"gifts_data", "Gift options"},        {"couponsstring", "Coupons"},
    {"shipitextstring", "Shipping extensions"},
};

QString tableTitle(const QString &name)
{
    for (const auto &[table, title] : kTableTitles) {
        if (name == QLatin1String(table))
            return QLatin1String(title);
    }
    return name;
}

// "CONFIG_company_name" as "company name".
QString settingTitle(const QString &name)
{
    QString title = name;
    if (title.startsWith(QLatin1String("CONFIG_")))
        title.remove(0, 7);
    return title.replace(u'_', u' ');
}

// Plus signs become spaces before the percent escapes are decoded; the other way round, an escaped
// plus would be lost. "a%2Bb+c" gives "a+b c".
QString urlDecode(QByteArray value)
{
    value.replace('+', ' ');
    return QString::fromUtf8(QByteArray::fromPercentEncoding(value));
}

// A value of 61 characters shows its first 60 and an ellipsis; one of 60 is shown whole.
QString shown(const QString &value)
{
    QString text = value;
    if (text.size() > kLongestValueShown)
        text = text.left(kLongestValueShown) + QStringLiteral("…");
    return QStringLiteral("“%1”").arg(text);
}

// One configuration text taken apart: the card types, the pairs (the last value of a
// name that is sent more than once counts) and the rows of each table.
struct Configuration
{
    QStringList cards;
    std::vector<std::pair<QString, QString>> pairs;
    std::vector<std::pair<QString, QStringList>> tables;
};

// `sealedWith` is the box for a kept copy and null for a text whose protected values are in clear,
// which are then taken as they stand.
Configuration parse(const QByteArray &text, const SecretBox *sealedWith)
{
    Configuration c;
    for (const QByteArray &item : text.split('&')) {
        const qsizetype equals = item.indexOf('=');
        // Drops the empty piece before a leading "&" and pieces that have no name or no "=".
        if (item.isEmpty() || equals <= 0)
            continue;
        const QString name = QString::fromUtf8(item.left(equals));
        QString value = urlDecode(item.mid(equals + 1));
        if (name == QLatin1String(kCardPair)) {
            c.cards.append(value);
            continue;
        }
        const QString terminator = TableStringTerminator(name);
        if (!terminator.isEmpty()) {
            // An empty table decodes to empty text, which splits into one empty piece that is
            // removed below. It is recorded with no rows and so stays distinct from a table that
            // was not sent.
            QStringList rows = value.split(terminator);
            // Every row ends in the terminator, so the text after the last one is empty.
            if (!rows.isEmpty() && rows.last().isEmpty())
                rows.removeLast();
            c.tables.emplace_back(name, rows);
            continue;
        }
        // A sealed value that cannot be opened counts as empty, so it differs from a current
        // password that is set and is reported as changed.
        if (sealedWith && IsProtectedPair(name) && !value.isEmpty())
            value = sealedWith->open(value).value_or(QString());
        const auto known = std::find_if(c.pairs.begin(), c.pairs.end(), [&](const auto &p) { return p.first == name; });
        if (known != c.pairs.end())
            known->second = value;
        else
            c.pairs.emplace_back(name, value);
    }
    return c;
}

// What is in `after` and not in `before`, counting repeats.
QStringList added(const QStringList &before, QStringList after)
{
    // removeOne takes out one match only: with "a" before and "a", "a" after, one "a" is left as
    // added.
    for (const QString &row : before)
        after.removeOne(row);
    return after;
}

QString rowText(const QString &row)
{
    return row.split(u'^').join(QStringLiteral(" | "));
}

QStringList describe(const Configuration &before, const Configuration &after)
{
    QStringList lines;
    for (const QString &card : added(before.cards, after.cards))
        lines.append(QStringLiteral("Card types: %1 added").arg(shown(card)));
    for (const QString &card : added(after.cards, before.cards))
        lines.append(QStringLiteral("Card types: %1 removed").arg(shown(card)));

    for (const auto &[name, value] : after.pairs) {
        const auto old = std::find_if(before.pairs.begin(), before.pairs.end(),
                                      [&](const auto &p) { return p.first == name; });
        const QString title = settingTitle(name);
        if (old == before.pairs.end()) {
            lines.append(IsProtectedPair(name) ? QStringLiteral("%1: new").arg(title)
                                               : QStringLiteral("%1: new, %2").arg(title, shown(value)));
        } else if (old->second != value) {
            // A protected pair gives its title only. For the others, filling the places in a
            // single arg call keeps a "%1" inside a value from being taken for a place to fill.
            lines.append(IsProtectedPair(name) ? QStringLiteral("%1: changed").arg(title)
                                               : QStringLiteral("%1: %2 becomes %3")
                                                     .arg(title, shown(old->second), shown(value)));
        }
    }
    for (const auto &[name, value] : before.pairs) {
        if (std::none_of(after.pairs.begin(), after.pairs.end(), [&](const auto &p) { return p.first == name; }))
            lines.append(QStringLiteral("%1: no longer sent").arg(settingTitle(name)));
    }

    for (const auto &[name, rows] : after.tables) {
        const auto old = std::find_if(before.tables.begin(), before.tables.end(),
                                      [&](const auto &t) { return t.first == name; });
        // A table that the earlier text lacks counts as empty, so its rows are listed as added.
        // Rows are compared whole: an edited row gives one line as added and one as removed.
        const QStringList oldRows = old == before.tables.end() ? QStringList() : old->second;
        for (const QString &row : added(oldRows, rows))
            lines.append(QStringLiteral("%1: row added, %2").arg(tableTitle(name), rowText(row)));
        for (const QString &row : added(rows, oldRows))
            lines.append(QStringLiteral("%1: row removed, %2").arg(tableTitle(name), rowText(row)));
    }
    for (const auto &[name, rows] : before.tables) {
        if (std::none_of(after.tables.begin(), after.tables.end(), [&](const auto &t) { return t.first == name; }))
            lines.append(QStringLiteral("%1: not sent this time (the table could not be read)").arg(tableTitle(name)));
    }
    return lines;
}

} // namespace

PublishPreview::PublishPreview(const QString &dataFolder, QByteArray configuration, SecretBox secrets)
    : m_file(QDir(dataFolder).filePath(QLatin1String(kPublishedFileName)))
    , m_configuration(std::move(configuration))
    , m_secrets(std::move(secrets))
{
    QFile kept(m_file);
    if (!kept.open(QIODevice::ReadOnly))
        return;
    m_first = false;
    // Only the kept copy has sealed values; the new configuration is in clear and must be parsed
    // without the box.
    m_changes = describe(parse(kept.readAll(), &m_secrets), parse(m_configuration, nullptr));
}

QString PublishPreview::question() const
{
    QString text;
    if (m_first) {
        text = QStringLiteral("This is the first publish from this data folder, so every setting and table will be "
                              "sent to your site as new.");
    } else if (m_changes.isEmpty()) {
        text = QStringLiteral("Nothing has changed since the last publish; your site will get the same settings "
                              "again.");
    } else {
        text = QStringLiteral("These changes since the last publish will be sent to your site:\n");
        for (qsizetype i = 0; i < m_changes.size() && i < kMostLinesShown; ++i)
            text += QStringLiteral("\n• ") + m_changes.at(i);
        if (m_changes.size() > kMostLinesShown)
            text += QStringLiteral("\n… and %1 more.").arg(m_changes.size() - kMostLinesShown);
    }
    return text + QStringLiteral("\n\nSend the settings now?");
}

bool PublishPreview::keep() const
{
    QByteArray kept;
    for (const QByteArray &item : m_configuration.split('&')) {
        const qsizetype equals = item.indexOf('=');
        const QString name = QString::fromUtf8(item.left(equals));
        if (equals > 0 && IsProtectedPair(name)) {
            // Sealed, so the kept copy never holds the secret in clear. When no key can
            // be had the value is left out: the next preview reports it as changed.
            const QString clear = urlDecode(item.mid(equals + 1));
            // Encoded again because parse decodes the value before it opens it.
            kept += item.left(equals + 1) + UrlEncode(m_secrets.seal(clear).value_or(QString()));
        } else {
            kept += item;
        }
        kept += '&';
    }
    // Removes the "&" put after the last item; split gives at least one item, even for an empty
    // text.
    kept.chop(1);
    // Nothing reaches the real file until commit, so the early returns leave the previous copy as
    // it was.
    QSaveFile file(m_file);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    // Owner-only before a byte is written.
    if (!file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner))
        return false;
    return file.write(kept) == kept.size() && file.commit()
           && QFile::setPermissions(m_file, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
}

} // namespace sw::sync
