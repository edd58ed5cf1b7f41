#pragma once

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

namespace sw::store {
class Query;
}

namespace sw::sync {

// The local side of the integrity check: which local account an entry of the site's
// integrity list (an account number and an e-mail address) stands for. Reads
// customers.db of one data folder with bound parameters only; never writes.
class LocalAccountLookup
{
public:
    explicit LocalAccountLookup(const QString &dataFolder);
    ~LocalAccountLookup();

    // Readies the look-up of a whole list of (number, e-mail) entries. A long list is
    // answered from one pass over customers.db in key order through the engine (EMAIL
    // has no index, so a query per entry would scan the table once each); a short one,
    // or a failed pass, by one query per entry. Either way find() answers alike.
    void prepare(const QList<QStringList> &entries);
    // Forgets what prepare() read.
    void reset();

    // "email::number" of the first customers.db row (in key order) whose EMAIL equals
    // `email` or whose CUSTID equals `accountNumber`, both trimmed; empty when none
    // matches, when the number is not a whole number, or when the look-up fails.
    QString find(const QString &email, const QString &accountNumber);

private:
    struct Index
    {
        // The smallest account number of each address asked about, and the address of
        // each account number asked about that exists.
        QHash<QString, qint32> firstWithEmail;
        QHash<qint32, QString> emailOf;
    };

    store::Query &query(const QString &sql);

    QString m_dataFolder;
    std::optional<Index> m_index;
    std::unique_ptr<store::Query> GENSQL;
};

} // namespace sw::sync
