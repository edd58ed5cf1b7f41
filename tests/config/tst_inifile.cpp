/*
 * Checks the reader and writer of ini files by comparing whole files byte for byte. A test usually
 * writes a file, loads it, looks up or sets values, saves and reads the bytes back. Lookups ignore
 * the case of names and take values literally, and saving changes only the lines it has to,
 * keeping comments, order and line ends. Encoding, file mode and failed saves are covered too. The
 * tests share one temporary folder and keep apart by file name.
 */
#include "config/inifile.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

using sw::IniFile;

namespace {

// The QTest macros return from this helper only, so after a failure the calling test is marked as
// failed but still runs on.
void writeBytes(const QString &fileName, const QByteArray &bytes)
{
    QFile file(fileName);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(bytes), bytes.size());
}

// A file that cannot be opened reads as empty, which fails any comparison with expected content.
QByteArray readBytes(const QString &fileName)
{
    QFile file(fileName);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

class TestIniFile : public QObject
{
    Q_OBJECT
private slots:
    void lookup_data();
    void lookup();
    void longValueIsCut();
    void saveKeepsOtherLinesInPlace();
    void lineEnds_data();
    void lineEnds();
    void encodings_data();
    void encodings();
    void lineBreakInValueCannotAddKey();
    void saveFailureLeavesNothing();
    void savedFileIsOwnerOnly();
    void missingAndUnreadable();

private:
    // Lives as long as the test object, so files stay from one data row to the next.
    QTemporaryDir m_dir;
};

void TestIniFile::lookup_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QString>("section");
    QTest::addColumn<QString>("key");
    QTest::addColumn<bool>("found");
    QTest::addColumn<QString>("expected");

    QTest::newRow("names ignore case") << QByteArray("[MainC]\r\ncodfee=7.00\r\n") << "MAINC" << "CODFEE" << true << "7.00";
    // The value is a regular expression, so its backslashes must come through untouched; QSettings
    // would treat them as escapes in its ini format.
    QTest::newRow("backslashes and quotes verbatim")
        << QByteArray("[SECINFO]\nSecURL=^https?://([a-zA-Z0-9\\-\\.]*\\.)?shop\\.example/\nName=\"Q\"\n")
        << "SECINFO" << "SecURL" << true << "^https?://([a-zA-Z0-9\\-\\.]*\\.)?shop\\.example/";
    QTest::newRow("quotes are part of the value") << QByteArray("[S]\nName=\"Q\"\n") << "S" << "Name" << true << "\"Q\"";
    QTest::newRow("blanks around key and value") << QByteArray("[S]\n  k = a b \n") << "S" << "k" << true << "a b";
    QTest::newRow("value holding an equals sign") << QByteArray("[S]\nk=a=b\n") << "S" << "k" << true << "a=b";
    // An empty value is found and equals "", which differs from the nullopt given for a missing
    // key.
    QTest::newRow("empty value is present") << QByteArray("[S]\nk=\n") << "S" << "k" << true << "";
    // K and k are the same key here, so the earlier line wins and the result is 1.
    QTest::newRow("first of two equal keys") << QByteArray("[S]\nk=1\nK=2\n") << "S" << "k" << true << "1";
    QTest::newRow("key of another section") << QByteArray("[A]\nk=1\n[B]\nj=2\n") << "B" << "k" << false << "";
    QTest::newRow("comment is no key") << QByteArray("[S]\n;k=1\n") << "S" << "k" << false << "";
    // A key above the first section header belongs to no section, not to the one that follows.
    QTest::newRow("line before any section") << QByteArray("k=1\n[S]\n") << "S" << "k" << false << "";
    QTest::newRow("missing section") << QByteArray("[S]\nk=1\n") << "T" << "k" << false << "";
}

void TestIniFile::lookup()
{
    QFETCH(QByteArray, file);
    QFETCH(QString, section);
    QFETCH(QString, key);
    QFETCH(bool, found);
    QFETCH(QString, expected);

    const QString fileName = m_dir.filePath("lookup.ini");
    // Opening for writing truncates, so nothing of the previous row's file is left.
    writeBytes(fileName, file);
    IniFile ini;
    QCOMPARE(ini.load(fileName), IniFile::LoadStatus::Loaded);
    const std::optional<QString> value = ini.value(section, key);
    QCOMPARE(value.has_value(), found);
    if (found)
        QCOMPARE(*value, expected);
}

