#include "client_api.h"
#include "text_rule.h"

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

VELM_API int32_t EmlClientDisconnect(EmlClient* client) {
    auto* connection = velm::ClientAs<velm::NetConnection>(client);
    if (connection == nullptr) return EML_ERROR_INVALID_HANDLE;
    return velm::RunClient(*connection, [&] { return connection->Quit(); });
}

VELM_API int32_t EmlClientGetSystemError(EmlClient* client, char* buffer, int32_t* size) {
    auto* connection = velm::ClientAs<velm::NetConnection>(client);
    if (connection == nullptr) return EML_ERROR_INVALID_HANDLE;
    if (size == nullptr) return EML_ERROR_INVALID_PARAMETER;
    return velm::Guarded([&] {
        velm::ReturnText(connection->SystemError(), buffer, size);
        return int32_t{EML_SUCCESS};
    });
}
