// swtable: the table engine on the command line. Every failure ends as one line on
// stderr and exit status 2; nothing a user types or a damaged file holds may crash it.

#include "tools/swtable/tabledefinition.h"

#include "store/paradox/codepage.h"
#include "store/paradox/database.h"
#include "store/paradox/error.h"
#include "store/paradox/repair.h"
#include "store/paradox/table.h"
#include "store/schema/tabledefs.h"
#include "tools/paradoxjson/jsondump.h"
#include "tools/paradoxjson/jsonvalues.h"

#include <QByteArray>
#include <QFile>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
namespace pdx = sw::pdx;
namespace td = sw::tabledump;

// Each process runs one command: run() has parseArguments() sort the arguments, calls the matching
// command function, and hands its return value up to main() as the exit status. Failures travel as
// exceptions to main(), which prints them and returns kError. The commands that only look (info,
// dump, verify) open the table's folder through openForReading() with the options built by
// optionsFrom(); create, rebuild and rename-field open it for writing with default options. Only
// commandVerify() returns kProblems. Results go to stdout, while warnings and errors go to stderr,
// so a dump can be piped on unmixed.
constexpr int kOk = 0;
constexpr int kProblems = 1;
constexpr int kError = 2;

// Printed only on request for help. The option tables in parseArguments() are kept separately, so
// a new option has to be added in both places.
constexpr const char *kUsage =
    "usage: swtable info FILE [--password-file F]\n"
    "       swtable dump FILE [--json] [--encoding CP] [--password-file F]\n"
    "       swtable create FILE --definition DEF.json\n"
    "       swtable create FILE --standard\n"
    "       swtable verify FILE [--password-file F]\n"
    "       swtable rebuild FILE\n"
    "       swtable rename-field FILE OLD NEW\n"
    "FILE is a .DB table; its folder is opened as one database.\n"
    "--encoding gives the code page (e.g. 850 or CP850) or the encoding (an iconv name such as\n"
    "HP-ROMAN8) of tables whose header names no code page.\n"
    "--password-file reads the password of an encrypted table from the first line of F.\n"
    "Exit status: 0 done, 1 verify found problems, 2 error.\n";

// A failure of the tool's own (bad arguments, unreadable files), reported like the
// engine's errors.
class UsageError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// Messages go on one line whatever the engine or the OS put into them.
void reportError(const std::string &message)
{
    std::string line = message;
    for (char &c : line)
        if (c == '\n' || c == '\r')
            c = ' ';
    std::cerr << "swtable: " << line << '\n';
}

// What parseArguments() accepted: positional keeps the order typed, and option keys include their
// leading dashes.
struct Arguments {
    std::string command;
    std::vector<std::string> positional;
    std::map<std::string, std::string> options;  // "--json" maps to ""

    // Tests for the key, not the value, because a flag is stored with an empty value.
    bool has(const std::string &option) const { return options.count(option) != 0; }
};

