#pragma once

#include "config/secretbox.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace sw::sync {

// What the last successful publish sent, kept beside sw.ini in the data folder.
inline constexpr char kPublishedFileName[] = "published.cfg";

// The preview shown before "Publish Options & Configurations" sends the store's
// configuration: what changed since the last successful publish, as the merchant reads
// it (settings by name with their old and new values, card types and table rows added
// or removed). Protected values (the carriers' passwords and key) are never shown: only
// that they changed. The kept copy is readable by its owner only and holds protected
// values sealed with `secrets`, never in clear; it never holds the site password.
class PublishPreview
{
public:
    // `configuration` is what BuildConfigurationText gives.
    PublishPreview(const QString &dataFolder, QByteArray configuration,
                   SecretBox secrets = SecretBox(SecretBox::defaultKeyFile()));

    // No copy of an earlier publish is kept (or it cannot be read): everything is new.
    bool isFirstPublish() const { return m_first; }
    // One line per change, in the order of the configuration.
    const QStringList &changes() const { return m_changes; }
    // The question asked before sending: the changes (at most kMostLinesShown, then how
    // many more), and whether to send them.
    QString question() const;

    // After a successful publish: replaces the kept copy with this configuration, whole
    // or not at all, owner-only. False when it could not be written.
    bool keep() const;

    static constexpr int kMostLinesShown = 30;

private:
    QString m_file;
    QByteArray m_configuration;
    SecretBox m_secrets;
    bool m_first = true;
    QStringList m_changes;
};

} // namespace sw::sync
