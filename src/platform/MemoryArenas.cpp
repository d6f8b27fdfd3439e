#include "platform/MemoryArenas.h"

#include <QtGlobal>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace vt::platform {

void limitMemoryArenas()
{
#if defined(__GLIBC__)
    // An explicit MALLOC_ARENA_MAX in the environment has already been applied and wins.
    static constexpr int arenas = 4;
    if (qEnvironmentVariableIsEmpty("MALLOC_ARENA_MAX"))
        ::mallopt(M_ARENA_MAX, arenas);
    // Blocks this large (decoded frames of 4K and larger, a decoder's per-picture tables)
    // are mapped on their own and given back whole when freed. Left to itself, glibc raises
    // this threshold to the largest block freed, up to 32 MB, and then serves such blocks
    // from the arenas, each of which keeps the high-water mark of what its threads held.
    static constexpr int mappedBlock = 1 << 20;
    if (qEnvironmentVariableIsEmpty("MALLOC_MMAP_THRESHOLD_"))
        ::mallopt(M_MMAP_THRESHOLD, mappedBlock);
    // A fixed mapping threshold also fixes the trim threshold, at 128 KiB: every block of
    // a few hundred kilobytes freed at the top of an arena would be handed back to the
    // system and faulted in again for the next one (a thread reading file after file).
    // Twice the mapping threshold, as glibc keeps the two when it moves them itself.
    static constexpr int keptAtTop = 2 * mappedBlock;
    if (qEnvironmentVariableIsEmpty("MALLOC_TRIM_THRESHOLD_"))
        ::mallopt(M_TRIM_THRESHOLD, keptAtTop);
#endif
}

void releaseFreeMemory()
{
#if defined(__GLIBC__)
    ::malloc_trim(0);
#endif
}

} // namespace vt::platform
