/*
 * Checks the box that seals secrets with a key kept in a file. The first seal creates the key file
 * and its folders, and any box given the same file can open the result. Clear and empty text
 * passes through without needing a key. A key file with the wrong mode, size or type makes both
 * sealing and opening give nullopt, and it is left in place. The last test checks how the default
 * path follows the environment.
 */
#include "config/secretbox.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

using sw::SecretBox;

namespace {

// lstat looks at a symbolic link itself and not at its target. A failed call gives 0, which
// matches none of the modes expected below.
mode_t modeOf(const QString &path)
{
    struct stat info = {};
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0 ? (info.st_mode & 07777) : 0;
}

} // namespace

class TestSecretBox : public QObject
{
    Q_OBJECT
private slots:
    void sealsWithKeyOnlyTheUserReads();
    void clearAndEmptyValuesPassThrough();
    void refusesUnsafeKeyFile_data();
    void refusesUnsafeKeyFile();
    void defaultKeyFile_data();
    void defaultKeyFile();
};

void TestSecretBox::sealsWithKeyOnlyTheUserReads()
{
    QTemporaryDir dir;
    const SecretBox box(dir.filePath("config/shopwarden/secret.key"));
    const std::optional<QString> sealed = box.seal(QString::fromUtf8("pässword"));
    QVERIFY(sealed);
    QVERIFY(SecretBox::isSealed(*sealed));
    // Only the ASCII end of the word is searched for, so the check does not depend on how ä is
    // encoded.
    QVERIFY(!sealed->contains(u"ssword"));
    QCOMPARE(box.open(*sealed), QString::fromUtf8("pässword"));
    // Sealing the same text twice gives different results, so sealed texts cannot be compared to
    // see whether their contents are equal.
    QVERIFY(box.seal("pässword") != sealed);

    QCOMPARE(modeOf(box.keyFile()), mode_t(0600));
    QCOMPARE(modeOf(dir.filePath("config/shopwarden")), mode_t(0700));
    QCOMPARE(QDir(dir.filePath("config/shopwarden")).entryList(QDir::Files | QDir::Hidden), QStringList{"secret.key"});
    // A second box has only the file to go by, so this shows that the key was really written
    // there.
    QCOMPARE(SecretBox(box.keyFile()).open(*sealed), QString::fromUtf8("pässword"));
}

void TestSecretBox::clearAndEmptyValuesPassThrough()
{
    QTemporaryDir dir;
    const SecretBox box(dir.filePath("secret.key"));
    QCOMPARE(box.open("plain text"), QStringLiteral("plain text"));
    QCOMPARE(box.seal(QString()), QString());
    QCOMPARE(box.open(QString()), QString());
    // None of the calls above needed a key, so none was created.
    QVERIFY(!QFileInfo::exists(box.keyFile()));
}

void TestSecretBox::refusesUnsafeKeyFile_data()
{
    QTest::addColumn<QString>("damage");
    // A number in this column is an octal file mode; the words choose another kind of damage in
    // the test.
    QTest::newRow("readable by the group") << "0640";
    QTest::newRow("readable by others") << "0604";
    QTest::newRow("wrong size") << "short";
    QTest::newRow("symbolic link") << "link";
}

void TestSecretBox::refusesUnsafeKeyFile()
{
    QFETCH(QString, damage);
    QTemporaryDir dir;
    const QString keyFile = dir.filePath("secret.key");
    const SecretBox box(keyFile);
    // Sealing first creates a good key file, so the refusals below come from the damage alone.
    const QString sealed = *box.seal("pw");

    if (damage == "short") {
        QVERIFY(::truncate(QFile::encodeName(keyFile).constData(), 16) == 0);
    } else if (damage == "link") {
        // The key's content is still intact behind the link, so it is the link itself that is
        // refused.
        QVERIFY(QFile::rename(keyFile, dir.filePath("elsewhere.key")));
        QVERIFY(QFile::link(dir.filePath("elsewhere.key"), keyFile));
    } else {
        QVERIFY(::chmod(QFile::encodeName(keyFile).constData(), mode_t(damage.toUInt(nullptr, 8))) == 0);
    }
    QCOMPARE(box.open(sealed), std::nullopt);
    QCOMPARE(box.seal("pw"), std::nullopt);
    // A refused key file must not be deleted, since values sealed with it could then never be
    // opened again.
    QVERIFY(QFileInfo::exists(keyFile));
}

void TestSecretBox::defaultKeyFile_data()
{
    QTest::addColumn<QByteArray>("xdgConfigHome");
    QTest::addColumn<QString>("expected");
    QTest::newRow("XDG_CONFIG_HOME") << QByteArray("/srv/conf") << "/srv/conf/shopwarden/secret.key";
    // The XDG base directory specification says relative paths are to be ignored, so the path
    // falls back to .config under the home folder. HOME is replaced by the temporary folder in the
    // test.
    QTest::newRow("relative XDG_CONFIG_HOME is ignored") << QByteArray("conf") << "HOME/.config/shopwarden/secret.key";
    QTest::newRow("unset") << QByteArray() << "HOME/.config/shopwarden/secret.key";
}

void TestSecretBox::defaultKeyFile()
{
    QFETCH(QByteArray, xdgConfigHome);
    QFETCH(QString, expected);
    const QByteArray oldHome = qgetenv("HOME");
    const QByteArray oldConfig = qgetenv("XDG_CONFIG_HOME");
    QTemporaryDir home;
    qputenv("HOME", QFile::encodeName(home.path()));
    if (xdgConfigHome.isEmpty())
        qunsetenv("XDG_CONFIG_HOME");
    else
        qputenv("XDG_CONFIG_HOME", xdgConfigHome);

    // The result is stored and the environment restored before the comparison, because a failing
    // QCOMPARE returns at once and would leave the changed variables to later tests.
    const QString actual = SecretBox::defaultKeyFile();
    qputenv("HOME", oldHome);
    // qgetenv gives a null array for an unset variable and an empty one for a variable set to
    // nothing, so either state is restored exactly.
    if (oldConfig.isNull())
        qunsetenv("XDG_CONFIG_HOME");
    else
        qputenv("XDG_CONFIG_HOME", oldConfig);
    QCOMPARE(actual, expected.replace("HOME", home.path()));
}

QTEST_GUILESS_MAIN(TestSecretBox)
#include "tst_secretbox.moc"
