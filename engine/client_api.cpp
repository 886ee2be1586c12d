#include "client_api.h"

VELM_API int32_t EmlClientSetTimeout(EmlClient* client, int32_t seconds) {
    auto* connection = velm::ClientAs<velm::NetConnection>(client);
    if (connection == nullptr) return EML_ERROR_INVALID_HANDLE;
    connection->SetTimeout(seconds);
    return EML_SUCCESS;
}

VELM_API int32_t EmlClientDisconnect(EmlClient* client) {
    auto* connection = velm::ClientAs<velm::NetConnection>(client);
    if (connection == nullptr) return EML_ERROR_INVALID_HANDLE;
    return velm::RunClient(*connection, [&] { return connection->Quit(); });
}