// Options that take a value, per command; anything else starting with "--" is a flag
// the command must list.
Arguments parseArguments(int argc, char **argv)
{
    // Has to come first, since argv[1] is no usable string without it.
    if (argc < 2)
        throw UsageError("no command given; run swtable --help");
    Arguments args;
    args.command = argv[1];
    // This map doubles as the list of known commands, so a command without value options still
    // needs an entry with an empty list; without one it would be refused as unknown.
    const std::map<std::string, std::vector<std::string>> valueOptions = {
        {"info", {"--password-file"}},
        {"dump", {"--encoding", "--password-file"}},
        {"create", {"--definition"}},
        {"verify", {"--password-file"}},
        {"rebuild", {}},
        {"rename-field", {}},
    };
    // Commands without flags are simply absent here; listed() takes a missing command as having
    // none.
    const std::map<std::string, std::vector<std::string>> flags = {
        {"dump", {"--json"}},
        {"create", {"--standard"}},
    };
    const auto known = valueOptions.find(args.command);
    if (known == valueOptions.end())
        throw UsageError("unknown command \"" + args.command + "\"; run swtable --help");
    auto listed = [](const std::map<std::string, std::vector<std::string>> &table, const std::string &command,
                     const std::string &option) {
        const auto it = table.find(command);
        return it != table.end() && std::find(it->second.begin(), it->second.end(), option) != it->second.end();
    };
    for (int i = 2; i < argc; ++i) {
        const std::string arg = argv[i];
        // A word with a single dash, and a bare "--", count as positional. "--" does not end the
        // options: "info -- T.DB" has two positionals and is refused by expectPositional().
        if (arg.rfind("--", 0) != 0 || arg == "--") {
            args.positional.push_back(arg);
            continue;
        }
        // Tested before the option tables, so the user reads the reason instead of a plain
        // "unknown option".
        if (arg == "--password") {
            throw UsageError("passwords are never taken on the command line (they would show in the process "
                             "list and the shell history); use --password-file");
        }
        if (args.has(arg))
            throw UsageError(arg + " is given twice");
        // The whole word is compared, so "--encoding=850" is not recognised; the value must be the
        // next argument.
        if (listed(valueOptions, args.command, arg)) {
            if (i + 1 >= argc)
                throw UsageError(arg + " needs a value");
            // Takes the next argument as the value even if it starts with "--", and moves i past
            // it so that it is not parsed a second time.
            args.options[arg] = argv[++i];
        } else if (listed(flags, args.command, arg)) {
            args.options[arg] = "";
        } else {
            throw UsageError("unknown option " + arg + " for " + args.command);
        }
    }
    return args;
}

// The count must match exactly. The text in what completes the sentence "<command> takes ...", so
// it is worded as an object, such as "one table file".
void expectPositional(const Arguments &args, std::size_t count, const char *what)
{
    if (args.positional.size() != count)
        throw UsageError(args.command + " takes " + what);
}

// The table's folder and its name within it.
struct TablePath {
    // Never empty: a bare file name gives ".", so it can be opened as a folder as it stands.
    fs::path folder;
    std::string name;
    // The path as typed, kept for file checks and messages.
    fs::path file;
};

// Works on the text alone, without touching the disk: "data/ORDERS.DB" gives folder "data" and
// name "ORDERS.DB", and "ORDERS.DB" gives folder ".". A path ending in a slash, such as "data/",
// has an empty file name and is refused.
TablePath splitPath(const std::string &file)
{
    TablePath p;
    p.file = fs::path(file);
    p.name = p.file.filename().string();
    p.folder = p.file.has_parent_path() ? p.file.parent_path() : fs::path(".");
    if (p.name.empty() || p.name == "." || p.name == "..")
        throw UsageError(file + " is no table file name");
    return p;
}

// Runs before the database is opened, so a mistyped path is reported by its own name. fs::status()
// follows links, so a link to a regular file passes while a folder or a device does not. The
// error_code overload keeps a failing lookup from throwing.
void requireExistingTable(const TablePath &p)
{
    std::error_code ec;
    const fs::file_status status = fs::status(p.file, ec);
    if (ec || !fs::exists(status))
        throw UsageError(p.file.string() + ": no such file");
    if (!fs::is_regular_file(status))
        throw UsageError(p.file.string() + ": not a regular file");
}

// Reads at most 4096 bytes of the first line. Line endings are stripped, so a file with CR LF
// gives the same password as one with LF; spaces at either end stay part of the password.
std::string readPasswordFile(const std::string &path)
{
    QFile file(QString::fromStdString(path));
    if (!file.open(QIODevice::ReadOnly))
        throw UsageError("cannot read the password file " + path + ": " + file.errorString().toStdString());
    QByteArray line = file.readLine(4096);
    while (line.endsWith('\n') || line.endsWith('\r'))
        line.chop(1);
    // Also met when the first line is blank and the password stands further down.
    if (line.isEmpty())
        throw UsageError("the password file " + path + " holds no password on its first line");
    return line.toStdString();
}

