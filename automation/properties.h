// What the Smtp and Pop3 objects share: their own string properties, the absolute values of
// port and time-out, and the guard that keeps a sink from pulling the client or the message
// away from under a transfer.
#pragma once

#include "frame.h"
#include "secret.h"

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

// Reads a value property: E_POINTER for no place to put it.
template <class Out, class Value> HRESULT GetValue(Out* out, Value value) {
    if (!out) return E_POINTER;
    *out = static_cast<Out>(value);
    return S_OK;
}

// The password: kept as a Secret, so that the old text is wiped when it is replaced.
inline HRESULT PutSecret(Secret& secret, BSTR value) {
    std::optional<std::string> text;
    const bool converted = ToAnsi(value, text);
    secret.Replace(text);
    return converted ? S_OK : E_OUTOFMEMORY;
}

} // namespace velm::automation

// The server settings both clients have, defined once for Class: ServerAddress, UserName,
// Password, ServerPort, Timeout and EnableMethodErrors, over members of the same names.
#define VELM_SERVER_PROPERTIES(Class)                                                              \
    HRESULT Class::get_ServerAddress(BSTR* out) {                                                  \
        VELM_CHECK_THREAD();                                                                       \
        return GetText(serverAddress_, out);                                                       \
    }                                                                                              \
    HRESULT Class::put_ServerAddress(BSTR newVal) {                                                \
        VELM_CHECK_THREAD();                                                                       \
        return PutText(serverAddress_, newVal);                                                    \
    }                                                                                              \
    HRESULT Class::get_UserName(BSTR* out) {                                                       \
        VELM_CHECK_THREAD();                                                                       \
        return GetText(userName_, out);                                                            \
    }                                                                                              \
    HRESULT Class::put_UserName(BSTR newVal) {                                                     \
        VELM_CHECK_THREAD();                                                                       \
        return PutText(userName_, newVal);                                                         \
    }                                                                                              \
    HRESULT Class::get_Password(BSTR* out) {                                                       \
        VELM_CHECK_THREAD();                                                                       \
        return GetText(password_.Get(), out);                                                      \
    }                                                                                              \
    HRESULT Class::put_Password(BSTR newVal) {                                                     \
        VELM_CHECK_THREAD();                                                                       \
        return PutSecret(password_, newVal);                                                       \
    }                                                                                              \
    HRESULT Class::get_ServerPort(LONG* out) {                                                     \
        VELM_CHECK_THREAD();                                                                       \
        return GetValue(out, PortAsRead(serverPort_));                                             \
    }                                                                                              \
    HRESULT Class::put_ServerPort(LONG newVal) {                                                   \
        VELM_CHECK_THREAD();                                                                       \
        serverPort_ = AbsolutePort(newVal);                                                        \
        return S_OK;                                                                               \
    }                                                                                              \
    HRESULT Class::get_Timeout(LONG* out) {                                                        \
        VELM_CHECK_THREAD();                                                                       \
        return GetValue(out, timeout_);                                                            \
    }                                                                                              \
    HRESULT Class::put_Timeout(LONG newVal) {                                                      \
        VELM_CHECK_THREAD();                                                                       \
        timeout_ = AbsoluteTimeout(newVal);                                                        \
        return S_OK;                                                                               \
    }                                                                                              \
    HRESULT Class::get_EnableMethodErrors(VARIANT_BOOL* out) {                                     \
        VELM_CHECK_THREAD();                                                                       \
        return GetValue(out, FlagAsBool(enableMethodErrors_));                                     \
    }                                                                                              \
    HRESULT Class::put_EnableMethodErrors(VARIANT_BOOL newVal) {                                   \
        VELM_CHECK_THREAD();                                                                       \
        enableMethodErrors_ = BoolAsFlag(newVal);                                                  \
        return S_OK;                                                                               \
    }
