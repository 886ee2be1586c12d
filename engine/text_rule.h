// The one rule by which every query hands out text through a caller's buffer.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace velm {

// Writes text t (or none) into buffer of the given capacity and returns the value the caller
// is told:
//   t of length n, buffer with capacity >= n + 1  ->  t and its NUL written, returns n
//   t of length n, no buffer or smaller capacity  ->  nothing written, returns n + 1
//   no t, buffer with capacity >= 1               ->  empty text written, returns 0
//   no t, no buffer or capacity < 1               ->  nothing written, returns 1
// A text too long for a 32-bit size is treated as one that does not fit.
int32_t PutText(std::optional<std::string_view> t, char* buffer, int32_t capacity) noexcept;

// The in/out form used by engine functions: *size is the capacity on entry and receives
// PutText's result. size must not be null (callers check it first and return -14).
inline void ReturnText(std::optional<std::string_view> t, char* buffer, int32_t* size) noexcept {
    *size = PutText(t, buffer, *size);
}

} // namespace velm
