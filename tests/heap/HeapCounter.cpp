/*
 * Replaces the malloc family with wrappers that call glibc's allocator and keep a running total of
 * the bytes in use and the highest total seen. Allocations pass through counted(), frees through
 * uncount(), and the functions at the end read or reset the two totals. Both totals are shared by
 * all threads and updated atomically. Under AddressSanitizer nothing is wrapped and the totals
 * read 0.
 */
#include "HeapCounter.h"

#include <atomic>
#include <cerrno>
#include <cstddef>

#include <malloc.h>
#include <unistd.h>

#if defined(__SANITIZE_ADDRESS__)

namespace vt::test {
bool heapIsCounted()
{
    return false;
}
std::int64_t heapInUse()
{
    return 0;
}
void resetHeapPeak() {}
std::int64_t heapPeak()
{
    return 0;
}
} // namespace vt::test

#else

// glibc's own allocator, under the names it exports for allocators that wrap it.
extern "C" {
void* __libc_malloc(std::size_t size);
void __libc_free(void* pointer);
void* __libc_calloc(std::size_t count, std::size_t size);
void* __libc_realloc(void* pointer, std::size_t size);
void* __libc_memalign(std::size_t alignment, std::size_t size);
}

namespace {

std::atomic<std::int64_t> g_inUse{0};
std::atomic<std::int64_t> g_peak{0};

// Adds the block's usable size, which may exceed the size asked for. uncount() reads the same
// figure, so a block adds and removes equal amounts.
void* counted(void* pointer)
{
    if (!pointer)
        return pointer;
    const auto size = std::int64_t(malloc_usable_size(pointer));
    const std::int64_t now = g_inUse.fetch_add(size, std::memory_order_relaxed) + size;
    std::int64_t peak = g_peak.load(std::memory_order_relaxed);
    // A failed exchange loads the current peak into `peak`, so the loop ends once this thread's
    // total is stored or another thread has stored one at least as high.
    while (now > peak && !g_peak.compare_exchange_weak(peak, now, std::memory_order_relaxed)) {
    }
    return pointer;
}

void uncount(void* pointer)
{
    if (pointer)
        g_inUse.fetch_sub(std::int64_t(malloc_usable_size(pointer)), std::memory_order_relaxed);
}

bool isPowerOfTwo(std::size_t value)
{
    return value != 0 && (value & (value - 1)) == 0;
}

} // namespace

extern "C" {

void* malloc(std::size_t size) noexcept
{
    return counted(__libc_malloc(size));
}

void free(void* pointer) noexcept
{
    // Must come before the free, as the size cannot be read from a released block.
    uncount(pointer);
    __libc_free(pointer);
}

void* calloc(std::size_t count, std::size_t size) noexcept
{
    return counted(__libc_calloc(count, size));
}

void* realloc(void* pointer, std::size_t size) noexcept
{
    // Read now, because a successful realloc may release the old block.
    const auto before = pointer ? std::int64_t(malloc_usable_size(pointer)) : 0;
    void* moved = __libc_realloc(pointer, size);
    if (!moved && size != 0)
        return moved; // failed: the old block stays
    // With size 0 and a null result the old block counts as gone: its bytes come off and counted()
    // adds nothing for null.
    g_inUse.fetch_sub(before, std::memory_order_relaxed);
    return counted(moved);
}

void* memalign(std::size_t alignment, std::size_t size) noexcept
{
    return counted(__libc_memalign(alignment, size));
}

void* aligned_alloc(std::size_t alignment, std::size_t size) noexcept
{
    return counted(__libc_memalign(alignment, size));
}

int posix_memalign(void** result, std::size_t alignment, std::size_t size) noexcept
{
    // With 8-byte pointers, 16 passes, 24 is no power of two and 4 is too small. Errors are
    // returned and *result stays untouched.
    if (!isPowerOfTwo(alignment) || alignment % sizeof(void*) != 0)
        return EINVAL;
    void* pointer = counted(__libc_memalign(alignment, size));
    if (!pointer)
        return ENOMEM;
    *result = pointer;
    return 0;
}

void* valloc(std::size_t size) noexcept
{
    return counted(__libc_memalign(std::size_t(::sysconf(_SC_PAGESIZE)), size));
}

void* pvalloc(std::size_t size) noexcept
{
    const auto page = std::size_t(::sysconf(_SC_PAGESIZE));
    // Rounds up to whole pages: with 4096-byte pages, 5000 becomes 8192.
    return counted(__libc_memalign(page, (size + page - 1) / page * page));
}

} // extern "C"

namespace vt::test {

bool heapIsCounted()
{
    return true;
}

std::int64_t heapInUse()
{
    return g_inUse.load(std::memory_order_relaxed);
}

void resetHeapPeak()
{
    // Starting from the current total, not from 0, lets the caller subtract that total to get the
    // growth.
    g_peak.store(heapInUse(), std::memory_order_relaxed);
}

std::int64_t heapPeak()
{
    return g_peak.load(std::memory_order_relaxed);
}

} // namespace vt::test

#endif
