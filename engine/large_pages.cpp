#include "engine/large_pages.h"

#include <cstdint>

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace kelto::largepages {

void prefer(void* data, std::size_t size) {
#if defined(MADV_HUGEPAGE)
    // Only the whole large pages inside the block: advice is per page.
    constexpr std::uintptr_t kLarge = std::uintptr_t(2) << 20;
    const auto begin = reinterpret_cast<std::uintptr_t>(data);
    const std::uintptr_t from = (begin + kLarge - 1) & ~(kLarge - 1);
    const std::uintptr_t to = (begin + size) & ~(kLarge - 1);
    // Only advice: where it is refused the block works as it is.
    if (to > from) (void)madvise(static_cast<char*>(data) + (from - begin), to - from, MADV_HUGEPAGE);
#else
    (void)data;
    (void)size;
#endif
}

}  // namespace kelto::largepages
