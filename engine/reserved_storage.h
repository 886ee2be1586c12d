// Growing the parser's long lists without a page fault per 4 KiB of them.
#pragma once

#include "large_buffer.h"

#include <cstddef>
#include <vector>

namespace velm {

// From this many bytes on, the storage a list has reserved is faulted in with one call before
// it is filled: in a fresh mapping, a fault per page costs more than filling the page.
inline constexpr std::size_t kPopulateMin = std::size_t{64} << 10;

// Faults in the storage that list has reserved, when it is that large (advice only: nothing
// changes when the system declines).
template <class T> void PopulateReserved(std::vector<T>& list) noexcept {
    const std::size_t bytes = list.capacity() * sizeof(T);
    if (bytes >= kPopulateMin) PrefaultForWriting(reinterpret_cast<char*>(list.data()), bytes);
}

} // namespace velm
