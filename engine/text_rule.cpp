/*
 * Copies a text with its NUL into the caller's buffer, or reports the size it needs without
 * touching the buffer.
 */
#include "text_rule.h"

#include "large_buffer.h"

#include <cstring>
#include <limits>

namespace velm {

int32_t PutText(std::optional<std::string_view> t, char* buffer, int32_t capacity) noexcept {
    const std::string_view text = t.value_or(std::string_view{});
    constexpr auto kMax = static_cast<size_t>(std::numeric_limits<int32_t>::max());
    // Returning here keeps n + 1 below from overflowing int32_t.
    if (text.size() >= kMax) return std::numeric_limits<int32_t>::max();
    const auto n = static_cast<int32_t>(text.size());
    if (buffer == nullptr || capacity < n + 1) return n + 1;
    if (text.size() >= kPrefaultMin) PrefaultForWriting(buffer, text.size());
    if (n > 0) std::memcpy(buffer, text.data(), text.size());
    buffer[n] = '\0';
    return n;
}

} // namespace velm
