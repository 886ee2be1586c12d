/*
 * Exposes the POP3 client as C functions over an opaque EmlClient pointer. Creation and
 * destruction go to shared templates; the other functions turn the pointer into a Pop3Client,
 * check the output pointers they need and run the client's method inside RunClient. Callers
 * connect, log in and then use the mailbox commands; the login is enforced by the client's own
 * flag, not here. The outputs of the mailbox calls are written only after success, so a failed
 * call leaves them as they were.
 */
#include "client_api.h"
#include "entity_index.h"
#include "handle.h"
#include "message_parser.h"
#include "parsed_message.h"
#include "pop3_client.h"

#include <velm/pop3.h>

#include <cstring>

using velm::Pop3Client;

VELM_API int32_t EmlPop3Create(EmlClient** client, const char* server, int32_t port) {
    return velm::CreateClient<Pop3Client>(client, server, port);
}

VELM_API int32_t EmlPop3Destroy(EmlClient** client) {
    return velm::DestroyClient<Pop3Client>(client);
}

VELM_API int32_t EmlPop3Connect(EmlClient* client) {
    auto* pop3 = velm::ClientAs<Pop3Client>(client);
    // Without a client there is no object to record the failure in, so the code is only returned.
    if (pop3 == nullptr) return EML_ERROR_INVALID_HANDLE;
    return velm::RunClient(*pop3, [&] { return pop3->Connect(); });
}

VELM_API int32_t EmlPop3Login(EmlClient* client, const char* userName, const char* password) {
    auto* pop3 = velm::ClientAs<Pop3Client>(client);
    if (pop3 == nullptr) return EML_ERROR_INVALID_HANDLE;
    return velm::RunClient(*pop3, [&] {
        // A null argument clears the stored credential, which Login then reports as
        // EML_ERROR_FAILED. Both are replaced before Login looks at its state, so even a call made
        // while already logged in changes them.
        pop3->SetUserName(userName ? std::optional<std::string_view>(userName) : std::nullopt);
        pop3->SetPassword(password ? std::optional<std::string_view>(password) : std::nullopt);
        return pop3->Login();
    });
}

VELM_API int32_t EmlPop3Noop(EmlClient* client) {
    auto* pop3 = velm::ClientAs<Pop3Client>(client);
    if (pop3 == nullptr) return EML_ERROR_INVALID_HANDLE;
    return velm::RunClient(*pop3, [&] { return pop3->Noop(); });
}

VELM_API int32_t EmlPop3Stat(EmlClient* client, int32_t* count, int32_t* size) {
    auto* pop3 = velm::ClientAs<Pop3Client>(client);
    if (pop3 == nullptr) return EML_ERROR_INVALID_HANDLE;
    // Either output may be null when the caller wants just the other number; only a call that asks
    // for neither is rejected.
    if (count == nullptr && size == nullptr) return EML_ERROR_INVALID_PARAMETER;
    return velm::RunClient(*pop3, [&] {
        // Stat fills references, so locals stand in for an output the caller left null.
        int32_t n = 0;
        int32_t bytes = 0;
        const int32_t r = pop3->Stat(n, bytes);
        if (r != EML_SUCCESS) return r;
        if (count) *count = n;
        if (size) *size = bytes;
        return r;
    });
}

VELM_API int32_t EmlPop3List(EmlClient* client, int32_t messageNumber, int32_t* size) {
    auto* pop3 = velm::ClientAs<Pop3Client>(client);
    if (pop3 == nullptr) return EML_ERROR_INVALID_HANDLE;
    if (size == nullptr) return EML_ERROR_INVALID_PARAMETER;
    return velm::RunClient(*pop3, [&] { return pop3->List(messageNumber, *size); });
}

VELM_API int32_t EmlPop3Uidl(EmlClient* client, EmlUniqueIdRecord* record) {
    auto* pop3 = velm::ClientAs<Pop3Client>(client);
    if (pop3 == nullptr) return EML_ERROR_INVALID_HANDLE;
    if (record == nullptr) return EML_ERROR_INVALID_PARAMETER;
    return velm::RunClient(*pop3, [&] {
        std::string id;
        // The record is input and output: messageNumber selects the message, uniqueId receives the
        // answer.
        const int32_t r = pop3->Uidl(record->messageNumber, id);
        if (r != EML_SUCCESS) return r;
        // The id holds at most kUniqueIdMax (70) characters, so with the NUL added below at most
        // 71 bytes are written. A reply such as "+OK 1 \r\n" gives an empty id, and only the NUL
        // is stored.
        std::memcpy(record->uniqueId, id.data(), id.size());
        record->uniqueId[id.size()] = '\0';
        return r;
    });
}

VELM_API int32_t EmlPop3Dele(EmlClient* client, int32_t messageNumber) {
    auto* pop3 = velm::ClientAs<Pop3Client>(client);
    if (pop3 == nullptr) return EML_ERROR_INVALID_HANDLE;
    return velm::RunClient(*pop3, [&] { return pop3->Dele(messageNumber); });
}

VELM_API int32_t EmlPop3Rset(EmlClient* client) {
    auto* pop3 = velm::ClientAs<Pop3Client>(client);
    if (pop3 == nullptr) return EML_ERROR_INVALID_HANDLE;
    return velm::RunClient(*pop3, [&] { return pop3->Rset(); });
}

VELM_API int32_t EmlPop3GetMessage(EmlClient* client, EmlHandle** message, int32_t messageNumber,
                                   int32_t options, EmlReceiveProgressFn progress, void* context) {
    auto* pop3 = velm::ClientAs<Pop3Client>(client);
    if (pop3 == nullptr) return EML_ERROR_INVALID_HANDLE;
    if (message == nullptr) return EML_ERROR_INVALID_PARAMETER;
    // The callback is installed for this retrieval only, whatever its outcome.
    struct CallbackScope {
        Pop3Client& client;
        ~CallbackScope() { client.SetReceiveProgress(nullptr, nullptr); }
    };
    return velm::RunClient(*pop3, [&] {
        // Indexed, as a loaded message, so that walking its header fields stays linear.
        std::unique_ptr<EmlHandle> handle(
            velm::NewHandle(std::make_unique<velm::IndexedParsedMessage>()));
        // Declared before the callback is set, so every way out of the lambda from here on, an
        // exception included, removes it from the client.
        CallbackScope scope{*pop3};
        if (progress) pop3->SetReceiveProgress(progress, context);
        std::string text;
        // Only this bit of options is looked at; it selects TOP n 0 instead of RETR.
        const bool headerOnly = (options & RETRMSG_HEADER_ONLY) != 0;
        const int32_t r = pop3->Retrieve(messageNumber, headerOnly, progress != nullptr, text);
        // On this return the unique_ptr frees the unused handle, and *message keeps its old value.
        if (r != EML_SUCCESS) return r;
        auto* parsed = velm::HandleAs<velm::ParsedMessage>(handle.get());
        // The text has to be in the node before the analysis, which is given nothing but the
        // message.
        velm::SetRawText(parsed->node, std::move(text));
        velm::AnalyzeMessage(*parsed, true);
        *message = handle.release();
        // Spelled as int32_t so that it agrees with the type of r: the returns of a lambda must
        // all deduce the same type.
        return int32_t{EML_SUCCESS};
    });
}
