#pragma once

// The table-utility session the repair run drives, as a thin layer over the engine's
// verifyTable/rebuildTable. The run calls it in the classic order (start a session,
// verify, count the descriptor, fill it, rebuild, end the session) and reads a 0 as
// success and anything else as an error code with a text; the work itself is the
// engine's.
//
// A session opens the engine on the folder of the first table it is given and keeps it
// until TUExit, so the run restarts the session before each table and every table is
// verified and rebuilt on a freshly opened folder. While a session holds a folder no
// other part of this process may open it (the engine allows one Database per folder).
//
// Not thread-safe; the progress callback is called on the caller's thread, inside
// TUVerifyTable and TURebuildTable.

#include "store/paradox/repair.h"
#include "store/paradox/tabledef.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace sw::pdx {
class Database;
}

namespace sw::repair {

// Results of the calls: 0 is success.
enum TuResult : int {
    kTuOk = 0,
    kTuNoSession = 1,      // a call other than TUInit without a session
    kTuNotFound = 2,       // the table's files are not there
    kTuUnreadable = 3,     // the header does not say what the fields are
    kTuFolder = 4,         // the folder could not be opened (locked, unreadable)
    kTuRebuildFailed = 5,  // the engine refused or failed; the table is as it was
    kTuBadDescriptor = 6,  // the descriptor does not match the table
};

// The seven counts that size a restructure descriptor.
struct CRTblDescCount {
    std::uint16_t fields = 0;
    std::uint16_t indexes = 0;
    std::uint16_t securityRecords = 0;
    std::uint16_t validityChecks = 0;
    std::uint16_t referentialLinks = 0;
    std::uint16_t optionalParameters = 0;
    std::uint16_t optionalDataLength = 0;
};

// The restructure descriptor: the table's name and type, the error table, and one
// array per count. Our engine keeps no security, validity or referential records, so
// those arrays stay empty.
struct CRTblDesc {
    std::string tableName;
    std::string tableType;
    std::string errorTable;
    std::vector<pdx::FieldDef> fields;
    std::vector<pdx::IndexDef> indexes;
    std::vector<std::byte> optionalData;
};

class TBDEUtil
{
public:
    using ProgressCallback = std::function<void(pdx::RepairPhase phase, int percent)>;

    TBDEUtil();
    ~TBDEUtil();
    TBDEUtil(const TBDEUtil &) = delete;
    TBDEUtil &operator=(const TBDEUtil &) = delete;

    int TUInit();
    // Ends the session and closes the folder it held (committed changes reach the files).
    int TUExit();
    bool hasSession() const { return m_session; }

    // Checks the table at `path` (folder and file name). errorLevel: the number of
    // faults found; problems() lists them. The engine never writes while verifying, so
    // no error table is made.
    int TUVerifyTable(const QString &path, const char *driver, const char *errorTable, int &errorLevel);
    int TUGetCRTblDescCount(const QString &path, CRTblDescCount &counts);
    int TUFillCRTblDesc(CRTblDesc &descriptor, const QString &path);
    // Rebuilds the table; records whose key is taken and records with unreadable values
    // go to keyViolTable and problemTable beside it. The engine keeps the old family as
    // "<table>_Backup" (one per table) whatever `backup` says.
    int TURebuildTable(const QString &path, const char *driver, const char *backup, const char *keyViolTable,
                       const char *problemTable, const CRTblDesc &descriptor);

    // Gives a field of the table its name back (the standard name of a field whose name
    // was damaged), keeping every record.
    int renameField(const QString &path, const std::string &oldName, const std::string &newName);

    void registerCallback(ProgressCallback callback) { m_callback = std::move(callback); }
    void unregisterCallback() { m_callback = nullptr; }

    // The text of the last failed call, one sentence for a person.
    QString errorText() const { return m_error; }
    const std::vector<pdx::TableProblem> &problems() const { return m_problems; }
    const pdx::RebuildSummary &summary() const { return m_summary; }

private:
    int fail(int code, const QString &text);
    pdx::Database *databaseFor(const QString &path);
    void progress(pdx::RepairPhase phase, int percent);

    bool m_session = false;
    std::unique_ptr<pdx::Database> m_db;
    QString m_folder;
    QString m_error;
    ProgressCallback m_callback;
    std::vector<pdx::TableProblem> m_problems;
    pdx::RebuildSummary m_summary;
};

// The field names in the header of a table's .DB (path: folder and file name), read
// without opening the table, so a table with damaged blocks or indexes can still be
// looked at. Raises std::runtime_error with a sentence naming the file when the header
// cannot be read.
std::vector<std::string> headerFieldNames(const QString &path);

struct HeaderField {
    std::string name;  // as stored, in the table's code page
    pdx::FieldType type = pdx::FieldType::Alpha;
    int sizeByte = 0;  // as in the header (Alpha: its width)
};
// The same, with each field's type and size.
std::vector<HeaderField> headerFields(const QString &path);

} // namespace sw::repair
