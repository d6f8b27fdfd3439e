#include "platform/db/WalFrameBuffer.h"

#include <sqlite3.h>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <new>
#include <vector>

namespace vt::db {

namespace {

constexpr int kFrameHeaderSize = 24;
// Held frames are written once this many bytes wait: a large transaction (or a
// spill of the page cache) does not hold its whole log in memory.
constexpr size_t kMostHeld = 256 * 1024;
// The most one write hands to the base VFS: the Unix one writes less than
// 128 KiB a call, and reports a longer write as a full disk.
constexpr size_t kLongestWrite = 64 * 1024;

sqlite3_vfs* g_base = nullptr;
sqlite3_vfs g_vfs;

// A write-ahead log's handle: ours first, the base VFS's handle after it.
struct LogFile {
    sqlite3_file base;       // our methods
    std::vector<char>* held; // frames not yet written, from `heldOffset` on
    sqlite3_int64 heldOffset;
    bool commitHeaderHeld; // the last thing held is the header of a commit frame
    bool frameHeaderLast;  // the last thing held is a frame header (its page comes next)

    sqlite3_file* real() { return reinterpret_cast<sqlite3_file*>(this + 1); }
    sqlite3_int64 heldEnd() const { return heldOffset + sqlite3_int64(held->size()); }
};

LogFile* logOf(sqlite3_file* file)
{
    return reinterpret_cast<LogFile*>(file);
}

// Writes the held frames; they stay held when the write fails.
int writeHeld(LogFile* log)
{
    size_t written = 0;
    while (written < log->held->size()) {
        const size_t length = std::min(kLongestWrite, log->held->size() - written);
        const int result = log->real()->pMethods->xWrite(log->real(), log->held->data() + written, int(length),
                                                         log->heldOffset + sqlite3_int64(written));
        if (result != SQLITE_OK) {
            // What was written stays held too: it is written again next time.
            return result;
        }
        written += length;
    }
    log->held->clear();
    log->commitHeaderHeld = false;
    log->frameHeaderLast = false;
    return SQLITE_OK;
}

// Adds bytes to the held ones; false when there is no memory for them.
bool hold(LogFile* log, const void* data, int amount)
{
    const auto* bytes = static_cast<const char*>(data);
    try {
        log->held->insert(log->held->end(), bytes, bytes + amount);
        return true;
    } catch (const std::bad_alloc&) {
        return false;
    }
}

// For commit frames, the size of the database after the commit; zero for all others.
bool isCommitHeader(const void* data)
{
    const auto* bytes = static_cast<const unsigned char*>(data);
    return (bytes[4] | bytes[5] | bytes[6] | bytes[7]) != 0;
}

int logWrite(sqlite3_file* file, const void* data, int amount, sqlite3_int64 offset)
{
    LogFile* log = logOf(file);
    const bool follows = log->held->empty() || offset == log->heldEnd();
    if (follows && amount == kFrameHeaderSize && !log->frameHeaderLast) {
        if (log->held->empty())
            log->heldOffset = offset;
        if (!hold(log, data, amount))
            return SQLITE_NOMEM;
        log->commitHeaderHeld = isCommitHeader(data);
        log->frameHeaderLast = true;
        return SQLITE_OK;
    }
    if (follows && log->frameHeaderLast && amount > kFrameHeaderSize) {
        // The page of the frame whose header is held.
        if (!hold(log, data, amount)) {
            // The frame counts as not written, its header neither.
            log->held->resize(log->held->size() - kFrameHeaderSize);
            log->frameHeaderLast = false;
            log->commitHeaderHeld = false;
            return SQLITE_NOMEM;
        }
        log->frameHeaderLast = false;
        if (log->commitHeaderHeld || log->held->size() >= kMostHeld) {
            const int result = writeHeld(log);
            if (result != SQLITE_OK) {
                // The frame counts as not written: it leaves the buffer, so that
                // SQLite's retry (or rollback) finds it as before the frame.
                log->held->resize(log->held->size() - size_t(amount) - kFrameHeaderSize);
                log->commitHeaderHeld = false;
            }
            return result;
        }
        return SQLITE_OK;
    }
    if (const int result = writeHeld(log); result != SQLITE_OK)
        return result;
    return log->real()->pMethods->xWrite(log->real(), data, amount, offset);
}

int logClose(sqlite3_file* file)
{
    LogFile* log = logOf(file);
    const int written = writeHeld(log);
    const int closed = log->real()->pMethods->xClose(log->real());
    delete log->held;
    log->held = nullptr;
    return written != SQLITE_OK ? written : closed;
}

// The base handle's method, after the held frames are written (or, with
// `flushFirst` false, at once: it neither reads nor writes the log).
template <auto method, bool flushFirst, typename... Arguments>
int passOn(sqlite3_file* file, Arguments... arguments)
{
    LogFile* log = logOf(file);
    if (flushFirst) {
        if (const int result = writeHeld(log); result != SQLITE_OK)
            return result;
    }
    return (log->real()->pMethods->*method)(log->real(), arguments...);
}

// Version 1: a log is never memory-mapped and has no shared memory of its own.
const sqlite3_io_methods g_logMethods = {
    1,
    logClose,
    passOn<&sqlite3_io_methods::xRead, true, void*, int, sqlite3_int64>,
    logWrite,
    passOn<&sqlite3_io_methods::xTruncate, true, sqlite3_int64>,
    passOn<&sqlite3_io_methods::xSync, true, int>,
    passOn<&sqlite3_io_methods::xFileSize, true, sqlite3_int64*>,
    passOn<&sqlite3_io_methods::xLock, true, int>,
    passOn<&sqlite3_io_methods::xUnlock, true, int>,
    passOn<&sqlite3_io_methods::xCheckReservedLock, false, int*>,
    passOn<&sqlite3_io_methods::xFileControl, true, int, void*>,
    passOn<&sqlite3_io_methods::xSectorSize, false>,
    passOn<&sqlite3_io_methods::xDeviceCharacteristics, false>,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
};

int vfsOpen(sqlite3_vfs*, sqlite3_filename name, sqlite3_file* file, int flags, int* outFlags)
{
    if (!(flags & SQLITE_OPEN_WAL))
        return g_base->xOpen(g_base, name, file, flags, outFlags); // the base's handle, as it is
    LogFile* log = logOf(file);
    log->base.pMethods = nullptr;
    const int result = g_base->xOpen(g_base, name, log->real(), flags, outFlags);
    if (result != SQLITE_OK || log->real()->pMethods == nullptr)
        return result;
    log->held = new (std::nothrow) std::vector<char>();
    if (!log->held) {
        log->real()->pMethods->xClose(log->real());
        return SQLITE_NOMEM;
    }
    log->heldOffset = 0;
    log->commitHeaderHeld = false;
    log->frameHeaderLast = false;
    log->base.pMethods = &g_logMethods;
    return SQLITE_OK;
}

// The rest is the base VFS's.
int vfsRemove(sqlite3_vfs*, const char* name, int syncDirectory)
{
    return g_base->xDelete(g_base, name, syncDirectory);
}
int vfsAccess(sqlite3_vfs*, const char* name, int flags, int* result)
{
    return g_base->xAccess(g_base, name, flags, result);
}
int vfsFullPathname(sqlite3_vfs*, const char* name, int size, char* out)
{
    return g_base->xFullPathname(g_base, name, size, out);
}
void* vfsDlOpen(sqlite3_vfs*, const char* name)
{
    return g_base->xDlOpen(g_base, name);
}
void vfsDlError(sqlite3_vfs*, int size, char* message)
{
    g_base->xDlError(g_base, size, message);
}
void (*vfsDlSym(sqlite3_vfs*, void* library, const char* symbol))(void)
{
    return g_base->xDlSym(g_base, library, symbol);
}
void vfsDlClose(sqlite3_vfs*, void* library)
{
    g_base->xDlClose(g_base, library);
}
int vfsRandomness(sqlite3_vfs*, int size, char* out)
{
    return g_base->xRandomness(g_base, size, out);
}
int vfsSleep(sqlite3_vfs*, int microseconds)
{
    return g_base->xSleep(g_base, microseconds);
}
int vfsCurrentTime(sqlite3_vfs*, double* now)
{
    return g_base->xCurrentTime(g_base, now);
}
int vfsGetLastError(sqlite3_vfs*, int size, char* out)
{
    return g_base->xGetLastError ? g_base->xGetLastError(g_base, size, out) : 0;
}
int vfsCurrentTimeInt64(sqlite3_vfs*, sqlite3_int64* now)
{
    return g_base->xCurrentTimeInt64(g_base, now);
}

} // namespace

const char* walFrameBufferVfs()
{
    static constexpr char name[] = "vt-wal-frame-buffer";
    static std::once_flag registered;
    std::call_once(registered, [] {
        g_base = sqlite3_vfs_find(nullptr);
        std::memset(&g_vfs, 0, sizeof g_vfs);
        g_vfs.iVersion = 2;
        g_vfs.szOsFile = int(sizeof(LogFile)) + g_base->szOsFile;
        g_vfs.mxPathname = g_base->mxPathname;
        g_vfs.zName = name;
        g_vfs.xOpen = vfsOpen;
        g_vfs.xDelete = vfsRemove;
        g_vfs.xAccess = vfsAccess;
        g_vfs.xFullPathname = vfsFullPathname;
        g_vfs.xDlOpen = vfsDlOpen;
        g_vfs.xDlError = vfsDlError;
        g_vfs.xDlSym = vfsDlSym;
        g_vfs.xDlClose = vfsDlClose;
        g_vfs.xRandomness = vfsRandomness;
        g_vfs.xSleep = vfsSleep;
        g_vfs.xCurrentTime = vfsCurrentTime;
        g_vfs.xGetLastError = vfsGetLastError;
        g_vfs.xCurrentTimeInt64 = vfsCurrentTimeInt64;
        sqlite3_vfs_register(&g_vfs, 0);
    });
    return name;
}

} // namespace vt::db