// --encoding: a code page number ("850", "CP850") or an encoding's iconv name
// ("HP-ROMAN8"), for tables whose header names no code page.
void applyEncodingOption(const std::string &text, pdx::DatabaseOptions &options)
{
    // Strips a "CP" prefix only when something follows it: "CP850" leaves "850", while "CP" alone
    // stays whole and is tried as an encoding name below.
    std::string digits = text;
    if (digits.size() > 2 && (digits.rfind("CP", 0) == 0 || digits.rfind("cp", 0) == 0 || digits.rfind("Cp", 0) == 0))
        digits = digits.substr(2);
    // Five digits at most keep the value within 99999, so std::stoi() cannot overflow. A longer
    // number falls through and is tried as a name. The cast is needed because isdigit() is
    // undefined for negative char values.
    if (!digits.empty() && digits.size() <= 5
        && std::all_of(digits.begin(), digits.end(), [](char c) { return std::isdigit(static_cast<unsigned char>(c)); })) {
        // A number sets only fallbackCodePage and a name only fallbackEncoding, so one call never
        // sets both.
        options.fallbackCodePage = std::stoi(digits);
        return;
    }
    // Limits names to 64 characters from a small set. The slash is left out, so iconv suffixes
    // such as "//IGNORE" are refused.
    const bool plausible = !text.empty() && text.size() <= 64
        && std::all_of(text.begin(), text.end(), [](char c) {
               return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_' || c == '.' || c == ':';
           });
    // An implausible name is thrown as the same TableError that the probe may throw, so both cases
    // end in the one message below.
    try {
        if (!plausible)
            throw pdx::TableError(pdx::TableError::Kind::Unsupported, text);
        // Built only to learn whether the name is accepted; the object is dropped at once and the
        // text itself is stored.
        const pdx::CodePage probe(text);
    } catch (const pdx::TableError &) {
        throw UsageError("--encoding takes a code page number such as 850 or CP850, or an encoding name iconv "
                         "knows such as HP-ROMAN8, not \"" + text + "\"");
    }
    options.fallbackEncoding = text;
}

// Opens the folder for reading. A read-only open never writes to the folder; when it
// fails (a log that still holds changes to replay, for one), a normal open replays
// them exactly as the program would at start, or fails with the same clear reason
// when the folder is in use.
std::unique_ptr<pdx::Database> openForReading(const TablePath &p, pdx::DatabaseOptions options)
{
    // Checked before either attempt, so a missing file never leads to the writable open below.
    requireExistingTable(p);
    // options is this function's own copy, so changing readOnly here does not reach the caller.
    options.readOnly = true;
    try {
        return std::make_unique<pdx::Database>(p.folder, options);
    } catch (const pdx::StorageError &) {
        // Only a StorageError leads to the second attempt; other exceptions pass straight through,
        // as does a failure of the second open.
        options.readOnly = false;
        return std::make_unique<pdx::Database>(p.folder, options);
    }
}

// Options not given leave the defaults of DatabaseOptions in place. The encoding branch can only
// be reached from dump, the one command for which parseArguments() accepts --encoding.
pdx::DatabaseOptions optionsFrom(const Arguments &args)
{
    pdx::DatabaseOptions options;
    if (args.has("--password-file"))
        options.passwords.push_back(readPasswordFile(args.options.at("--password-file")));
    if (args.has("--encoding"))
        applyEncodingOption(args.options.at("--encoding"), options);
    return options;
}

// Gives the type as a user would write it. The size byte is the length for A and Y and the number
// of decimals for #, but for BLOB types it includes the 10-byte pointer, which is taken off: an M
// field with size byte 250 shows as "M240". Other types show the letter alone.
std::string typeWithSize(const pdx::FieldFacts &f)
{
    switch (f.type) {
    case 'A':
    case 'Y':
    case '#':
        return std::string(1, f.type) + std::to_string(f.sizeByte);
    case 'M':
    case 'B':
    case 'F':
    case 'O':
    case 'G':
        return std::string(1, f.type) + std::to_string(f.sizeByte - pdx::kBlobPointerSize);
    default:
        return std::string(1, f.type);
    }
}

