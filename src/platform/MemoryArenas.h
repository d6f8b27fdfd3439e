#pragma once

namespace vt::platform {

/// Caps the C library's allocation arenas for this process. Call first thing in main(),
/// before any thread starts.
///
/// glibc gives a thread that meets a busy arena one of its own, up to eight per core, and
/// an arena keeps the high-water mark of what its threads held: after an ingest, the
/// worker threads' arenas each keep a few megabytes of freed decoder and image memory,
/// which adds up to a quarter of the job's peak. A few shared arenas keep that bounded at
/// no measurable cost in speed. Blocks of a megabyte and more (decoded frames, decoders'
/// per-picture tables) are mapped on their own, so that freeing them gives them back.
void limitMemoryArenas();

/// Gives the free memory of every arena back to the system, before work that needs the
/// memory at once: what other threads freed stays in their arenas, where it counts
/// beside whatever the next piece of work allocates in its own.
void releaseFreeMemory();

} // namespace vt::platform
