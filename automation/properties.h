// What the Smtp and Pop3 objects share: their own string properties, the absolute values of
// port and time-out, and the guard that keeps a sink from pulling the client or the message
// away from under a transfer.
#pragma once

#include "frame.h"

#include <velm/com.h>

#include <climits>
#include <optional>
#include <string>

namespace velm::automation {

// A string property the object keeps: read as a new BSTR (absent reads as empty), written
// through ToAnsi (an empty string is stored as absent).
inline HRESULT GetText(const std::optional<std::string>& text, BSTR* out) {
    if (!out) return E_POINTER;
    return ToWide(text ? std::optional<std::string_view>(*text) : std::nullopt, out);
}
inline HRESULT PutText(std::optional<std::string>& text, BSTR value) {
    text.reset();
    return ToAnsi(value, text) ? S_OK : E_OUTOFMEMORY;
}

inline const char* CStr(const std::optional<std::string>& text) {
    return text ? text->c_str() : nullptr;
}

// The stored port: the absolute value, in 32 bits (the lowest value has none: it stays, and
// its low 16 bits, 0, are the port).
inline int32_t AbsolutePort(LONG value) {
    return value == INT32_MIN ? value : value < 0 ? -value : value;
}
// The port as read back: the low 16 bits of the stored value, unsigned.
inline LONG PortAsRead(int32_t stored) {
    return static_cast<LONG>(static_cast<uint32_t>(stored) & 0xFFFFu);
}
// The stored time-out: the absolute value; the lowest value, which has none, becomes the
// longest time-out.
inline int32_t AbsoluteTimeout(LONG value) {
    return value == INT32_MIN ? INT32_MAX : value < 0 ? -value : value;
}

// Marks a transfer under way for as long as it lives (the object's own flag).
class TransferScope {
public:
    explicit TransferScope(bool& flag) : flag_(flag) { flag_ = true; }
    ~TransferScope() { flag_ = false; }
    TransferScope(const TransferScope&) = delete;
    TransferScope& operator=(const TransferScope&) = delete;

private:
    bool& flag_;
};

} // namespace velm::automation
