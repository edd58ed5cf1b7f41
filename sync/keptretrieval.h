#pragma once

#include <QByteArray>
#include <QFile>
#include <QSet>
#include <QString>

#include <memory>

namespace sw::sync {

// What the tables held before the first attempt at importing one retrieval, so that an
// import finished after a crash stores every record of the reply exactly once: an order
// or a status whose key exists but was not there before was stored by the earlier
// attempt, and notes appended by it carry an automatic number above notesAfterId.
struct ResumeBase
{
    QSet<qint32> ordersBefore;   // INV of the kept orders that existed already
    QSet<qint32> statusesBefore; // INVOICE of the kept statuses that existed already
    qint64 notesAfterId = 0;     // the largest invoice_notes ID before the import
    friend bool operator==(const ResumeBase &, const ResumeBase &) = default;
};

// The data of one retrieval kept in the program folder between the data reply and the
// end of its import: the five .dat files and pages.dat (the HTML section), owner-only,
// and the marker retrieval.pending, which says that the import has not finished and
// holds the ResumeBase. Files are written beside their names, flushed to the disk and
// renamed, so a crash leaves either the old file or the whole new one; the marker is
// written last, so a marker always finds complete data files.
//
// The .dat files stay after the import (the merchant may read them); only the marker
// goes. While the marker exists no new data reply may be kept.
class KeptRetrieval
{
public:
    static constexpr char kOrdersFile[] = "orders.dat";
    static constexpr char kAccountsFile[] = "accts.dat";
    static constexpr char kStatusFile[] = "invstats.dat";
    static constexpr char kMarksFile[] = "invmarks.dat";
    static constexpr char kNotesFile[] = "notes.dat";
    static constexpr char kPagesFile[] = "pages.dat";
    static constexpr char kPendingMarker[] = "retrieval.pending";

    explicit KeptRetrieval(const QString &programFolder);

    bool pending() const;

    // Writes the five sections and the HTML section of `dataReply` to their files, each
    // as the trimmed section followed by CR LF. Raises std::runtime_error naming the
    // file that could not be written; the marker is not touched.
    void writeData(const QByteArray &dataReply) const;
    // Writes the marker with `base` and flushes it and the folder. Raises
    // std::runtime_error when that fails.
    void markPending(const ResumeBase &base) const;
    // The base the marker holds; an unreadable marker gives an empty base (orders and
    // statuses are then refused by their keys as on a first attempt).
    ResumeBase base() const;
    // Removes the marker: the import has finished. Raises std::runtime_error when the
    // marker cannot be removed (the import would then run again, harmlessly).
    void finish() const;

    // A kept file's content; raises std::runtime_error naming the file when it cannot
    // be read.
    QByteArray read(const char *fileName) const;

    // A kept file mapped into memory for reading, so a retrieval of hundreds of
    // megabytes is not copied onto the heap; the bytes stay valid while the view lives.
    class View
    {
    public:
        QByteArrayView bytes() const { return m_bytes; }
        // Lets go of the memory holding the bytes before `offset` (whole memory pages
        // only), for a reader that is done with them; they stay readable, from the file.
        void release(qsizetype offset);

    private:
        friend class KeptRetrieval;
        explicit View(const QString &path) : m_file(path) {}
        QFile m_file;
        QByteArrayView m_bytes;
        qsizetype m_released = 0;
    };
    // Raises std::runtime_error naming the file when it cannot be read.
    std::unique_ptr<View> view(const char *fileName) const;
    QString path(const char *fileName) const;

private:
    QString m_folder;
};

} // namespace sw::sync