// The mask keeps the result at two digits, which fits the buffer: 12 gives "0x0C".
std::string hexByte(unsigned value)
{
    char buffer[8];
    std::snprintf(buffer, sizeof buffer, "0x%02X", value & 0xFFu);
    return buffer;
}

int commandInfo(const Arguments &args)
{
    expectPositional(args, 1, "one table file");
    const TablePath p = splitPath(args.positional[0]);
    auto db = openForReading(p, optionsFrom(args));
    const auto table = db->open(p.name);
    const pdx::TableFacts f = pdx::describeTable(*table);

    // The key is made of the first fields of the record, so the names are taken from the front of
    // the list. The second bound keeps the loop inside the list should the header claim more key
    // fields than there are fields.
    std::string keyNames;
    for (int i = 0; i < f.primaryKeyFields && i < int(f.fields.size()); ++i)
        keyNames += (i ? ", " : "") + f.fields[std::size_t(i)].name;

    // The version and sort-order bytes go through hexByte() because a uint8_t sent to a stream
    // prints as a character, not as a number. Without a code page in the header, the line names
    // the one text is decoded with instead.
    std::cout << "File:          " << f.file << '\n'
              << "Level:         " << f.version << " (version byte " << hexByte(f.versionByte) << ")\n"
              << "Keyed:         " << (f.keyed ? "yes" : "no") << '\n'
              << "Primary key:   " << (f.primaryKeyFields ? std::to_string(f.primaryKeyFields) + " field"
                                                                + (f.primaryKeyFields > 1 ? "s" : "") + " (" + keyNames + ")"
                                                          : std::string("none"))
              << '\n'
              << "Record size:   " << f.recordSize << " bytes\n"
              << "Block size:    " << f.blockSize << " bytes\n"
              << "Records:       " << f.recordCount << '\n'
              << "Sort order:    " << (f.sortOrderId.empty() ? std::string("(none)") : f.sortOrderId) << " ("
              << hexByte(f.sortOrder) << ")\n"
              << "Code page:     "
              << (f.codePage ? std::to_string(*f.codePage) : "none (text read as " + std::to_string(f.textCodePage) + ")")
              << '\n'
              << "Encrypted:     " << (f.encrypted ? "yes" : "no") << '\n'
              << "AutoInc:       " << (f.autoInc ? std::to_string(*f.autoInc) + " (last value handed out)" : "none")
              << '\n'
              << "Fields:        " << f.fields.size() << '\n';
    for (std::size_t i = 0; i < f.fields.size(); ++i) {
        const pdx::FieldFacts &field = f.fields[i];
        char line[128];
        // snprintf() cuts a line that is too long for the buffer instead of running past it. The
        // string from typeWithSize() lives until the end of this statement, so its c_str() stays
        // valid for the call.
        std::snprintf(line, sizeof line, "  %3zu  %-26s %-5s %4d bytes", i + 1, field.name.c_str(),
                      typeWithSize(field).c_str(), field.bytes);
        std::cout << line << '\n';
    }
    std::cout << "Indexes:       " << f.indexes.size() << '\n';
    for (const pdx::IndexFacts &index : f.indexes) {
        std::string fields;
        for (const std::string &name : index.fields)
            fields += (fields.empty() ? "" : ", ") + name;
        // The maintained state is always printed; the other properties appear only when they
        // apply, and "unusable" only when usable is false.
        std::string options = index.maintained ? "maintained" : "not maintained";
        if (index.unique)
            options += ", unique";
        if (index.descending)
            options += ", descending";
        if (index.caseInsensitive)
            options += ", case-insensitive";
        if (!index.usable)
            options += ", unusable";
        std::cout << "  " << index.name << " (" << index.fileName << "): " << fields << "; " << options << '\n';
    }
    return kOk;
}

