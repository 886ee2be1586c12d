/*
 * Builds a codec's output by reserving memory, advising the kernel on large blocks, then
 * zero-filling it.
 */
#include "codec_buffer.h"

#include <cstdint>

#include <sys/mman.h>

namespace velm {

std::string NewCodecOutput(std::size_t size) {
    std::string out;
    out.reserve(size);
#if defined(MADV_HUGEPAGE)
    if (size >= kHugePageOutputMin) {
        constexpr std::uintptr_t kHugePage = std::uintptr_t{2} << 20;
        const auto begin = reinterpret_cast<std::uintptr_t>(out.data());
        // Rounded inward to whole 2 MiB pages: 5 MiB starting at address 1 MiB gives the range 2
        // to 6 MiB.
        const std::uintptr_t first = (begin + kHugePage - 1) & ~(kHugePage - 1);
        const std::uintptr_t last = (begin + size) & ~(kHugePage - 1);
        // Advice only: where it is refused, nothing changes but the speed.
        if (last > first) madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
    }
#endif
    out.resize(size);
    return out;
}

} // namespace velm
