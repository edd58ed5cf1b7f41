#pragma once

// The input format of the table-reader fuzz target: the files of one table family in
// one byte string, so a fuzzer can damage any of them and their relations.
//
//   "PDXF", then entries: u8 tag, u32 little-endian length, that many bytes.
//
// The tag picks the file (tag modulo the number of names); a later entry with the
// same tag replaces an earlier one; a length past the end of the input is cut to the
// bytes that remain. An input that does not start with the magic is a lone .DB.

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace sw::fuzz {

constexpr std::string_view kArchiveMagic = "PDXF";
constexpr std::string_view kTableStem = "FZ";
constexpr std::array<const char *, 13> kFamilyExtensions = {
    "DB", "PX", "MB", "XG0", "YG0", "XG1", "YG1", "XG2", "YG2", "XG3", "YG3", "X02", "Y02"};

using Bytes = std::vector<std::uint8_t>;
// Extension (as in kFamilyExtensions) to content.
using Family = std::map<std::string, Bytes>;

inline Family unpackFamily(const std::uint8_t *data, std::size_t size)
{
    Family files;
    if (size < kArchiveMagic.size() || std::memcmp(data, kArchiveMagic.data(), kArchiveMagic.size()) != 0) {
        files["DB"] = Bytes(data, data + size);
        return files;
    }
    std::size_t at = kArchiveMagic.size();
    while (at + 5 <= size) {
        const std::uint8_t tag = data[at];
        std::size_t length = std::size_t(data[at + 1]) | std::size_t(data[at + 2]) << 8
            | std::size_t(data[at + 3]) << 16 | std::size_t(data[at + 4]) << 24;
        at += 5;
        length = std::min(length, size - at);
        files[kFamilyExtensions[tag % kFamilyExtensions.size()]] = Bytes(data + at, data + at + length);
        at += length;
    }
    return files;
}

inline Bytes packFamily(const Family &files)
{
    Bytes out(kArchiveMagic.begin(), kArchiveMagic.end());
    for (std::size_t tag = 0; tag < kFamilyExtensions.size(); ++tag) {
        const auto it = files.find(kFamilyExtensions[tag]);
        if (it == files.end())
            continue;
        const std::size_t n = it->second.size();
        out.push_back(std::uint8_t(tag));
        for (int i = 0; i < 4; ++i)
            out.push_back(std::uint8_t(n >> (8 * i)));
        out.insert(out.end(), it->second.begin(), it->second.end());
    }
    return out;
}

}  // namespace sw::fuzz