// A value of the text dump: the canonical forms of the JSON dump without quotes, text
// with backslash escapes so every record stays on one line, BLOBs as their length.
std::string textCell(const pdx::Field &field, const pdx::Value &v)
{
    // Null becomes an empty cell, so in the text dump it looks the same as an empty text.
    if (v.isNull())
        return {};
    if (v.kind() == pdx::Value::Kind::Text) {
        std::string out;
        // Tabs separate cells and line breaks separate records, so neither may appear raw. The
        // backslash is doubled to keep the escapes unambiguous: a real tab gives \t, while a
        // backslash followed by the letter t gives \\t.
        for (const char c : v.text()) {
            switch (c) {
            case '\\': out += "\\\\"; break;
            case '\t': out += "\\t"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            default: out += c;
            }
        }
        return out;
    }
    switch (v.kind()) {
    case pdx::Value::Kind::Bool: return v.toBool() ? "true" : "false";
    case pdx::Value::Kind::Integer: return std::to_string(v.toInt());
    case pdx::Value::Kind::Double: return td::formatNumber(v.toDouble());
    case pdx::Value::Kind::Date: return td::formatDate(v.dayNumber());
    case pdx::Value::Kind::Time: return td::formatTime(v.msOfDay());
    case pdx::Value::Kind::Timestamp: return td::formatTimestamp(v.timestampMs());
    // For these fields sizeByte is the number of decimals. With 2 decimals "-007.5" becomes
    // "-7.50"; "1.239" would lose a digit, so canonicalDecimal() returns nullopt and the text is
    // printed as it came.
    case pdx::Value::Kind::Bcd: return td::canonicalDecimal(v.text(), field.sizeByte).value_or(v.text());
    case pdx::Value::Kind::Blob: return "<" + std::to_string(v.text().size()) + " bytes>";
    // Kinds without a case of their own are printed as the hex of their raw bytes, two digits per
    // byte.
    default: {
        const std::string &raw = v.text();
        return td::hexLower({reinterpret_cast<const std::uint8_t *>(raw.data()), raw.size()});
    }
    }
}

int commandDump(const Arguments &args)
{
    expectPositional(args, 1, "one table file");
    const TablePath p = splitPath(args.positional[0]);
    auto db = openForReading(p, optionsFrom(args));
    const auto table = db->open(p.name);
    // Warnings go to stderr, so the dump on stdout stays exactly the document or the rows.
    for (const std::string &warning : table->warnings())
        std::cerr << "swtable: warning: " << table->name() << ": " << warning << '\n';
    if (args.has("--json")) {
        // The sink has no way to stop the writer, so a failed write is noticed only by the check
        // after the flush.
        pdx::writeJsonDump(*table, [](std::string_view piece) { std::cout.write(piece.data(), std::streamsize(piece.size())); });
    } else {
        // The first line holds the field names separated by tabs, so an empty table still prints
        // that one line.
        const pdx::TableFacts facts = pdx::describeTable(*table);
        for (std::size_t i = 0; i < facts.fields.size(); ++i)
            std::cout << (i ? "\t" : "") << facts.fields[i].name;
        std::cout << '\n';
        const std::vector<pdx::Field> &fields = table->fields();
        // Declared outside the callback so that its buffer is reused from record to record.
        std::string line;
        pdx::forEachRow(*table, [&](const pdx::Row &row) {
            line.clear();
            for (std::size_t i = 0; i < fields.size(); ++i) {
                if (i)
                    line += '\t';
                line += textCell(fields[i], row[i]);
            }
            line += '\n';
            std::cout << line;
            // Returning false ends the walk as soon as stdout fails, for example on a full disk,
            // instead of decoding the rest of a large table for nothing.
            return bool(std::cout);
        });
    }
    // Flushed before the test, because bytes still in the buffer can fail too and the command
    // would otherwise report success.
    std::cout.flush();
    if (!std::cout)
        throw UsageError("cannot write the dump to standard output");
    return kOk;
}

