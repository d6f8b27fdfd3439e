#pragma once

#include "scanning/LibraryScanner.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QHashFunctions>
#include <QString>

#include <vector>

namespace vt {

// The library's known clips, their relative paths in one UTF-8 buffer, with a
// table from path to clip. Built once; never changed afterwards.
class LibraryScanner::KnownClips {
public:
    // What the reconciliation keeps of each known clip: enough to match files by
    // path, size and date. The full row is read only for the clips it writes, and
    // the fingerprints only when some file must be read, so an unchanged rescan of
    // a large library holds little per clip.
    struct Clip {
        QUuid id;
        qsizetype pathOffset = 0; // into KnownClips::paths
        qint32 pathLength = 0;
        AssetAvailability availability = AssetAvailability::online;
        bool pathTaken = false; // another clip holds its path: found only by its content
        bool hasModified = false;
        qint64 fileSize = 0;
        qint64 modified = 0; // milliseconds since 1970, UTC
    };

    std::vector<Clip> clips;
    QByteArray paths;

    /// The library's clips that are not soft-deleted, as an SQL condition on `asset`
    /// with the library's id as its one argument.
    static QString liveClips();
    /// Sizes equal and dates less than one second apart: the file is taken as
    /// unchanged without reading it. A file without a date borrows the clip's.
    static bool looksUnchanged(const Clip& known, const FoundFileList& files, qsizetype file);

    qsizetype size() const { return qsizetype(clips.size()); }
    const Clip& operator[](qsizetype index) const { return clips[size_t(index)]; }
    QByteArrayView path(qsizetype index) const
    {
        const Clip& clip = clips[size_t(index)];
        return QByteArrayView(paths.constData() + clip.pathOffset, clip.pathLength);
    }

    // The path table: open addressing over clip indexes (plus one; 0 is empty),
    // of the clips that hold their paths. When two clips carry the same path,
    // the first one stays.
    void index()
    {
        size_t capacity = 16;
        while (capacity < clips.size() * 2)
            capacity *= 2;
        m_slots.assign(capacity, 0);
        for (qsizetype i = 0; i < size(); ++i) {
            if (clips[size_t(i)].pathTaken)
                continue;
            size_t slot = find(path(i));
            if (m_slots[slot] == 0)
                m_slots[slot] = quint32(i + 1);
        }
    }
    /// Whether files[file] must be read: a file at a known path that looks
    /// unchanged never is; every other file is (for a change in place, a move or a new clip).
    bool needsRead(const FoundFileList& files, qsizetype file) const;
    /// The clip at `relativePath`, or -1.
    qsizetype atPath(QByteArrayView relativePath) const
    {
        const quint32 found = m_slots[find(relativePath)];
        return found == 0 ? -1 : qsizetype(found) - 1;
    }

private:
    size_t find(QByteArrayView relativePath) const
    {
        const size_t mask = m_slots.size() - 1;
        for (size_t slot = qHash(relativePath) & mask;; slot = (slot + 1) & mask) {
            const quint32 taken = m_slots[slot];
            if (taken == 0 || path(qsizetype(taken) - 1) == relativePath)
                return slot;
        }
    }

    std::vector<quint32> m_slots;
};

} // namespace vt
