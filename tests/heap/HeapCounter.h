// The heap in use and its peak, counted by an allocator that stands in for malloc in the one
// executable that links HeapCounter.cpp. Not counted under AddressSanitizer, whose own
// allocator takes malloc's place there.
#pragma once

#include <cstdint>
#include <utility>

namespace vt::test {

/// Whether this executable counts its heap.
bool heapIsCounted();
/// Bytes of heap in use now (0 when not counted).
std::int64_t heapInUse();
/// Starts a new peak at the bytes in use now.
void resetHeapPeak();
/// The most bytes in use since resetHeapPeak() (0 when not counted).
std::int64_t heapPeak();

/// How far the heap grew at most while `work` ran, beyond what was in use when it began;
/// -1 when the heap is not counted.
template <typename Work>
std::int64_t peakHeapGrowth(Work&& work)
{
    const std::int64_t before = heapInUse();
    resetHeapPeak();
    std::forward<Work>(work)();
    return heapIsCounted() ? heapPeak() - before : -1;
}

} // namespace vt::test
