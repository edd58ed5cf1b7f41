/*
 * Keeps the sections of one retrieval reply as files in a folder, with a marker file that tells
 * whether their import is still unfinished. A caller writes the sections with writeData, then the
 * marker with markPending, and calls finish once the import is done. In between, pending and base
 * let an interrupted import be taken up again after a restart. Content is read back either as a
 * heap copy (read) or as a memory mapping (view). The object itself holds just the folder path, so
 * the state lives entirely on disk.
 */
#include "sync/keptretrieval.h"

#include "sync/siteprotocol.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>

#include <stdexcept>

namespace sw::sync {

namespace {

struct Section
{
    const char *fileName;
    const char *name;
};

// Pairs each file with the name its section bears in the reply; writeData builds the section's
// start and end markers from that name.
const Section kSections[] = {
    {KeptRetrieval::kOrdersFile, "Orders"},     {KeptRetrieval::kAccountsFile, "Accounts"},
    {KeptRetrieval::kStatusFile, "InvoiceStatus"}, {KeptRetrieval::kMarksFile, "InvMarks"},
    {KeptRetrieval::kNotesFile, "Notes"},       {KeptRetrieval::kPagesFile, "HTML"},
};

// Never returns, so callers use the file or mapping after a failed check without another test. The
// message is UTF-8, as toStdString gives it.
[[noreturn]] void fail(const QString &what, const QString &path, const QString &why)
{
    throw std::runtime_error(
        QStringLiteral("Cannot %1 %2: %3").arg(what, QDir::toNativeSeparators(path), why).toStdString());
}

// QSaveFile flushes the file to the disk before it renames it into place.
void writeDurably(const QString &path, QByteArrayView content, QByteArrayView ending = {})
{
    // Permissions are set before the first byte goes out. If a step fails before commit, the
    // destructor discards the temporary file and the old one stays.
    QSaveFile out(path);
    // An empty view, such as the default ending, counts as written.
    const auto put = [&out](QByteArrayView bytes) {
        return bytes.isEmpty() || out.write(bytes.data(), bytes.size()) == bytes.size();
    };
    // The sections carry shoppers' passwords and card numbers: readable by the merchant only.
    if (!out.open(QIODevice::WriteOnly) || !out.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner)
        || !put(content) || !put(ending) || !out.commit())
        fail(QStringLiteral("write"), path, out.errorString());
}

// The renames are durable only once the folder itself is flushed.
void syncFolder(const QString &folder)
{
    const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return;
    ::fsync(fd);
    ::close(fd);
}

QJsonArray numbers(const QSet<qint32> &set)
{
    // A QSet has no fixed order; sorting makes equal sets give the same marker text, so {7, 3} is
    // written as [3,7].
    QList<qint32> sorted(set.cbegin(), set.cend());
    std::sort(sorted.begin(), sorted.end());
    QJsonArray array;
    for (qint32 n : sorted)
        array.append(n);
    return array;
}

QSet<qint32> numberSet(const QJsonValue &value)
{
    QSet<qint32> set;
    for (const QJsonValue &n : value.toArray())
        set.insert(qint32(n.toInteger()));
    return set;
}

} // namespace

KeptRetrieval::KeptRetrieval(const QString &programFolder) : m_folder(programFolder) {}

QString KeptRetrieval::path(const char *fileName) const
{
    return QDir(m_folder).filePath(QString::fromLatin1(fileName));
}

bool KeptRetrieval::pending() const
{
    return QFileInfo::exists(path(kPendingMarker));
}

void KeptRetrieval::writeData(const QByteArray &dataReply) const
{
    for (const Section &section : kSections) {
        const QByteArray name = section.name;
        // For "Orders" the markers are "STARTOrvaneResponse|Orders:" and
        // "ENDOrvaneResponse|Orders:".
        writeDurably(path(section.fileName),
                     extractSectionView(dataReply, "STARTOrvaneResponse|" + name + ':', "ENDOrvaneResponse|" + name + ':'),
                     "\r\n");
    }
    syncFolder(m_folder);
}

void KeptRetrieval::markPending(const ResumeBase &base) const
{
    QJsonObject marker;
    marker.insert(QStringLiteral("ordersBefore"), numbers(base.ordersBefore));
    marker.insert(QStringLiteral("statusesBefore"), numbers(base.statusesBefore));
    marker.insert(QStringLiteral("notesAfterId"), base.notesAfterId);
    writeDurably(path(kPendingMarker), QJsonDocument(marker).toJson(QJsonDocument::Compact) + '\n');
    syncFolder(m_folder);
}

ResumeBase KeptRetrieval::base() const
{
    QFile in(path(kPendingMarker));
    ResumeBase base;
    if (!in.open(QIODevice::ReadOnly))
        return base;
    // Text that is not valid JSON gives an empty object, and the look-ups below then yield empty
    // sets and 0.
    const QJsonObject marker = QJsonDocument::fromJson(in.readAll()).object();
    base.ordersBefore = numberSet(marker.value(QStringLiteral("ordersBefore")));
    base.statusesBefore = numberSet(marker.value(QStringLiteral("statusesBefore")));
    base.notesAfterId = marker.value(QStringLiteral("notesAfterId")).toInteger();
    return base;
}

void KeptRetrieval::finish() const
{
    const QString marker = path(kPendingMarker);
    // A marker that is already gone is no error, so finish may be called twice.
    if (QFileInfo::exists(marker) && !QFile::remove(marker))
        fail(QStringLiteral("remove"), marker, QStringLiteral("permission denied"));
    syncFolder(m_folder);
}

std::unique_ptr<KeptRetrieval::View> KeptRetrieval::view(const char *fileName) const
{
    const QString filePath = path(fileName);
    // View's constructor is private to this friend class, which std::make_unique could not reach.
    std::unique_ptr<View> view(new View(filePath));
    if (!view->m_file.open(QIODevice::ReadOnly))
        fail(QStringLiteral("read"), filePath, view->m_file.errorString());
    const qint64 size = view->m_file.size();
    // A file of zero bytes cannot be mapped; its view keeps empty bytes.
    if (size > 0) {
        // The mapping belongs to m_file, so it lasts as long as the view does.
        const uchar *data = view->m_file.map(0, size);
        if (!data)
            fail(QStringLiteral("read"), filePath, view->m_file.errorString());
        view->m_bytes = QByteArrayView(reinterpret_cast<const char *>(data), size);
    }
    return view;
}

// With 4096-byte pages, offset 10000 in a larger file rounds down to 8192, and the page holding
// byte 10000 stays in memory.
void KeptRetrieval::View::release(qsizetype offset)
{
    static const qsizetype pageSize = qsizetype(::sysconf(_SC_PAGESIZE));
    if (m_bytes.isEmpty() || pageSize <= 0)
        return;
    // The mapping starts at the start of the file, on a page boundary.
    const qsizetype end = std::min(offset, m_bytes.size()) / pageSize * pageSize;
    // Offsets at or below what was already let go change nothing.
    if (end <= m_released)
        return;
    // The mapping is read-only and shared with the file, so the pages are read again
    // from the file when they are touched again.
    ::madvise(const_cast<char *>(m_bytes.data()) + m_released, std::size_t(end - m_released), MADV_DONTNEED);
    m_released = end;
}

QByteArray KeptRetrieval::read(const char *fileName) const
{
    const QString filePath = path(fileName);
    QFile in(filePath);
    if (!in.open(QIODevice::ReadOnly))
        fail(QStringLiteral("read"), filePath, in.errorString());
    return in.readAll();
}

} // namespace sw::sync
