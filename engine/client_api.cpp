/*
 * Exported functions that configure and query a client of either protocol. Each one first has
 * ClientAs turn the handle into a NetConnection and returns EML_ERROR_INVALID_HANDLE when that
 * yields null; argument checks come after this. Apart from EmlClientGetSystemError, they refuse a
 * busy client, so a call from its progress callback cannot alter settings in mid-operation. Work
 * that may throw runs inside RunClient or Guarded, which turn exceptions into result codes at the
 * C boundary.
 */
#include "client_api.h"
#include "text_rule.h"

#include <algorithm>
#include <cstring>

namespace {

// Null becomes no value, while "" becomes a present, empty string. The text is copied, so the
// caller may free its own afterwards.
std::optional<std::string> OptionalText(const char* text) {
    return text ? std::optional<std::string>(text) : std::nullopt;
}

} // namespace

VELM_API int32_t EmlClientSetTimeout(EmlClient* client, int32_t seconds) {
    auto* connection = velm::ClientAs<velm::NetConnection>(client);
    if (connection == nullptr) return EML_ERROR_INVALID_HANDLE;
    if (connection->Busy()) return EML_ERROR_FAILED; // from the client's own progress callback
    connection->SetTimeout(seconds);
    return EML_SUCCESS;
}

VELM_API int32_t EmlClientSetInterruptCheck(EmlClient* client, EmlInterruptCheckFn check,
                                            void* context) {
    auto* connection = velm::ClientAs<velm::NetConnection>(client);
    if (connection == nullptr) return EML_ERROR_INVALID_HANDLE;
    if (connection->Busy()) return EML_ERROR_FAILED; // from the client's own progress callback
    connection->SetInterruptCheck(check, context);
    return EML_SUCCESS;
}

VELM_API int32_t EmlClientSetSecurity(EmlClient* client, int32_t mode) {
    auto* connection = velm::ClientAs<velm::NetConnection>(client);
    if (connection == nullptr) return EML_ERROR_INVALID_HANDLE;
    if (connection->Busy()) return EML_ERROR_FAILED;
    // Checked before the cast, so no number outside this range reaches SetSecurity.
    if (mode < SECURITY_NONE || mode > SECURITY_TLS) return EML_ERROR_INVALID_PARAMETER;
    connection->SetSecurity(static_cast<velm::Security>(mode));
    return EML_SUCCESS;
}

VELM_API int32_t EmlClientSetCaFile(EmlClient* client, const char* file) {
    auto* connection = velm::ClientAs<velm::NetConnection>(client);
    if (connection == nullptr) return EML_ERROR_INVALID_HANDLE;
    if (connection->Busy()) return EML_ERROR_FAILED;
    // Copying the path may throw std::bad_alloc, hence RunClient and not a plain assignment as in
    // EmlClientSetInsecureSkipVerify.
    return velm::RunClient(*connection, [&] {
        connection->Tls().caFile = OptionalText(file);
        return int32_t{EML_SUCCESS};
    });
}

VELM_API int32_t EmlClientSetCaFolder(EmlClient* client, const char* folder) {
    auto* connection = velm::ClientAs<velm::NetConnection>(client);
    if (connection == nullptr) return EML_ERROR_INVALID_HANDLE;
    if (connection->Busy()) return EML_ERROR_FAILED;
    return velm::RunClient(*connection, [&] {
        connection->Tls().caFolder = OptionalText(folder);
        return int32_t{EML_SUCCESS};
    });
}

VELM_API int32_t EmlClientSetInsecureSkipVerify(EmlClient* client, int32_t insecure) {
    auto* connection = velm::ClientAs<velm::NetConnection>(client);
    if (connection == nullptr) return EML_ERROR_INVALID_HANDLE;
    if (connection->Busy()) return EML_ERROR_FAILED;
    connection->Tls().insecureSkipVerify = insecure != 0;
    return EML_SUCCESS;
}

VELM_API int32_t EmlClientIsEncrypted(EmlClient* client, int32_t* encrypted) {
    auto* connection = velm::ClientAs<velm::NetConnection>(client);
    if (connection == nullptr) return EML_ERROR_INVALID_HANDLE;
    if (connection->Busy()) return EML_ERROR_FAILED;
    if (encrypted == nullptr) return EML_ERROR_INVALID_PARAMETER;
    *encrypted = connection->IsEncrypted() ? 1 : 0;
    return EML_SUCCESS;
}

// Call with a null buffer to learn the size, then again with the buffer. For "timeout", the first
// call sets *count to 8, terminator included; a buffer of 4 then receives "tim" and *count becomes
// 3, terminator excluded. *count must be positive on entry even for the size query.
VELM_API int32_t EmlClientGetFailureReason(EmlClient* client, char* buffer, int32_t* count) {
    auto* connection = velm::ClientAs<velm::NetConnection>(client);
    if (connection == nullptr) return EML_ERROR_INVALID_HANDLE;
    if (connection->Busy()) return EML_ERROR_FAILED;
    if (count == nullptr || *count <= 0) return EML_ERROR_INVALID_PARAMETER;
    const std::string& reason = connection->FailureReason();
    if (buffer == nullptr) {
        *count = static_cast<int32_t>(std::min<std::size_t>(reason.size(), INT32_MAX - 1)) + 1;
        return EML_SUCCESS;
    }
    // One byte is held back for the terminator; longer text is cut and still reported as success.
    const std::size_t copied = std::min<std::size_t>(reason.size(), *count - 1);
    std::memcpy(buffer, reason.data(), copied);
    buffer[copied] = '\0';
    *count = static_cast<int32_t>(copied);
    return EML_SUCCESS;
}

VELM_API int32_t EmlClientDisconnect(EmlClient* client) {
    auto* connection = velm::ClientAs<velm::NetConnection>(client);
    if (connection == nullptr) return EML_ERROR_INVALID_HANDLE;
    // RunClient makes the busy check itself, with the same result code, and returns what Quit
    // returns.
    return velm::RunClient(*connection, [&] { return connection->Quit(); });
}

VELM_API int32_t EmlClientGetSystemError(EmlClient* client, char* buffer, int32_t* size) {
    auto* connection = velm::ClientAs<velm::NetConnection>(client);
    if (connection == nullptr) return EML_ERROR_INVALID_HANDLE;
    if (size == nullptr) return EML_ERROR_INVALID_PARAMETER;
    // Guarded, unlike RunClient, neither checks nor sets the busy state and is not given the
    // client's LastError slot.
    return velm::Guarded([&] {
        velm::ReturnText(connection->SystemError(), buffer, size);
        return int32_t{EML_SUCCESS};
    });
}
