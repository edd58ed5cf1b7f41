#pragma once

#include <QString>
#include <QStringList>

#include <optional>

namespace sw {

// A Windows INI file (section headers in square brackets, key=value lines) kept as its
// lines, so that a save reproduces every line it did not change: comments, blank lines
// and keys or sections of other versions stay where they were. Section and key names
// compare without regard to case, as with the Windows profile functions; the first
// matching section, and the first matching key in it, is the one read and changed.
// Values are stored exactly as given: no quoting and no escaping (backslashes in a
// regular expression are plain characters).
class IniFile
{
public:
    enum class LoadStatus {
        Loaded,
        Missing,    // no such file: the object is empty, as for a new file
        Unreadable, // the file exists but could not be read: the object is empty
    };

    // A string read back is cut to this many characters.
    static constexpr qsizetype kMaxValueLength = 2047;

    // Reads UTF-8 (a leading byte-order mark is kept for the save), UTF-16 with its
    // byte-order mark, or Windows-1252 when the bytes are not valid UTF-8. The line
    // ending found (CRLF or LF) is the one a save writes; a new file gets CRLF.
    LoadStatus load(const QString &fileName);

    // Writes the whole file in UTF-8 through a temporary file in the same folder that
    // replaces the old file only once it is complete, so a failure at any point leaves
    // the old file as it was. Never creates the folder. Returns false on any failure.
    bool save(const QString &fileName) const;

    // The value of `key` in `section`, surrounding blanks removed, at most
    // kMaxValueLength characters; nullopt when the section or the key is absent.
    std::optional<QString> value(QStringView section, QStringView key) const;

    // Replaces the value of an existing key in place (keeping the key's spelling), or
    // adds the key after the last key of its section, or adds the section at the end of
    // the file. Line breaks in `value` become spaces: a value is one line, and a line
    // break would let a value add keys of its own.
    void setValue(const QString &section, const QString &key, const QString &value);

    // The file as it would be saved, before encoding.
    QString text() const;

private:
    struct Span
    {
        qsizetype header = -1;  // line index of the section header
        qsizetype lastKey = -1; // line index of the section's last key line (or the header)
        qsizetype key = -1;     // line index of the wanted key, -1 when absent
    };
    Span find(QStringView section, QStringView key) const;

    QStringList m_lines;
    QString m_lineEnd = QStringLiteral("\r\n");
    bool m_byteOrderMark = false;
};

} // namespace sw
