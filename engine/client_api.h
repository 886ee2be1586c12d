// What the exported functions of both clients share: creating a client with the socket
// library started for it, destroying it again, and the no-throw boundary.
#pragma once

#include "guard.h"
#include "net_connection.h"
#include "socket_library.h"

#include <memory>
#include <new>
#include <type_traits>

namespace velm {

// Starts the socket library (it must run version 1.1) and creates a T for server and the low
// 16 bits of port into *out. -14 for no out or no server, -101 when the library does not
// start, -1 without memory (the library is stopped again on every failure).
template <class T> int32_t CreateClient(EmlClient** out, const char* server, int32_t port) {
    if (out == nullptr || server == nullptr) return EML_ERROR_INVALID_PARAMETER;
    uint16_t version = 0;
    if (platform::StartSocketLibrary(platform::kSocketLibraryVersion, &version) != 0)
        return EML_ERROR_SOCK_INIT_FAILED;
    if (version != platform::kSocketLibraryVersion) {
        platform::StopSocketLibrary();
        return EML_ERROR_SOCK_INIT_FAILED;
    }
    const int32_t r = Guarded([&] {
        auto client = std::make_unique<T>();
        client->SetServerAddress(server);
        client->SetServerPort(static_cast<uint32_t>(port));
        *out = client.release();
        return int32_t{EML_SUCCESS};
    });
    if (r != EML_SUCCESS) platform::StopSocketLibrary();
    return r;
}

// The client behind client when it is a T (NetConnection: either client), judged by its tag
// before anything else; null for none, the other protocol's client or anything else (a
// message handle passed as a client): the caller returns -100.
template <class T> T* ClientAs(EmlClient* client) noexcept {
    const int32_t kind = TaggedKind(client);
    if constexpr (std::is_same_v<T, NetConnection>) {
        if (kind != kTagSmtpClient && kind != kTagPop3Client) return nullptr;
    } else {
        if (kind != T::kKind) return nullptr;
    }
    return static_cast<T*>(static_cast<NetConnection*>(client));
}

// Destroys the T in *client without a word to the server, clears *client and stops the
// socket library. -14 for no variable, -100 for an empty one or another kind of client, -5
// while a function runs on the client (a call from its progress callback; nothing changes).
template <class T> int32_t DestroyClient(EmlClient** client) noexcept {
    if (client == nullptr) return EML_ERROR_INVALID_PARAMETER;
    T* owned = ClientAs<T>(*client);
    if (owned == nullptr) return EML_ERROR_INVALID_HANDLE;
    if (owned->Busy()) return EML_ERROR_FAILED;
    std::unique_ptr<T> destroyed(owned);
    destroyed.reset();
    *client = nullptr;
    platform::StopSocketLibrary();
    return EML_SUCCESS;
}

// Runs body on client's behalf: no exception leaves it, and a failure lands in LastError.
// While it runs the client is busy: a call that comes back to the same client from inside (its
// progress callback) gets -5 at once, and neither the client nor its LastError changes.
template <class Body> int32_t RunClient(NetConnection& client, Body&& body) noexcept {
    if (client.Busy()) return EML_ERROR_FAILED;
    client.SetBusy(true);
    const int32_t r = GuardedRecord(client.LastErrorSlot(), static_cast<Body&&>(body));
    client.SetBusy(false);
    return r;
}

} // namespace velm
