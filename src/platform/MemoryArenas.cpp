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
#endif
}

} // namespace vt::platform
