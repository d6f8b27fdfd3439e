#pragma once

namespace vt::db {

/// The name of a VFS over the system's default that hands a transaction's
/// write-ahead-log frames to the file system in large writes instead of two
/// system calls a frame. Registered by the first call; thread-safe.
///
/// SQLite writes each log frame as its 24-byte header and then its page. A frame
/// whose header shows it is not the commit frame is held in a buffer of the log's
/// file handle; the commit frame's page writes the held frames with it, in one
/// call, and its result is the commit's: a write that fails fails the commit, as
/// it would have without the buffer. Every other use of the log's handle (a read,
/// a sync, a truncation, a write elsewhere, closing) writes the held frames out
/// first. Nothing another connection can read is ever held: readers only read
/// frames of committed transactions.
const char* walFrameBufferVfs();

} // namespace vt::db
