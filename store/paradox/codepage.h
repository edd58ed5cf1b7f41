#pragma once

#include <cstddef>
#include <memory>
#include <span>
#include <string>
#include <string_view>

namespace sw::pdx {

// Converts Alpha and Memo text between a table's code page and UTF-8 through glibc's
// iconv. One object per table; not thread-safe (iconv handles keep state).
class CodePage
{
public:
    // Raises TableError(Unsupported) when iconv does not know the code page.
    explicit CodePage(int number);
    // A converter for an encoding by its iconv name (e.g. "HP-ROMAN8"), for tables whose
    // header names no code page; number() is then 0.
    explicit CodePage(const std::string &iconvName);
    ~CodePage();
    CodePage(const CodePage &) = delete;
    CodePage &operator=(const CodePage &) = delete;

    int number() const { return m_number; }
    // Decodes up to the first NUL. Bytes the code page cannot map become U+FFFD.
    std::string toUtf8(std::span<const std::byte> bytes) const;
    // Encodes UTF-8 text; characters the code page lacks become '?'. The result is cut
    // to maxBytes without splitting a multi-byte character (code page 936).
    std::string fromUtf8(std::string_view text, std::size_t maxBytes = std::string::npos) const;

private:
    struct Handles;
    int m_number;
    std::unique_ptr<Handles> m_handles;
};

}  // namespace sw::pdx