void TestIniFile::longValueIsCut()
{
    const QString fileName = m_dir.filePath("long.ini");
    writeBytes(fileName, "[S]\nk=" + QByteArray(3000, 'a') + "\n");
    IniFile ini;
    QCOMPARE(ini.load(fileName), IniFile::LoadStatus::Loaded);
    // The limit applies to what value() returns; the line of 3000 letters itself stays whole in
    // memory, as the save below shows.
    QCOMPARE(ini.value(u"S", u"k")->size(), IniFile::kMaxValueLength);
    // Setting a different key makes the save carry the long line over without ever assigning it.
    ini.setValue("S", "other", "1");
    QVERIFY(ini.save(fileName));
    QVERIFY(readBytes(fileName).contains(QByteArray(3000, 'a')));
}

void TestIniFile::saveKeepsOtherLinesInPlace()
{
    const QString fileName = m_dir.filePath("keep.ini");
    writeBytes(fileName,
               "; written by an older version\r\n"
               "[MAINC]\r\n"
               "CODFEE=6.00\r\n"
               "OldKey = kept as it was \r\n"
               "\r\n"
               "[Legacy]\r\n"
               "; a comment of the merchant\r\n"
               "Thing=1\r\n"
               "[ADVSHIPSEC]\r\n"
               "USEUPS=0\r\n");
    IniFile ini;
    QCOMPARE(ini.load(fileName), IniFile::LoadStatus::Loaded);
    // The match ignores case and the line keeps its place and the spelling from the file, giving
    // "CODFEE=7.50".
    ini.setValue("mainc", "codfee", "7.50");
    // A new key goes after the last line of its section that is not blank, so the empty line still
    // separates it from [Legacy].
    ini.setValue("MAINC", "UseSSL", "1");
    ini.setValue("ADVSHIPSEC", "USEUSPS", "1");
    // There is no such section yet, so its header and key are added at the end of the file.
    ini.setValue("SECINFO", "SecGet", "0");
    QVERIFY(ini.save(fileName));

    QCOMPARE(readBytes(fileName),
             QByteArray("; written by an older version\r\n"
                        "[MAINC]\r\n"
                        "CODFEE=7.50\r\n"
                        "OldKey = kept as it was \r\n"
                        "UseSSL=1\r\n"
                        "\r\n"
                        "[Legacy]\r\n"
                        "; a comment of the merchant\r\n"
                        "Thing=1\r\n"
                        "[ADVSHIPSEC]\r\n"
                        "USEUPS=0\r\n"
                        "USEUSPS=1\r\n"
                        "[SECINFO]\r\n"
                        "SecGet=0\r\n"));
}

void TestIniFile::lineEnds_data()
{
    QTest::addColumn<QByteArray>("before");
    QTest::addColumn<QByteArray>("after");
    QTest::newRow("CRLF stays") << QByteArray("[S]\r\na=1\r\n") << QByteArray("[S]\r\na=1\r\nb=2\r\n");
    QTest::newRow("LF stays") << QByteArray("[S]\na=1\n") << QByteArray("[S]\na=1\nb=2\n");
    // The last line has to be ended before the new one is added, or the two would run together as
    // "a=1b=2".
    QTest::newRow("no final line end") << QByteArray("[S]\na=1") << QByteArray("[S]\na=1\nb=2\n");
    // With no existing line to copy the style from, CRLF is used.
    QTest::newRow("new file gets CRLF") << QByteArray() << QByteArray("[S]\r\nb=2\r\n");
}

void TestIniFile::lineEnds()
{
    QFETCH(QByteArray, before);
    QFETCH(QByteArray, after);
    const QString fileName = m_dir.filePath("ends.ini");
    // The rows share one file name, and the row for a new file needs the file to be absent.
    QFile::remove(fileName);
    if (!before.isEmpty())
        writeBytes(fileName, before);
    IniFile ini;
    // The status is not compared, because the row without a file starts from Missing and the
    // others from Loaded.
    ini.load(fileName);
    ini.setValue("S", "b", "2");
    QVERIFY(ini.save(fileName));
    QCOMPARE(readBytes(fileName), after);
}

