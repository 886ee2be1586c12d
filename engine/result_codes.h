// Result codes inside the engine: the failure texts and the LastResult convention.
#pragma once

#include <velm/result.h>

#include <cstdint>
#include <optional>
#include <string_view>

namespace velm {

// The text of a failure code; none for codes outside -1..-23 and -100..-103.
std::optional<std::string_view> ResultText(int32_t code) noexcept;

// 20000 - code, the value a failure has in the public ERRORCODES enumeration.
constexpr int32_t PublicValue(int32_t code) noexcept {
    return 20000 - code;
}

// Records a failure in an object's LastResult and passes the code on; a success (1 or a
// dialog outcome) leaves LastResult alone.
//   Record(message.lastResult, -13) -> -13, lastResult == -13
//   Record(message.lastResult, 1)   -> 1,   lastResult unchanged
constexpr int32_t Record(int32_t& lastResult, int32_t code) noexcept {
    if (code < 0) lastResult = code;
    return code;
}

} // namespace velm
