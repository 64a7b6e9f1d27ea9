/*
 * Advises transparent huge pages for the 2 MiB-aligned part of a buffer.
 */
#include "core/LargePages.h"

#include <cstdint>

#include <sys/mman.h>

void PreferLargePages(void* data, size_t size)
{
    constexpr uintptr_t kLarge = uintptr_t(2) << 20;
    const uintptr_t begin = (reinterpret_cast<uintptr_t>(data) + kLarge - 1) & ~(kLarge - 1);
    const uintptr_t end = (reinterpret_cast<uintptr_t>(data) + size) & ~(kLarge - 1);
    // A buffer that holds no whole aligned 2 MiB block gets no advice.
    if (end > begin)
        madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
}
