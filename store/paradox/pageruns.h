#pragma once

// Internal to the pager: where the log holds an image of each page of one file.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <vector>

namespace sw::pdx {

// Runs of consecutive pages whose images lie at a fixed distance from each other in the
// log. Spills and commits write a file's pages in page order, so a large transaction's
// pages collapse into a few runs; only pages scattered over the file (index blocks, a
// field changed in every tenth record) take a run each, and a large transaction can
// scatter hundreds of thousands. So runs are kept in page order in chunks of plain
// arrays, 24 to 48 bytes a run (24 when they come in page order), rather than as nodes
// of a tree (about 96).
class PageRuns
{
public:
    struct Run
    {
        std::uint64_t count = 0;
        std::uint64_t offset = 0;  // of the first page's image
        std::uint64_t stride = 0;  // from one page's image to the next
        std::uint64_t at(std::uint64_t i) const { return offset + i * stride; }
    };

    bool empty() const { return m_chunks.empty(); }

    // The image offset of a page, or 0 when the runs do not cover it.
    std::uint64_t find(std::uint64_t page) const
    {
        const Entry *e = covering(page);
        return e ? e->offset + (page - e->first) * e->stride : 0;
    }

    // The run that covers a page, with the page it starts at.
    bool runAt(std::uint64_t page, std::uint64_t &first, Run &run) const
    {
        const Entry *e = covering(page);
        if (!e)
            return false;
        first = e->first;
        run = {e->count, e->offset, e->stride};
        return true;
    }

    void set(std::uint64_t page, std::uint64_t offset) { setRun(page, {1, offset, 0}); }

    // Covers [first, first + run.count) with the run, replacing what covered those pages.
    void setRun(std::uint64_t first, Run run)
    {
        if (run.count == 0)
            return;
        if (run.count > kMaxCount || (run.count > 1 && run.stride > kMaxStride)) {
            // Kept as pieces that fit an entry (never seen in practice: a run that long
            // or that sparse).
            const std::uint64_t piece = run.stride > kMaxStride ? 1 : kMaxCount;
            for (std::uint64_t i = 0; i < run.count; i += piece)
                setRun(first + i, {std::min(piece, run.count - i), run.at(i), run.stride});
            return;
        }
        cut(first);
        cut(first + run.count);
        Pos at = eraseRange(first, first + run.count);
        if (Entry *p = before(at); p && p->first + p->count == first) {
            // Pages whose images continue the previous run's spacing join it.
            const std::uint64_t stride = p->count == 1 ? run.offset - p->offset : p->stride;
            if (run.offset > p->offset && run.offset == p->offset + p->count * stride
                && (run.count == 1 || run.stride == stride) && stride <= kMaxStride
                && p->count + run.count <= kMaxCount) {
                p->stride = std::uint32_t(stride);
                p->count = std::uint32_t(p->count + run.count);
                return;
            }
        }
        insert(at, {first, run.offset, std::uint32_t(run.count), std::uint32_t(run.count == 1 ? 0 : run.stride)});
    }

    void erase(std::uint64_t page)
    {
        cut(page);
        cut(page + 1);
        eraseRange(page, page + 1);
    }

    // Forgets every page from `first` on.
    void eraseFrom(std::uint64_t first)
    {
        cut(first);
        const Pos at = lowerBound(first);
        if (at.chunk >= m_chunks.size())
            return;
        m_chunks[at.chunk].resize(at.index);
        m_chunks.erase(m_chunks.begin() + std::ptrdiff_t(at.chunk) + (at.index == 0 ? 0 : 1), m_chunks.end());
    }

    void clear() { m_chunks.clear(); }

    // fn(firstPage, run) for every run in page order, from the run holding `from` on.
    template <class Fn>
    void forEachRun(Fn &&fn, std::uint64_t from = 0) const
    {
        if (m_chunks.empty())
            return;
        Pos at = lowerBound(from);
        if (const Entry *p = before(at); p && p->first + p->count > from)
            at = previous(at);
        for (std::size_t c = at.chunk; c < m_chunks.size(); ++c) {
            const std::vector<Entry> &chunk = m_chunks[c];
            for (std::size_t i = c == at.chunk ? at.index : 0; i < chunk.size(); ++i)
                fn(chunk[i].first, Run{chunk[i].count, chunk[i].offset, chunk[i].stride});
        }
    }

private:
    struct Entry
    {
        std::uint64_t first;
        std::uint64_t offset;
        std::uint32_t count;
        std::uint32_t stride;
    };
    // A place in the sequence of entries: index may equal the chunk's size (the end).
    struct Pos
    {
        std::size_t chunk = 0;
        std::size_t index = 0;
    };
    static constexpr std::uint64_t kMaxCount = std::numeric_limits<std::uint32_t>::max();
    static constexpr std::uint64_t kMaxStride = std::numeric_limits<std::uint32_t>::max();
    // Entries a chunk holds before it splits in two.
    static constexpr std::size_t kChunk = 256;

    // The chunk that holds the last entry starting at or before `page` (0 when none does).
    std::size_t chunkFor(std::uint64_t page) const
    {
        auto it = std::upper_bound(m_chunks.begin(), m_chunks.end(), page,
                                   [](std::uint64_t p, const std::vector<Entry> &c) { return p < c.front().first; });
        return it == m_chunks.begin() ? 0 : std::size_t(it - m_chunks.begin()) - 1;
    }

