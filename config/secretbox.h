#pragma once

#include <QString>

#include <optional>

namespace sw {

// Protects the secrets kept in sw.ini (passwords and keys of outside services) with a
// random key that belongs to the current user and lives outside the data folder, so a
// copied or backed-up data folder does not carry the secrets in a usable form.
//
// A protected value is the marker "swsec1:" followed by the base64 form of a random
// nonce and the libsodium secretbox ciphertext (XSalsa20-Poly1305) of the UTF-8 text.
// A value without the marker is clear text left by an older version.
//
// The key file is created on the first seal, mode 0600, in a folder created 0700. A key
// file that is not a regular file owned by the user, that group or others may read, or
// that has the wrong size is never used: sealing fails and sealed values cannot be opened.
class SecretBox
{
public:
    explicit SecretBox(QString keyFile);

    // $XDG_CONFIG_HOME/shopwarden/secret.key, or ~/.config/shopwarden/secret.key when
    // XDG_CONFIG_HOME is unset or not an absolute path.
    static QString defaultKeyFile();

    static bool isSealed(QStringView stored);

    // The protected form of `clear`; an empty text stays empty. nullopt when no usable
    // key exists or can be created.
    std::optional<QString> seal(const QString &clear) const;

    // The clear text of a stored value. Unmarked values are clear text and come back
    // unchanged. nullopt for a protected value that cannot be opened (damaged, sealed
    // with another key, or the key file is missing or refused); callers must not show
    // or log the stored form instead.
    std::optional<QString> open(const QString &stored) const;

    const QString &keyFile() const { return m_keyFile; }

private:
    QString m_keyFile;
};

} // namespace sw
