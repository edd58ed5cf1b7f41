/*
 * Converts text between a table's code page and UTF-8 with a pair of iconv handles, one for each
 * direction, opened when the object is made and closed with it. ASCII text skips iconv in both
 * directions. Other text runs through a loop that lets iconv convert as far as it can, puts a
 * replacement where it stops, and goes on behind it. The handles carry conversion state, so each
 * conversion resets its handle first.
 */
#include "store/paradox/codepage.h"

#include "store/paradox/error.h"

#include <cerrno>
#include <iconv.h>

namespace sw::pdx {

// iconv_t(-1) is what iconv_open returns on failure, so the destructor closes just the handles
// that were opened. That also covers a constructor that throws after one of the two opened.
struct CodePage::Handles {
    iconv_t toUtf8 = iconv_t(-1);
    iconv_t fromUtf8 = iconv_t(-1);
    bool multiByte = false;
    ~Handles()
    {
        if (toUtf8 != iconv_t(-1))
            iconv_close(toUtf8);
        if (fromUtf8 != iconv_t(-1))
            iconv_close(fromUtf8);
    }
};

namespace {

// Numbers without a name of their own get the CP prefix: 1252 becomes "CP1252".
std::string iconvName(int number)
{
    switch (number) {
    case 0:
        return "HP-ROMAN8";
    case 936:
        return "GBK";
    default:
        return "CP" + std::to_string(number);
    }
}

bool isAscii(const char *p, std::size_t n)
{
    for (std::size_t i = 0; i < n; ++i)
        if (static_cast<unsigned char>(p[i]) >= 0x80)
            return false;
    return true;
}

}  // namespace

CodePage::CodePage(int number) : m_number(number), m_handles(std::make_unique<Handles>())
{
    const std::string name = iconvName(number);
    m_handles->toUtf8 = iconv_open("UTF-8", name.c_str());
    m_handles->fromUtf8 = iconv_open(name.c_str(), "UTF-8");
    if (m_handles->toUtf8 == iconv_t(-1) || m_handles->fromUtf8 == iconv_t(-1))
        throw TableError(TableError::Kind::Unsupported,
                         "code page " + std::to_string(number) + " is not available for text conversion");
    m_handles->multiByte = number == 936;
}

CodePage::CodePage(const std::string &iconvName) : m_number(0), m_handles(std::make_unique<Handles>())
{
    m_handles->toUtf8 = iconv_open("UTF-8", iconvName.c_str());
    m_handles->fromUtf8 = iconv_open(iconvName.c_str(), "UTF-8");
    if (m_handles->toUtf8 == iconv_t(-1) || m_handles->fromUtf8 == iconv_t(-1))
        throw TableError(TableError::Kind::Unsupported,
                         "the encoding " + iconvName + " is not available for text conversion");
    // Double-byte encodings need their characters kept whole when text is cut to a
    // field's width; the single-byte ones this option is for do not.
    m_handles->multiByte = false;
}

// Defined here because the header knows Handles by declaration only, and unique_ptr needs the full
// type to delete it.
CodePage::~CodePage() = default;

std::string CodePage::toUtf8(std::span<const std::byte> bytes) const
{
    const char *in = reinterpret_cast<const char *>(bytes.data());
    std::size_t len = 0;
    while (len < bytes.size() && in[len] != '\0')
        ++len;
    if (isAscii(in, len))
        return std::string(in, len);

    std::string out;
    // Room for four bytes per input byte, the longest UTF-8 character; a replacement character
    // takes three.
    out.resize(len * 4 + 8);
    iconv(m_handles->toUtf8, nullptr, nullptr, nullptr, nullptr);
    char *src = const_cast<char *>(in);
    std::size_t srcLeft = len;
    char *dst = out.data();
    std::size_t dstLeft = out.size();
    while (srcLeft > 0) {
        // Any result but -1 means the whole input was converted. On an error iconv has already
        // moved src and dst past the part it managed, so the next round continues from there.
        if (iconv(m_handles->toUtf8, &src, &srcLeft, &dst, &dstLeft) != std::size_t(-1))
            break;
        if (errno == E2BIG)
            break;
        // An unmappable or truncated sequence: show a replacement character, go on.
        ++src;
        --srcLeft;
        if (dstLeft >= 3) {
            *dst++ = char(0xEF);
            *dst++ = char(0xBF);
            *dst++ = char(0xBD);
            dstLeft -= 3;
        }
    }
    out.resize(out.size() - dstLeft);
    return out;
}

std::string CodePage::fromUtf8(std::string_view text, std::size_t maxBytes) const
{
    if (isAscii(text.data(), text.size())) {
        // Each ASCII character is one byte, so the cut cannot split one.
        std::string out(text.substr(0, std::min(maxBytes, text.size())));
        return out;
    }
    std::string out;
    out.resize(text.size() * 2 + 8);
    iconv(m_handles->fromUtf8, nullptr, nullptr, nullptr, nullptr);
    char *src = const_cast<char *>(text.data());
    std::size_t srcLeft = text.size();
    char *dst = out.data();
    std::size_t dstLeft = out.size();
    while (srcLeft > 0) {
        if (iconv(m_handles->fromUtf8, &src, &srcLeft, &dst, &dstLeft) != std::size_t(-1))
            break;
        // The dstLeft test also guards the write of '?' below.
        if (errno == E2BIG || dstLeft == 0)
            break;
        // Skip one UTF-8 character the code page cannot hold and store '?' instead.
        std::size_t skip = 1;
        // Bytes of the form 10xxxxxx continue a UTF-8 character. Skipping them with their lead
        // byte turns the three bytes E2 82 AC into one '?' instead of three.
        while (skip < srcLeft && (static_cast<unsigned char>(src[skip]) & 0xC0) == 0x80)
            ++skip;
        src += skip;
        srcLeft -= skip;
        *dst++ = '?';
        --dstLeft;
    }
    out.resize(out.size() - dstLeft);
    if (out.size() > maxBytes) {
        std::size_t cut = maxBytes;
        if (m_handles->multiByte) {
            // Walk GBK characters: a lead byte >= 0x81 takes two bytes.
            std::size_t i = 0;
            // The walk has to start at the front, since a second byte can also be 0x81 or more and
            // look like a lead byte. With three double-byte characters and cut = 5, i goes 0, 2, 4
            // and stops, so 4 bytes remain.
            while (i < cut) {
                const std::size_t w = static_cast<unsigned char>(out[i]) >= 0x81 ? 2 : 1;
                if (i + w > cut)
                    break;
                i += w;
            }
            cut = i;
        }
        out.resize(cut);
    }
    return out;
}

}  // namespace sw::pdx
