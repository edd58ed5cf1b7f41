/*
 * Seals and opens short texts with a key kept in a file of the user's own. Both directions read
 * the key afresh through readKey, which checks the opened file before using its bytes. Only seal
 * may create a key, and only when the file is missing; a refused file stops it. The sealed bytes
 * are the nonce, then the authentication tag and ciphertext, and open takes them apart in the same
 * order. Failures come back as nullopt, which differs from an empty text.
 */
#include "config/secretbox.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sodium.h>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace sw {

namespace {

const QLatin1String kMarker("swsec1:");

// The key stays in this buffer only for the length of one seal or open.
struct Key
{
    unsigned char bytes[crypto_secretbox_KEYBYTES];
    ~Key() { sodium_memzero(bytes, sizeof bytes); }
};

// Missing is kept apart from Refused because only Missing lets seal create a key; replacing a
// refused file would make all values sealed with it unreadable.
enum class KeyStatus { Ready, Missing, Refused };

bool readExactly(int fd, unsigned char *buffer, size_t size)
{
    // One read may return fewer bytes than asked for or be interrupted by a signal, so the loop
    // goes on until the buffer is full. End of file returns 0 and fails.
    size_t done = 0;
    while (done < size) {
        const ssize_t n = ::read(fd, buffer + done, size - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += size_t(n);
    }
    return true;
}

bool writeExactly(int fd, const unsigned char *buffer, size_t size)
{
    size_t done = 0;
    while (done < size) {
        const ssize_t n = ::write(fd, buffer + done, size - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += size_t(n);
    }
    return true;
}

KeyStatus readKey(const QByteArray &path, Key &key)
{
    // With O_NOFOLLOW a symbolic link at the path fails with an error other than ENOENT, so it
    // counts as refused and not as missing.
    const int fd = ::open(path.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return errno == ENOENT ? KeyStatus::Missing : KeyStatus::Refused;
    struct stat info = {};
    // The checks use the open descriptor, so they describe the very file that is then read. Mode
    // 0644 masked with 077 leaves 044 and is refused; 0600 leaves 0.
    const bool usable = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_uid == ::geteuid()
                        && (info.st_mode & 077) == 0 && info.st_size == off_t(sizeof key.bytes)
                        && readExactly(fd, key.bytes, sizeof key.bytes);
    ::close(fd);
    return usable ? KeyStatus::Ready : KeyStatus::Refused;
}

// Writes a new key to a temporary file and links it into place, so a crash never
// leaves a short key file and two programs creating the key at once agree on one.
KeyStatus createKey(const QString &keyFile, Key &key)
{
    const QFileInfo info(keyFile);
    const QString folder = info.absolutePath();
    // Only the parents are made here; the key's own folder is made next, with mode 0700 from the
    // start.
    if (!QDir().mkpath(QFileInfo(folder).absolutePath()))
        return KeyStatus::Refused;
    if (::mkdir(QFile::encodeName(folder).constData(), 0700) != 0 && errno != EEXIST)
        return KeyStatus::Refused;

    const QByteArray path = QFile::encodeName(info.absoluteFilePath());
    // The temporary name lies in the same folder because a hard link cannot cross file systems.
    // mkstemp writes the chosen name into this buffer.
    QByteArray temporary = path + ".XXXXXX";
    const int fd = ::mkstemp(temporary.data());
    if (fd < 0)
        return KeyStatus::Refused;
    randombytes_buf(key.bytes, sizeof key.bytes);
    // The bytes are forced to disk before the link gives them their final name.
    const bool written = ::fchmod(fd, 0600) == 0 && writeExactly(fd, key.bytes, sizeof key.bytes)
                         && ::fsync(fd) == 0;
    ::close(fd);
    // link fails when the name exists already, so a key in use is never overwritten.
    const bool linked = written && ::link(temporary.constData(), path.constData()) == 0;
    // Saved at once, because unlink may change errno.
    const int linkError = errno;
    ::unlink(temporary.constData());
    if (linked)
        return KeyStatus::Ready;
    // Another program linked its key first; that key replaces the one generated here.
    if (written && linkError == EEXIST)
        return readKey(path, key);
    return KeyStatus::Refused;
}

} // namespace

SecretBox::SecretBox(QString keyFile)
    : m_keyFile(std::move(keyFile))
{
}

QString SecretBox::defaultKeyFile()
{
    QString config = qEnvironmentVariable("XDG_CONFIG_HOME");
    if (config.isEmpty() || !QDir::isAbsolutePath(config))
        config = QDir::homePath() + QLatin1String("/.config");
    return config + QLatin1String("/shopwarden/secret.key");
}

bool SecretBox::isSealed(QStringView stored)
{
    return stored.startsWith(kMarker);
}

std::optional<QString> SecretBox::seal(const QString &clear) const
{
    // Returned before the key is touched, so storing an empty secret creates no key file.
    if (clear.isEmpty())
        return QString();
    if (sodium_init() < 0)
        return std::nullopt;
    Key key;
    KeyStatus status = readKey(QFile::encodeName(m_keyFile), key);
    if (status == KeyStatus::Missing)
        status = createKey(m_keyFile, key);
    if (status != KeyStatus::Ready)
        return std::nullopt;

    QByteArray message = clear.toUtf8();
    // With the 24-byte nonce and 16-byte tag, "abc" takes 43 bytes, which is 60 base64 characters,
    // or 67 with the marker.
    QByteArray sealed(crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES + message.size(), Qt::Uninitialized);
    auto *nonce = reinterpret_cast<unsigned char *>(sealed.data());
    // Each seal needs a new nonce under the same key, so sealing the same text twice gives
    // different results.
    randombytes_buf(nonce, crypto_secretbox_NONCEBYTES);
    crypto_secretbox_easy(nonce + crypto_secretbox_NONCEBYTES,
                          reinterpret_cast<const unsigned char *>(message.constData()),
                          static_cast<unsigned long long>(message.size()), nonce, key.bytes);
    // Wipes the UTF-8 copy made here; the caller's string is not touched.
    sodium_memzero(message.data(), size_t(message.size()));
    return kMarker + QString::fromLatin1(sealed.toBase64());
}

std::optional<QString> SecretBox::open(const QString &stored) const
{
    if (!isSealed(stored))
        return stored;
    // Strict decoding rejects a value with a foreign character instead of skipping it.
    const auto decoded = QByteArray::fromBase64Encoding(stored.sliced(kMarker.size()).toLatin1(),
                                                        QByteArray::AbortOnBase64DecodingErrors);
    const QByteArray &sealed = decoded.decoded;
    constexpr qsizetype overhead = crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES;
    // The size check keeps the subtractions below from going negative; exactly 40 bytes would be
    // an empty message.
    if (!decoded || sealed.size() < overhead || sodium_init() < 0)
        return std::nullopt;
    Key key;
    // A missing key is not created here, since a new one could not open an old value.
    if (readKey(QFile::encodeName(m_keyFile), key) != KeyStatus::Ready)
        return std::nullopt;

    const auto *nonce = reinterpret_cast<const unsigned char *>(sealed.constData());
    QByteArray message(sealed.size() - overhead, Qt::Uninitialized);
    // Nonzero means that the tag does not match: another key or altered bytes.
    if (crypto_secretbox_open_easy(reinterpret_cast<unsigned char *>(message.data()),
                                   nonce + crypto_secretbox_NONCEBYTES,
                                   static_cast<unsigned long long>(sealed.size() - crypto_secretbox_NONCEBYTES),
                                   nonce, key.bytes) != 0)
        return std::nullopt;
    const QString clear = QString::fromUtf8(message);
    sodium_memzero(message.data(), size_t(message.size()));
    return clear;
}

} // namespace sw