int commandCreate(const Arguments &args)
{
    expectPositional(args, 1, "one table file");
    // The two tests are equal when both options are given or neither is, so this demands exactly
    // one of them.
    if (args.has("--definition") == args.has("--standard"))
        throw UsageError("create needs either --definition DEF.json or --standard");
    const TablePath p = splitPath(args.positional[0]);
    std::error_code ec;
    // symlink_status() looks at the link itself, so even a link whose target is gone counts as
    // existing and is left alone.
    if (fs::exists(fs::symlink_status(p.file, ec)))
        throw UsageError(p.file.string() + " already exists");
    if (!fs::is_directory(p.folder, ec))
        throw UsageError(p.folder.string() + ": no such folder");

    pdx::TableDef definition;
    if (args.has("--standard")) {
        // Looked up by file name only, without the folder; a name that is not found is answered
        // with the list of those that are.
        const sw::StandardTable *standard = sw::findStandardTable(p.name);
        if (!standard) {
            std::string names;
            for (const sw::StandardTable &t : sw::standardTables())
                names += (names.empty() ? "" : ", ") + t.fileName;
            throw UsageError(p.name + " is none of the standard tables (" + names + ")");
        }
        definition = standard->definition;
    } else {
        const std::string &path = args.options.at("--definition");
        QFile file(QString::fromStdString(path));
        if (!file.open(QIODevice::ReadOnly))
            throw UsageError("cannot read the definition " + path + ": " + file.errorString().toStdString());
        // Adds the path of the definition file, which the parser is not given, to its message.
        try {
            definition = sw::tools::tableDefFromJson(file.readAll());
        } catch (const sw::tools::DefinitionError &e) {
            throw UsageError(path + ": " + e.what());
        }
    }

    // Opened only once the definition is complete, so an unreadable or malformed one fails before
    // the folder is opened.
    pdx::Database db(p.folder);
    const auto table = db.create(p.name, definition);
    // Name, level and block size are read back from the created table, not from the arguments.
    std::cout << "created " << (p.folder / table->name()).string() << " (level " << table->level() << ", "
              << table->fields().size() << " fields, " << table->blockSize() << "-byte blocks)\n";
    return kOk;
}

int commandVerify(const Arguments &args)
{
    expectPositional(args, 1, "one table file");
    const TablePath p = splitPath(args.positional[0]);
    auto db = openForReading(p, optionsFrom(args));
    const std::vector<pdx::TableProblem> problems = pdx::verifyTable(*db, p.name);
    // What could not be checked (a wrong password, an I/O error) is a failure of the
    // check, not a finding about the table, unless real faults were found beside it.
    const bool anyFault = std::any_of(problems.begin(), problems.end(), [](const pdx::TableProblem &problem) {
        return problem.kind != pdx::TableProblem::Kind::Unreadable;
    });
    // When every finding is Unreadable, the first message becomes the error and the exit status is
    // 2. One real fault beside an unreadable part makes both print, with status 1. The test for
    // empty is needed because any_of() is also false for a table without problems.
    if (!anyFault && !problems.empty())
        throw UsageError(problems.front().message);
    for (const pdx::TableProblem &problem : problems) {
        // Line breaks are folded as in reportError(), so each problem takes one line of output.
        std::string line = problem.message;
        for (char &c : line)
            if (c == '\n' || c == '\r')
                c = ' ';
        std::cout << line << '\n';
    }
    if (problems.empty()) {
        std::cout << p.name << ": no problems found\n";
        return kOk;
    }
    std::cout << p.name << ": " << problems.size() << (problems.size() == 1 ? " problem" : " problems") << " found\n";
    return kProblems;
}

