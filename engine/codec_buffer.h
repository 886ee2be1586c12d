// Output buffers of the transfer-encoding codecs.
#pragma once

#include <cstddef>
#include <string>

namespace velm {

// From this size on, a codec's output is asked to be backed by huge pages.
inline constexpr std::size_t kHugePageOutputMin = std::size_t{4} << 20;

// A string of `size` zero bytes for a codec to overwrite, in one allocation. Large ones are
// marked for transparent huge pages before they are first touched: a fresh mapping then
// costs a few hundred page faults instead of one per 4 KiB, which is most of the time of an
// encoding of many megabytes. Throws std::bad_alloc.
std::string NewCodecOutput(std::size_t size);

} // namespace velm
