/*
 * Looks up and replaces single NAME=value entries in a small text file divided into nodes. Reading
 * and writing both load the whole file as a list of lines and find the entry with the same search;
 * an update swaps that one line and writes the list back through a temporary file. Nothing is
 * cached between calls, so each query sees the file as it then is on disk.
 */
#include "store/paradox/engineconfig.h"

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <system_error>
#include <vector>

namespace sw::pdx {

namespace {

// Must hold each entry that is to be settable on a fresh file, spelled as in the header's
// constants, because writeConfigEntry replaces lines and adds none.
constexpr char kDefaultConfig[] = "; Settings of the Shopwarden table engine for this user.\n"
                                  "[\\SYSTEM\\INIT\\]\n"
                                  "LOCAL SHARE=FALSE\n";

std::vector<std::string> readLines(const std::filesystem::path &file)
{
    std::ifstream in(file, std::ios::binary);
    if (!in)
        throw std::runtime_error(file.string() + ": the configuration file cannot be read");
    std::vector<std::string> lines;
    std::string line;
    while (std::getline(in, line)) {
        // With the CR left on, findEntry would miss the nodes of a CRLF file, since it needs ']'
        // as the last character.
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        lines.push_back(line);
    }
    // Reaching the end of the file also sets the fail bit, so only bad() marks a real read error.
    if (in.bad())
        throw std::runtime_error(file.string() + ": the configuration file cannot be read");
    return lines;
}

// The line of the entry within the node, or -1.
long findEntry(const std::vector<std::string> &lines, std::string_view node, std::string_view entry)
{
    bool inNode = false;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const std::string &l = lines[i];
        if (!l.empty() && l.front() == '[' && l.back() == ']') {
            // A node that appears twice is searched in both places; the first matching entry wins.
            inNode = std::string_view(l).substr(1, l.size() - 2) == node;
            continue;
        }
        const auto eq = l.find('=');
        if (inNode && eq != std::string::npos && std::string_view(l).substr(0, eq) == entry)
            return long(i);
    }
    return -1;
}

void writeAtomically(const std::filesystem::path &file, const std::string &text)
{
    std::error_code ec;
    // The result is not tested here: if the folder is still missing, opening the temporary file
    // fails and raises the error.
    std::filesystem::create_directories(file.parent_path(), ec);
    // Kept beside the target so that the rename stays within one file system.
    const std::filesystem::path temp = file.string() + ".new";
    {
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        out << text;
        out.flush();
        if (!out)
            throw std::runtime_error(file.string() + ": the configuration file cannot be written");
    }
    std::filesystem::rename(temp, file, ec);
    if (ec) {
        std::filesystem::remove(temp, ec);
        throw std::runtime_error(file.string() + ": the configuration file cannot be written");
    }
}

}  // namespace

std::filesystem::path engineConfigPath()
{
    const char *xdg = std::getenv("XDG_CONFIG_HOME");
    std::filesystem::path base;
    if (xdg && *xdg && std::filesystem::path(xdg).is_absolute())
        base = xdg;
    else if (const char *home = std::getenv("HOME"); home && *home)
        base = std::filesystem::path(home) / ".config";
    else
        base = std::filesystem::temp_directory_path();
    return base / "shopwarden" / "paradox.cfg";
}

std::optional<std::string> readConfigEntry(const std::filesystem::path &file, std::string_view node,
                                           std::string_view entry)
{
    std::error_code ec;
    if (!std::filesystem::exists(file, ec))
        return std::nullopt;
    const std::vector<std::string> lines = readLines(file);
    const long at = findEntry(lines, node, entry);
    if (at < 0)
        return std::nullopt;
    const std::string &l = lines[std::size_t(at)];
    // Cuts at the first '=', so "A=b=c" yields "b=c". findEntry matches only lines with an '=', so
    // find cannot fail here.
    return l.substr(l.find('=') + 1, kMaxConfigValue);
}

bool writeConfigEntry(const std::filesystem::path &file, std::string_view node, std::string_view entry,
                      std::string_view value)
{
    std::error_code ec;
    if (!std::filesystem::exists(file, ec))
        writeAtomically(file, kDefaultConfig);
    std::vector<std::string> lines = readLines(file);
    const long at = findEntry(lines, node, entry);
    if (at < 0)
        return false;
    std::string clean(value.substr(0, kMaxConfigValue));
    // A line break inside the value would otherwise start a new line, read back as a separate
    // entry or node.
    for (char &c : clean)
        if (c == '\n' || c == '\r')
            c = ' ';
    lines[std::size_t(at)] = std::string(entry) + "=" + clean;
    std::string text;
    for (const std::string &l : lines)
        text += l + "\n";
    writeAtomically(file, text);
    return true;
}

bool localShareEnabled()
{
    try {
        return readConfigEntry(engineConfigPath(), kConfigInitNode, kConfigLocalShare).value_or("") == "TRUE";
    } catch (const std::exception &) {
        return false;  // an unreadable file leaves the default
    }
}

}  // namespace sw::pdx