// Only 1 takes the singular: "1 record", but "0 records" and "2 records".
std::string countOf(std::uint32_t n, const char *one, const char *many)
{
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

int commandRebuild(const Arguments &args)
{
    expectPositional(args, 1, "one table file");
    const TablePath p = splitPath(args.positional[0]);
    std::error_code ec;
    // Only the folder is checked here, not the table file; what to do about the file is left to
    // rebuildTable().
    if (!fs::is_directory(p.folder, ec))
        throw UsageError(p.folder.string() + ": no such folder");
    pdx::Database db(p.folder);
    // The side tables carry their traditional names; the repair code numbers them
    // ("KEYVIOL2.DB") when one of another table with other fields is already there.
    pdx::RebuildOptions options;
    options.keyViolTable = "KEYVIOL.DB";
    options.problemTable = "PROBLEM.DB";
    const pdx::RebuildSummary summary = pdx::rebuildTable(db, p.name, {}, options);
    // A resumed rebuild reports just the backup name and returns before the counts below.
    if (summary.resumedInterrupted) {
        std::cout << p.name << ": finished an interrupted rebuild; the old table is kept as " << summary.backupTable
                  << '\n';
        return kOk;
    }
    std::cout << p.name << ": rebuilt, " << countOf(summary.recordsKept, "record", "records") << " kept\n";
    // From here on a line appears only when there is something to report, so a rebuild without
    // losses prints just the kept records and the backup name.
    for (const std::string &fault : summary.faults)
        std::cout << "  read around: " << fault << '\n';
    // The side table's name is taken from the summary, not from the options, because the repair
    // code may have numbered it.
    if (summary.keyViolations)
        std::cout << "  " << countOf(summary.keyViolations, "key violation", "key violations") << " moved to "
                  << summary.keyViolTable << '\n';
    if (summary.problemRecords)
        std::cout << "  " << countOf(summary.problemRecords, "unreadable record", "unreadable records")
                  << " moved to " << summary.problemTable << '\n';
    if (summary.blobsBlanked)
        std::cout << "  " << countOf(summary.blobsBlanked, "BLOB value", "BLOB values") << " blanked\n";
    if (summary.recordsLost)
        std::cout << "  " << countOf(summary.recordsLost, "record", "records") << " lost\n";
    for (const std::string &line : summary.dropped)
        std::cout << "  " << line << '\n';
    std::cout << "  the old table is kept as " << summary.backupTable << '\n';
    return kOk;
}

int commandRenameField(const Arguments &args)
{
    expectPositional(args, 3, "a table file, the old and the new field name");
    const TablePath p = splitPath(args.positional[0]);
    // Checked first, because the open that follows is a writable one.
    requireExistingTable(p);
    pdx::Database db(p.folder);
    db.renameField(p.name, args.positional[1], args.positional[2]);
    std::cout << "renamed " << args.positional[1] << " to " << args.positional[2] << " in " << p.file.string() << '\n';
    return kOk;
}

int run(int argc, char **argv)
{
    // Help is recognised only as the sole argument; "swtable dump --help" ends as an unknown
    // option.
    if (argc == 2 && (std::string(argv[1]) == "--help" || std::string(argv[1]) == "help")) {
        std::cout << kUsage;
        return kOk;
    }
    const Arguments args = parseArguments(argc, argv);
    if (args.command == "info")
        return commandInfo(args);
    if (args.command == "dump")
        return commandDump(args);
    if (args.command == "create")
        return commandCreate(args);
    if (args.command == "verify")
        return commandVerify(args);
    if (args.command == "rebuild")
        return commandRebuild(args);
    // parseArguments() lets only six commands through and five are handled above, so rename-field
    // is what remains. A new command needs its own branch before this line, or it would run as a
    // rename.
    return commandRenameField(args);
}

}  // namespace

// The first matching handler wins, so the one for std::exception has to stay last. bad_alloc gets
// a fixed text because the wording of its what() depends on the library.
int main(int argc, char **argv)
{
    try {
        return run(argc, argv);
    } catch (const pdx::TableError &e) {
        reportError(e.what());
    } catch (const pdx::StorageError &e) {
        reportError(e.what());
    } catch (const UsageError &e) {
        reportError(e.what());
    } catch (const fs::filesystem_error &e) {
        reportError(e.what());
    } catch (const std::bad_alloc &) {
        reportError("out of memory");
    } catch (const std::exception &e) {
        reportError(e.what());
    }
    // Reached only after a handler has reported the failure, since the try block itself returns.
    return kError;
}
