/*
 * Turns the table-utility calls of the repair run into engine calls, and the engine's exceptions
 * into result codes. The flag set by TUInit gates the later calls, and databaseFor opens the
 * engine on a table's folder when a verify, rebuild or rename first needs it. Counting and filling
 * the descriptor read the header bytes straight from the .DB instead, so they need no open folder.
 * A failing call leaves its sentence in m_error, while verify and rebuild leave their results in
 * m_problems and m_summary.
 */
#include "repair/tbdeutil.h"

#include "store/paradox/database.h"
#include "store/paradox/error.h"
#include "store/paradox/header.h"
#include "store/paradox/pager.h"

#include <QDir>
#include <QFileInfo>

#include <fstream>
#include <limits>
#include <stdexcept>

namespace sw::repair {

namespace {

std::filesystem::path fsPath(const QString &path) { return std::filesystem::path(path.toStdString()); }

// The header of a .DB: the engine's parser, told the file is as long as the header
// could ever ask for, so a cut-off file still shows its fields (the rebuild derives
// the real counts from the file's length).
pdx::FileHeader readDbHeader(const QString &path)
{
    std::ifstream in(fsPath(path), std::ios::binary);
    if (!in)
        throw std::runtime_error(QDir::toNativeSeparators(path).toStdString() + ": the file cannot be opened");
    // At most 65,535 bytes are read. A shorter file ends the read early, and the resize to gcount
    // keeps the zero filler behind its last byte from the parser: a 2,048-byte file gives a
    // 2,048-byte head.
    std::vector<std::byte> head(0xFFFF);
    in.read(reinterpret_cast<char *>(head.data()), std::streamsize(head.size()));
    head.resize(std::size_t(in.gcount()));
    return pdx::parseHeader(head, std::numeric_limits<std::uint32_t>::max(),
                            QFileInfo(path).fileName().toStdString());
}

// Secondary index files of the table's family (.Xnn and .XGn), counted by name.
int secondaryIndexCount(const QString &path)
{
    const QFileInfo info(path);
    // completeBaseName drops just the last suffix, so A.B.DB looks for A.B.X*. The pattern also
    // matches suffixes of other lengths, which the test below drops: X01 and XG1 count, X and XLSX
    // do not.
    const QStringList files = info.dir().entryList({info.completeBaseName() + QStringLiteral(".X*")}, QDir::Files);
    int count = 0;
    for (const QString &f : files) {
        const QString ext = QFileInfo(f).suffix().toUpper();
        if (ext.size() == 3 && ext.startsWith(QLatin1Char('X')))
            ++count;
    }
    return count;
}

} // namespace

std::vector<std::string> headerFieldNames(const QString &path)
{
    return readDbHeader(path).fieldNames;
}

std::vector<HeaderField> headerFields(const QString &path)
{
    const pdx::FileHeader h = readDbHeader(path);
    std::vector<HeaderField> fields;
    // The field entries set the length of the result. A field without a matching name gets an
    // empty one, so positions still agree with the header.
    for (std::size_t i = 0; i < h.fields.size(); ++i)
        fields.push_back({i < h.fieldNames.size() ? h.fieldNames[i] : std::string(), h.fields[i].type(),
                          int(h.fields[i].sizeByte)});
    return fields;
}

TBDEUtil::TBDEUtil() = default;
TBDEUtil::~TBDEUtil() = default;

// Stores the text and hands the code back, so a caller can report and leave in one return
// statement. A later successful call does not clear the text; TUInit does.
int TBDEUtil::fail(int code, const QString &text)
{
    m_error = text;
    return code;
}

// Leaves m_db alone: a folder still held is reused if the next table lies in it.
int TBDEUtil::TUInit()
{
    m_session = true;
    m_error.clear();
    return kTuOk;
}

int TBDEUtil::TUExit()
{
    if (!m_session)
        return fail(kTuNoSession, QStringLiteral("No table utility session is open."));
    m_session = false;
    // The callback ends with the session, so it has to be registered again for the next one.
    m_callback = nullptr;
    try {
        m_db.reset();
    } catch (const std::exception &e) {
        m_db.release();
        return fail(kTuFolder, QString::fromStdString(e.what()));
    }
    m_folder.clear();
    return kTuOk;
}

// Reuses the held Database while the tables come from one folder. The pointer stays owned by m_db
// and is dead after a change of folder or TUExit. Opening can throw, so the callers keep this call
// inside their try blocks.
pdx::Database *TBDEUtil::databaseFor(const QString &path)
{
    const QString folder = QFileInfo(path).absolutePath();
    if (m_db && folder == m_folder)
        return m_db.get();
    // The old folder is closed before the new one is opened, and m_folder is set last. If opening
    // throws, m_db is empty, so the next call opens again whatever m_folder still says.
    m_db.reset();
    m_db = std::make_unique<pdx::Database>(fsPath(folder));
    m_folder = folder;
    return m_db.get();
}

void TBDEUtil::progress(pdx::RepairPhase phase, int percent)
{
    if (m_callback)
        m_callback(phase, percent);
}

int TBDEUtil::TUVerifyTable(const QString &path, const char *driver, const char *errorTable, int &errorLevel)
{
    // Reset before the session check, so a failed call shows no faults of an earlier table. It
    // also leaves errorLevel at 0, so the result code must be read first.
    m_problems.clear();
    errorLevel = 0;
    if (!m_session)
        return fail(kTuNoSession, QStringLiteral("No table utility session is open."));
    try {
        pdx::Database *db = databaseFor(path);
        m_problems = pdx::verifyTable(*db, QFileInfo(path).fileName().toStdString(),
                                      [this](pdx::RepairPhase phase, int percent) { progress(phase, percent); });
    } catch (const std::exception &e) {
        return fail(kTuFolder, QString::fromStdString(e.what()));
    }
    errorLevel = int(m_problems.size());
    return kTuOk;
}

int TBDEUtil::TUGetCRTblDescCount(const QString &path, CRTblDescCount &counts)
{
    counts = {};
    if (!m_session)
        return fail(kTuNoSession, QStringLiteral("No table utility session is open."));
    // Checked apart from the read below, which would report a missing file as kTuUnreadable.
    if (!QFileInfo::exists(path))
        return fail(kTuNotFound, QDir::toNativeSeparators(path) + QStringLiteral(": the table is missing."));
    try {
        const pdx::FileHeader h = readDbHeader(path);
        counts.fields = h.numFields;
        // The primary key counts as one index however many fields it has: a keyed table with X01
        // and XG1 files gives 1 + 2 = 3.
        counts.indexes = std::uint16_t((h.keyFields > 0 ? 1 : 0) + secondaryIndexCount(path));
    } catch (const std::exception &e) {
        return fail(kTuUnreadable, QString::fromStdString(e.what()));
    }
    return kTuOk;
}

int TBDEUtil::TUFillCRTblDesc(CRTblDesc &descriptor, const QString &path)
{
    if (!m_session)
        return fail(kTuNoSession, QStringLiteral("No table utility session is open."));
    try {
        const pdx::FileHeader h = readDbHeader(path);
        // The caller sizes the arrays from TUGetCRTblDescCount beforehand; this call fills entries
        // and adds none. A different field count means the descriptor was sized for another table
        // or the header has changed since.
        if (descriptor.fields.size() != h.numFields)
            return fail(kTuBadDescriptor, QDir::toNativeSeparators(path)
                                              + QStringLiteral(": the descriptor was sized for another table."));
        for (std::size_t i = 0; i < descriptor.fields.size(); ++i) {
            pdx::FieldDef &f = descriptor.fields[i];
            f.name = i < h.fieldNames.size() ? h.fieldNames[i] : std::string();
            f.type = h.fields[i].type();
            f.size = h.fields[i].sizeByte;
        }
        // The first index entry is the primary key. Entries for secondary indexes stay as they
        // came.
        if (!descriptor.indexes.empty() && h.keyFields > 0) {
            pdx::IndexDef &primary = descriptor.indexes.front();
            primary.primary = primary.unique = true;
            // The key is made of the leading fields: with keyFields 2 and the names A, B, C it
            // becomes A, B.
            for (int i = 0; i < h.keyFields && std::size_t(i) < h.fieldNames.size(); ++i)
                primary.fields.push_back(h.fieldNames[std::size_t(i)]);
        }
    } catch (const std::exception &e) {
        return fail(kTuUnreadable, QString::fromStdString(e.what()));
    }
    return kTuOk;
}

int TBDEUtil::TURebuildTable(const QString &path, const char *driver, const char *backup, const char *keyViolTable,
                             const char *problemTable, const CRTblDesc &descriptor)
{
    m_summary = {};
    if (!m_session)
        return fail(kTuNoSession, QStringLiteral("No table utility session is open."));
    // The comparison is exact, so the caller must set tableName to the same spelling as path;
    // TUFillCRTblDesc does not set it. Beyond this check the descriptor plays no part in the
    // rebuild.
    if (descriptor.tableName != path.toStdString())
        return fail(kTuBadDescriptor, QDir::toNativeSeparators(path)
                                          + QStringLiteral(": the descriptor was filled for another table."));
    try {
        pdx::Database *db = databaseFor(path);
        pdx::RebuildOptions options;
        options.keyViolTable = keyViolTable;
        options.problemTable = problemTable;
        m_summary = pdx::rebuildTable(*db, QFileInfo(path).fileName().toStdString(),
                                      [this](pdx::RepairPhase phase, int percent) { progress(phase, percent); },
                                      options);
    } catch (const std::exception &e) {
        return fail(kTuRebuildFailed, QString::fromStdString(e.what()));
    }
    return kTuOk;
}

int TBDEUtil::renameField(const QString &path, const std::string &oldName, const std::string &newName)
{
    if (!m_session)
        return fail(kTuNoSession, QStringLiteral("No table utility session is open."));
    try {
        databaseFor(path)->renameField(QFileInfo(path).fileName().toStdString(), oldName, newName);
    } catch (const std::exception &e) {
        return fail(kTuRebuildFailed, QString::fromStdString(e.what()));
    }
    return kTuOk;
}

} // namespace sw::repair
