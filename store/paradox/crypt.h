#pragma once

// The public Paradox table-encryption scheme. Data blocks of an encrypted table are
// scrambled in 256-byte chunks with a key derived from the table password; headers
// are stored in clear. The key in the header is a checksum of the password, so the
// engine asks for the password and compares checksums before it decrypts anything.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace sw::pdx {

// The checksum stored in the header of a table protected by this password (0 for an
// empty password).
std::uint32_t passwordChecksum(std::string_view password);

// In-place conversion of one DB/PX/X/Y block; the block number takes part in the key.
// The length must be a multiple of 256.
void decryptTableBlock(std::span<std::byte> block, std::uint32_t key, std::uint16_t blockNumber);
void encryptTableBlock(std::span<std::byte> block, std::uint32_t key, std::uint16_t blockNumber);
// In-place conversion of .MB bytes; chunks are aligned to 256 bytes of the file.
void decryptBlobChunks(std::span<std::byte> bytes, std::uint32_t key);
void encryptBlobChunks(std::span<std::byte> bytes, std::uint32_t key);

}  // namespace sw::pdx