void TestIniFile::encodings_data()
{
    QTest::addColumn<QByteArray>("before");
    QTest::addColumn<QString>("expected");
    QTest::addColumn<QByteArray>("after");
    QTest::newRow("UTF-8") << QByteArray("[S]\nk=Caf\xC3\xA9\n") << QString::fromUtf8("Café")
                           << QByteArray("[S]\nk=Caf\xC3\xA9\n");
    // A lone E9 byte is not valid UTF-8, so the bytes are read as Windows-1252, where E9, 80 and
    // 96 are é, € and an en dash.
    QTest::newRow("Windows-1252 rewritten as UTF-8")
        << QByteArray("[S]\nk=Caf\xE9 \x80 \x96\n") << QString::fromUtf8("Café € –")
        << QByteArray("[S]\nk=Caf\xC3\xA9 \xE2\x82\xAC \xE2\x80\x93\n");
    QTest::newRow("UTF-8 mark kept") << QByteArray("\xEF\xBB\xBF[S]\nk=\xC3\xA9\n") << QString::fromUtf8("é")
                                     << QByteArray("\xEF\xBB\xBF[S]\nk=\xC3\xA9\n");
    // The length of 22 is given because the text holds zero bytes, and a plain literal would end
    // at the first one. The byte order mark is dropped on saving, while CRLF is kept.
    QTest::newRow("UTF-16 rewritten as UTF-8")
        << QByteArray("\xFF\xFE[\0S\0]\0\r\0\n\0k\0=\0\xE9\0\r\0\n\0", 22) << QString::fromUtf8("é")
        << QByteArray("[S]\r\nk=\xC3\xA9\r\n");
}

void TestIniFile::encodings()
{
    QFETCH(QByteArray, before);
    QFETCH(QString, expected);
    QFETCH(QByteArray, after);
    const QString fileName = m_dir.filePath("encoding.ini");
    writeBytes(fileName, before);
    IniFile ini;
    QCOMPARE(ini.load(fileName), IniFile::LoadStatus::Loaded);
    QCOMPARE(*ini.value(u"S", u"k"), expected);
    // No value was changed, so the conversion to UTF-8 comes from saving alone.
    QVERIFY(ini.save(fileName));
    QCOMPARE(readBytes(fileName), after);
}

void TestIniFile::lineBreakInValueCannotAddKey()
{
    IniFile ini;
    // CR and LF each become one space, hence the two spaces expected below. Kept as they are, they
    // would start a second line that reads as a key of its own.
    ini.setValue("SECINFO", "Name", "x\r\nSecURL=.*");
    QCOMPARE(ini.value(u"SECINFO", u"SecURL"), std::nullopt);
    QCOMPARE(*ini.value(u"SECINFO", u"Name"), QStringLiteral("x  SecURL=.*"));
    // One line end belongs to the section header and one to the single key.
    QCOMPARE(ini.text().count(u'\n'), 2);
}

void TestIniFile::saveFailureLeavesNothing()
{
    IniFile ini;
    ini.setValue("S", "k", "1");
    QVERIFY(!ini.save(m_dir.filePath("missing/sw.ini")));
    // Saving does not create the folder it is told to write into.
    QVERIFY(!QFileInfo::exists(m_dir.filePath("missing")));

    const QString plainFile = m_dir.filePath("plain");
    writeBytes(plainFile, "x");
    // A path that leads through a plain file cannot be opened, and the attempt must leave that
    // file as it was.
    QVERIFY(!ini.save(plainFile + "/sw.ini"));
    QCOMPARE(readBytes(plainFile), QByteArray("x"));

    QTemporaryDir folder;
    QVERIFY(ini.save(folder.filePath("sw.ini")));
    // Hidden entries are listed as well, so a temporary file left behind by the save would show
    // up.
    QCOMPARE(QDir(folder.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
             QStringList{"sw.ini"});
}

void TestIniFile::missingAndUnreadable()
{
    IniFile ini;
    QCOMPARE(ini.load(m_dir.filePath("none.ini")), IniFile::LoadStatus::Missing);
    QCOMPARE(ini.text(), QString());
    // A folder exists but cannot be read as a file, which is reported apart from a file that is
    // absent.
    QCOMPARE(ini.load(m_dir.path()), IniFile::LoadStatus::Unreadable);
}

void TestIniFile::savedFileIsOwnerOnly()
{
    // New under a permissive umask, and replacing a copy others could read.
    const QString path = m_dir.filePath(QStringLiteral("owner.ini"));
    // With this mask a file created in the ordinary way would get mode 0644, so a result of 0600
    // must come from the save itself.
    const mode_t old = ::umask(022);
    // The first round creates the file. It then opens the mode to 0644, so the second round has to
    // tighten a file that already exists.
    for (int round = 0; round < 2; ++round) {
        IniFile ini;
        ini.setValue(QStringLiteral("S"), QStringLiteral("k"), QStringLiteral("v"));
        QVERIFY(ini.save(path));
        struct stat info {};
        QCOMPARE(::stat(QFile::encodeName(path).constData(), &info), 0);
        QCOMPARE(info.st_mode & 0777, mode_t(0600));
        QVERIFY(::chmod(QFile::encodeName(path).constData(), 0644) == 0);
    }
    ::umask(old);
}

QTEST_GUILESS_MAIN(TestIniFile)
#include "tst_inifile.moc"
