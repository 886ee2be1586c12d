// Memory for large texts and lists: codec outputs, message files, replies, parsed parts.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace velm {

// From this size on, a large text is asked to be backed by transparent huge pages: a fresh
// mapping then costs a few page faults instead of one per 4 KiB, and copying into it (a read
// from a file, a codec's output) runs several times faster than into 4 KiB pages.
inline constexpr std::size_t kHugePageTextMin = std::size_t{4} << 20;

// Makes room for size bytes in text. From kHugePageTextMin on, the whole huge pages of the
// room are marked for transparent huge pages before they are first touched. Advice only: where
// it is refused, nothing changes but the speed. Throws std::bad_alloc.
void ReserveLarge(std::string& text, std::size_t size);

// A string of `size` zero bytes for a codec to overwrite, in room made by ReserveLarge.
// Throws std::bad_alloc.
std::string NewLargeString(std::size_t size);

// A copy of bytes in room made by ReserveLarge. Throws std::bad_alloc.
std::string LargeCopy(std::string_view bytes);

// From this size on, a caller's buffer is faulted in before a text is copied into it.
inline constexpr std::size_t kPrefaultMin = std::size_t{1} << 20;

// Asks the system to fault in the whole pages of [bytes, bytes + size) for writing, in one
// call, before they are written: a fresh buffer of many megabytes otherwise takes one page
// fault per 4 KiB, which costs more than the copy itself. Contents are not changed; advice
// only, ignored where the system refuses it.
void PrefaultForWriting(char* bytes, std::size_t size) noexcept;

// From this many bytes on, the storage a list has reserved is faulted in before it is filled.
inline constexpr std::size_t kPopulateMin = std::size_t{64} << 10;

// Faults in the storage that list has reserved, when it is that large (PrefaultForWriting).
template <class T> void PopulateReserved(std::vector<T>& list) noexcept {
    const std::size_t bytes = list.capacity() * sizeof(T);
    if (bytes >= kPopulateMin) PrefaultForWriting(reinterpret_cast<char*>(list.data()), bytes);
}

// A fixed block of `size` writable bytes, not initialised. From kHugePageTextMin on it is a
// mapping of its own, aligned to and made of whole huge pages and filled in at once where the
// system offers them; smaller ones come from the heap. Throws std::bad_alloc.
//   auto buffer = std::make_shared<LargeBuffer>(file_size);
//   read(fd, buffer->data(), buffer->size());
class LargeBuffer {
public:
    explicit LargeBuffer(std::size_t size);
    LargeBuffer(const LargeBuffer&) = delete;
    LargeBuffer& operator=(const LargeBuffer&) = delete;
    ~LargeBuffer();

    char* data() noexcept { return data_; }
    const char* data() const noexcept { return data_; }
    std::size_t size() const noexcept { return size_; }

private:
    char* data_ = nullptr;
    std::size_t size_ = 0;
    std::size_t mapped_ = 0; // bytes mapped, 0 when the block is on the heap
};

} // namespace velm
