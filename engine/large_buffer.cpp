/*
 * Backs large texts and blocks with huge pages, so that filling them takes fewer page faults.
 * Strings keep their normal allocator: ReserveLarge reserves the room and marks the huge pages
 * inside it, and NewLargeString and LargeCopy fill it only afterwards, without moving it.
 * LargeBuffer instead maps its own aligned region at large sizes and unmaps it in its destructor.
 * All madvise results are ignored, so a refusal costs only speed.
 */
#include "large_buffer.h"

#include <sys/mman.h>

#include <cstdint>
#include <new>

namespace velm {

namespace {

constexpr std::size_t kHugePage = std::size_t{2} << 20;

std::size_t RoundUpToHugePage(std::size_t size) noexcept {
    // The mask works because kHugePage is a power of two: 5 MiB becomes 6 MiB. A size too close to
    // the type's maximum wraps to a small value, which the LargeBuffer constructor detects by
    // comparing.
    return (size + kHugePage - 1) & ~(kHugePage - 1);
}

// A mapping of `length` bytes (a multiple of kHugePage) that starts on a huge page, cut out
// of one a huge page longer; null when the system refuses it.
char* MapAlignedToHugePages(std::size_t length) noexcept {
    // The extra huge page guarantees an aligned start inside the area. With begin at 3 MiB and
    // length 4 MiB, the area ends at 9 MiB and aligned is 4 MiB, so 3 to 4 and 8 to 9 MiB are
    // unmapped.
    void* const area = mmap(nullptr, length + kHugePage, PROT_READ | PROT_WRITE,
                            MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (area == MAP_FAILED) return nullptr;
    const auto begin = reinterpret_cast<std::uintptr_t>(area);
    const std::uintptr_t aligned = (begin + kHugePage - 1) & ~(std::uintptr_t{kHugePage} - 1);
    if (aligned > begin) munmap(area, aligned - begin);
    const std::uintptr_t end = begin + length + kHugePage;
    if (end > aligned + length)
        munmap(reinterpret_cast<void*>(aligned + length), end - aligned - length);
    return reinterpret_cast<char*>(aligned);
}

} // namespace

void ReserveLarge(std::string& text, std::size_t size) {
    text.reserve(size);
#if defined(MADV_HUGEPAGE)
    if (size >= kHugePageTextMin) {
        const auto begin = reinterpret_cast<std::uintptr_t>(text.data());
        // Start is rounded up and end down, so the advice never covers neighbouring heap memory.
        const std::uintptr_t first = (begin + kHugePage - 1) & ~(std::uintptr_t{kHugePage} - 1);
        const std::uintptr_t last = (begin + size) & ~(std::uintptr_t{kHugePage} - 1);
        if (last > first) madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
    }
#endif
}

std::string NewLargeString(std::size_t size) {
    std::string out;
    ReserveLarge(out, size);
    out.resize(size);
    return out;
}

std::string LargeCopy(std::string_view bytes) {
    std::string out;
    ReserveLarge(out, bytes.size());
    out.assign(bytes);
    return out;
}

void PrefaultForWriting(char* bytes, std::size_t size) noexcept {
#if defined(MADV_POPULATE_WRITE)
    constexpr std::uintptr_t kPage = 4096;
    const auto begin = reinterpret_cast<std::uintptr_t>(bytes);
    const std::uintptr_t first = (begin + kPage - 1) & ~(kPage - 1);
    const std::uintptr_t last = (begin + size) & ~(kPage - 1);
    if (last > first) madvise(reinterpret_cast<void*>(first), last - first, MADV_POPULATE_WRITE);
#else
    (void)bytes;
    (void)size;
#endif
}

LargeBuffer::LargeBuffer(std::size_t size) : size_(size) {
    if (size < kHugePageTextMin) {
        data_ = new char[size == 0 ? 1 : size];
        return;
    }
    const std::size_t length = RoundUpToHugePage(size);
    if (length < size) throw std::bad_alloc();
    data_ = MapAlignedToHugePages(length);
    if (data_ == nullptr) throw std::bad_alloc();
    // Nonzero makes the destructor call munmap with this rounded length instead of delete[].
    mapped_ = length;
    // Advice only: where it is refused, the pages come one by one on first touch.
#if defined(MADV_HUGEPAGE)
    madvise(data_, length, MADV_HUGEPAGE);
#endif
#if defined(MADV_POPULATE_WRITE)
    madvise(data_, length, MADV_POPULATE_WRITE);
#endif
}

LargeBuffer::~LargeBuffer() {
    if (mapped_ != 0)
        munmap(data_, mapped_);
    else
        delete[] data_;
}

} // namespace velm
