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
#endif
}

void releaseFreeMemory()
{
#if defined(__GLIBC__)
    ::malloc_trim(0);
#endif
}

} // namespace vt::platform
