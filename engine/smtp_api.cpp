/*
 * Exposes SmtpClient to C callers as flat functions on an opaque handle. Apart from creation and
 * destruction, each function first resolves the handle with ClientAs and returns
 * EML_ERROR_INVALID_HANDLE when that gives null. Work on the connection then goes as a lambda to
 * RunClient, while the authentication method and the last reply are accessed directly.
 */
#include "client_api.h"
#include "composed_message.h"
#include "handle.h"
#include "host_name.h"
#include "smtp_client.h"

#include <velm/smtp.h>

#include <algorithm>
#include <cstring>

using velm::SmtpClient;

VELM_API int32_t EmlSmtpCreate(EmlClient** client, const char* server, int32_t port) {
    return velm::CreateClient<SmtpClient>(client, server, port);
}

VELM_API int32_t EmlSmtpDestroy(EmlClient** client) {
    return velm::DestroyClient<SmtpClient>(client);
}

VELM_API int32_t EmlSmtpConnect(EmlClient* client) {
    auto* smtp = velm::ClientAs<SmtpClient>(client);
    if (smtp == nullptr) return EML_ERROR_INVALID_HANDLE;
    return velm::RunClient(*smtp, [&] {
        const int32_t r = smtp->Connect();
        // The greeting is sent only after a successful connect; otherwise the connect error is
        // returned and Hello is not tried.
        return r == EML_SUCCESS ? smtp->Hello() : r;
    });
}

VELM_API int32_t EmlSmtpSetHelloDomain(EmlClient* client, const char* domain) {
    auto* smtp = velm::ClientAs<SmtpClient>(client);
    if (smtp == nullptr) return EML_ERROR_INVALID_HANDLE;
    return velm::RunClient(*smtp, [&] {
        // A null domain is accepted and passes nullopt on. A rejected one returns before the
        // setter, so the earlier setting stays. Both returns spell out int32_t because a lambda's
        // return statements must deduce one type.
        if (domain != nullptr && !velm::IsHelloDomain(domain))
            return int32_t{EML_ERROR_INVALID_PARAMETER};
        smtp->SetHelloDomain(domain ? std::optional<std::string_view>(domain) : std::nullopt);
        return int32_t{EML_SUCCESS};
    });
}

VELM_API int32_t EmlSmtpSetCredentials(EmlClient* client, const char* userName,
                                       const char* password) {
    auto* smtp = velm::ClientAs<SmtpClient>(client);
    if (smtp == nullptr) return EML_ERROR_INVALID_HANDLE;
    return velm::RunClient(*smtp, [&] {
        // Null and "" differ here: null becomes nullopt, "" an empty value. Both credentials are
        // set on each call, so one cannot be changed alone.
        smtp->SetUserName(userName ? std::optional<std::string_view>(userName) : std::nullopt);
        smtp->SetPassword(password ? std::optional<std::string_view>(password) : std::nullopt);
        return int32_t{EML_SUCCESS};
    });
}

VELM_API int32_t EmlSmtpSetAuthMethod(EmlClient* client, int32_t method) {
    auto* smtp = velm::ClientAs<SmtpClient>(client);
    if (smtp == nullptr) return EML_ERROR_INVALID_HANDLE;
    // The range test guards the cast below and relies on the public constants having the same
    // values as velm::AuthMethod.
    if (method < AUTH_DEFAULT || method > AUTH_PLAIN) return EML_ERROR_INVALID_PARAMETER;
    smtp->SetAuthMethod(static_cast<velm::AuthMethod>(method));
    return EML_SUCCESS;
}

VELM_API int32_t EmlSmtpLogin(EmlClient* client) {
    auto* smtp = velm::ClientAs<SmtpClient>(client);
    if (smtp == nullptr) return EML_ERROR_INVALID_HANDLE;
    return velm::RunClient(*smtp, [&] { return smtp->Authenticate(); });
}

VELM_API int32_t EmlSmtpSendCommand(EmlClient* client, const char* command) {
    auto* smtp = velm::ClientAs<SmtpClient>(client);
    if (smtp == nullptr) return EML_ERROR_INVALID_HANDLE;
    if (command == nullptr) return EML_ERROR_INVALID_PARAMETER;
    return velm::RunClient(*smtp, [&] { return smtp->SendCommand(command); });
}

// Not the usual text rule: a reply too long for the buffer is cut to fit, as the caller asked
// for at most *count - 1 characters.
VELM_API int32_t EmlSmtpGetLastResponse(EmlClient* client, char* buffer, int32_t* count) {
    auto* smtp = velm::ClientAs<SmtpClient>(client);
    if (smtp == nullptr) return EML_ERROR_INVALID_HANDLE;
    // On entry *count is the buffer's size with its terminator, and must be positive even when a
    // null buffer only asks for the size needed.
    if (count == nullptr || *count <= 0) return EML_ERROR_INVALID_PARAMETER;
    const std::optional<std::string>& reply = smtp->Reply();
    // No reply reads as an empty one: a size query gives 1, a buffer gets "" and a count of 0.
    if (!reply) {
        if (buffer == nullptr) {
            *count = 1;
        } else {
            buffer[0] = '\0';
            *count = 0;
        }
        return EML_SUCCESS;
    }
    // The size reported includes the terminator, unlike the count after a copy. A 5-character
    // reply reports 6; read into 4 bytes, it gives 3 characters, a NUL and a count of 3. Capping
    // at INT32_MAX - 1 keeps the added 1 from overflowing.
    if (buffer == nullptr) {
        *count = static_cast<int32_t>(std::min<std::size_t>(reply->size(), INT32_MAX - 1)) + 1;
        return EML_SUCCESS;
    }
    // *count is at least 1 here, so the subtraction cannot go negative and turn into a huge
    // size_t.
    const std::size_t copied = std::min<std::size_t>(reply->size(), *count - 1);
    std::memcpy(buffer, reply->data(), copied);
    buffer[copied] = '\0';
    *count = static_cast<int32_t>(copied);
    return EML_SUCCESS;
}

VELM_API int32_t EmlSmtpSendMessage(EmlClient* client, EmlHandle* message,
                                    EmlSendProgressFn progress, void* context) {
    auto* smtp = velm::ClientAs<SmtpClient>(client);
    if (smtp == nullptr) return EML_ERROR_INVALID_HANDLE;
    auto* composed = velm::HandleAs<velm::ComposedMessage>(message);
    if (composed == nullptr) return EML_ERROR_INVALID_HANDLE;
    // The callback is installed for this send only, whatever its outcome, and only once the
    // client is known not to be busy with another.
    struct CallbackScope {
        SmtpClient& client;
        ~CallbackScope() { client.SetSendProgress(nullptr, nullptr); }
    };
    return velm::RunClient(*smtp, [&] {
        // Declared before the callback is set, so its destructor clears callback and context on
        // every way out, an exception included.
        CallbackScope scope{*smtp};
        if (progress) smtp->SetSendProgress(progress, context);
        return smtp->SendComposed(*composed, true, progress != nullptr);
    });
}
