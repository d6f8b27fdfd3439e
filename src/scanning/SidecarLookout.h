#pragma once

#include "scanning/LibraryScanner.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QSet>
#include <QString>

#include <condition_variable>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace vt {

// Looks at the sidecars a scan's walk lists while the walk goes on, on a
// thread of its own: it reads the catalogue's records of the library's
// sidecars, then takes the stamp of each sidecar the walk hands it. A sidecar
// that shows its record's stamp, where the record holds the clip's last work,
// is the catalogue's own file and current: it needs no further look, as long
// as its clip stayed where it was (which the reconciliation tells). So an
// unchanged rescan of a library whose clips all hold work takes about as long
// as one of a library without work: the walk does not wait for the looks.
class LibraryScanner::SidecarLookout {
public:
    // `root`: the library's folder in the file system's bytes, ending in "/".
    SidecarLookout(Core& core, const KnownClips& known, const QUuid& libraryID, QByteArray root);
    // Stops looking (a walk that was cancelled) and waits for the thread.
    ~SidecarLookout();
    SidecarLookout(const SidecarLookout&) = delete;
    SidecarLookout& operator=(const SidecarLookout&) = delete;

    // From the walk: a listing showed the sidecar of the clip at `relativeClipPath`.
    void listed(QByteArrayView relativeClipPath);
    // After the reconciliation: waits for the looks to end and returns what the
    // sidecar pass must look at. `foundUnchanged` tells whether a known clip
    // was found at its own path, looking unchanged. Throws what failed on the thread.
    SidecarsToLookAt finish(const std::function<bool(qsizetype knownClip)>& foundUnchanged);

private:
    // The catalogue's record of one known clip's sidecar, and what the look found.
    struct ClipSidecar {
        SidecarStore::FileStamp recordedStamp;
        bool recorded = false;
        bool recordHoldsLastWork = false; // it carries the clip's time of last work
        bool holdsWork = false;           // the clip has a time of last work
        bool current = false;             // listed, showing the stamp of a record that holds the last work
    };

    void run();
    void readRecords();
    void look(QByteArrayView relativeClipPath);
    void handOver();

    Core& m_core;
    const KnownClips& m_known;
    const QUuid m_libraryID;
    const QByteArray m_root;

    // The thread's until it ends.
    std::vector<ClipSidecar> m_clips; // by known clip
    QSet<QString> m_paths;            // clips whose listed sidecars are not current
    QByteArray m_sidecarPath;
    std::exception_ptr m_failure;

    // The walk's: listed paths not handed over yet, each ending in '\0'.
    QByteArray m_batch;
    int m_batchCount = 0;

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::vector<QByteArray> m_handed; // under m_mutex
    bool m_walkEnded = false;         // under m_mutex
    bool m_stopped = false;           // under m_mutex
    std::thread m_thread;             // last: starts when the rest is ready
};

} // namespace vt
