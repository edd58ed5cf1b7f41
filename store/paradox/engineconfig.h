#pragma once

// The engine's per-user configuration file.
//
// Where: $XDG_CONFIG_HOME/shopwarden/paradox.cfg, or ~/.config/shopwarden/paradox.cfg
// when XDG_CONFIG_HOME is unset or relative.
//
// Format: lines of text. "[node]" starts a node ("[\SYSTEM\INIT\]"); "NAME=value" is
// an entry of the node above it (the name as written, spaces allowed, compared exactly;
// the value is the rest of the line, at most kMaxConfigValue bytes are used). Blank
// lines and lines starting with ";" are kept as they are.
//
// Entries the engine reads:
//
// | Node           | Entry       | Values        | Effect                                      |
// |----------------|-------------|---------------|---------------------------------------------|
// | \SYSTEM\INIT\  | LOCAL SHARE | TRUE / FALSE  | TRUE: every Database opened afterwards       |
// |                |             | (default)     | copies each commit into the table files at  |
// |                |             |               | once (checkpoint after every commit), so    |
// |                |             |               | other programs that read the .DB files      |
// |                |             |               | directly see every committed change. FALSE: |
// |                |             |               | commits wait in the folder's log until the  |
// |                |             |               | log is checkpointed (faster).               |

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace sw::pdx {

inline constexpr char kConfigInitNode[] = "\\SYSTEM\\INIT\\";
inline constexpr char kConfigLocalShare[] = "LOCAL SHARE";
inline constexpr std::size_t kMaxConfigValue = 128;

// The file of the current user (it need not exist).
std::filesystem::path engineConfigPath();

// The value of an entry; nothing when the file, the node or the entry is missing.
// Raises std::runtime_error naming the file when it exists but cannot be read.
std::optional<std::string> readConfigEntry(const std::filesystem::path &file, std::string_view node,
                                           std::string_view entry);

// Replaces the value of an existing entry and writes the file anew (a temporary file
// renamed over it, so a crash leaves the old or the new file). A file that does not
// exist yet is first created with the engine's defaults. Returns false, changing
// nothing, when the file exists but has no such entry. Raises std::runtime_error naming
// the file when it cannot be read or written.
bool writeConfigEntry(const std::filesystem::path &file, std::string_view node, std::string_view entry,
                      std::string_view value);

// LOCAL SHARE of the current user's file is "TRUE".
bool localShareEnabled();

}  // namespace sw::pdx