    // The first entry starting at or after `page`.
    Pos lowerBound(std::uint64_t page) const
    {
        if (m_chunks.empty())
            return {};
        const std::size_t c = chunkFor(page);
        const std::vector<Entry> &chunk = m_chunks[c];
        const auto it = std::lower_bound(chunk.begin(), chunk.end(), page,
                                         [](const Entry &e, std::uint64_t p) { return e.first < p; });
        Pos at{c, std::size_t(it - chunk.begin())};
        if (at.index == chunk.size() && c + 1 < m_chunks.size())
            at = {c + 1, 0};
        return at;
    }

    // The entry before a place, or null at the start.
    Entry *before(const Pos &at)
    {
        if (at.index > 0)
            return &m_chunks[at.chunk][at.index - 1];
        return at.chunk > 0 ? &m_chunks[at.chunk - 1].back() : nullptr;
    }
    const Entry *before(const Pos &at) const { return const_cast<PageRuns *>(this)->before(at); }

    Pos previous(const Pos &at) const
    {
        if (at.index > 0)
            return {at.chunk, at.index - 1};
        return {at.chunk - 1, m_chunks[at.chunk - 1].size() - 1};
    }

    const Entry *covering(std::uint64_t page) const
    {
        if (m_chunks.empty())
            return nullptr;
        const std::vector<Entry> &chunk = m_chunks[chunkFor(page)];
        auto it = std::upper_bound(chunk.begin(), chunk.end(), page,
                                   [](std::uint64_t p, const Entry &e) { return p < e.first; });
        if (it == chunk.begin())
            return nullptr;
        --it;
        return page - it->first < it->count ? &*it : nullptr;
    }

    void insert(Pos at, const Entry &e)
    {
        if (m_chunks.empty()) {
            m_chunks.emplace_back().push_back(e);
            return;
        }
        if (at.chunk == m_chunks.size())
            at = {at.chunk - 1, m_chunks.back().size()};
        std::vector<Entry> *chunk = &m_chunks[at.chunk];
        if (chunk->size() == kChunk && at.index == kChunk) {
            // Runs usually come in page order (a scan changing records, a spill): past the
            // end of a full chunk a new one starts, so such chunks stay full instead of
            // half full after a split.
            auto next = m_chunks.emplace(m_chunks.begin() + std::ptrdiff_t(at.chunk) + 1);
            next->reserve(kChunk);
            next->push_back(e);
            return;
        }
        if (chunk->size() == kChunk) {
            // Split before it would grow past its size, so no chunk holds spare room
            // for more than kChunk entries.
            std::vector<Entry> tail(chunk->begin() + kChunk / 2, chunk->end());
            chunk->resize(kChunk / 2);
            m_chunks.insert(m_chunks.begin() + std::ptrdiff_t(at.chunk) + 1, std::move(tail));
            chunk = &m_chunks[at.chunk];
            if (at.index > kChunk / 2) {
                ++at.chunk;
                at.index -= kChunk / 2;
                chunk = &m_chunks[at.chunk];
            }
        }
        chunk->insert(chunk->begin() + std::ptrdiff_t(at.index), e);
    }

    // Removes the entries starting in [first, end) (whole ones: the caller cut there)
    // and returns where an entry starting at `first` goes.
    Pos eraseRange(std::uint64_t first, std::uint64_t end)
    {
        Pos at = lowerBound(first);
        while (at.chunk < m_chunks.size()) {
            std::vector<Entry> &chunk = m_chunks[at.chunk];
            const auto from = chunk.begin() + std::ptrdiff_t(at.index);
            const auto to = std::find_if(from, chunk.end(), [&](const Entry &e) { return e.first >= end; });
            const bool wholeRest = to == chunk.end();
            chunk.erase(from, to);
            if (!wholeRest)
                break;
            // The range may go on in the next chunk.
            if (chunk.empty())
                m_chunks.erase(m_chunks.begin() + std::ptrdiff_t(at.chunk));
            else
                ++at.chunk;
            at.index = 0;
            if (at.chunk >= m_chunks.size() || m_chunks[at.chunk].front().first >= end)
                break;
        }
        return lowerBound(first);
    }

    // Splits the run that covers `page` so that a run starts there.
    void cut(std::uint64_t page)
    {
        if (m_chunks.empty())
            return;
        const std::size_t c = chunkFor(page);
        std::vector<Entry> &chunk = m_chunks[c];
        auto it = std::upper_bound(chunk.begin(), chunk.end(), page,
                                   [](std::uint64_t p, const Entry &e) { return p < e.first; });
        if (it == chunk.begin())
            return;
        --it;
        const std::uint64_t into = page - it->first;
        if (into == 0 || into >= it->count)
            return;
        const Entry tail{page, it->offset + into * it->stride, std::uint32_t(it->count - into), it->stride};
        it->count = std::uint32_t(into);
        insert({c, std::size_t(it - chunk.begin()) + 1}, tail);
    }

    std::vector<std::vector<Entry>> m_chunks;
};

}  // namespace sw::pdx
