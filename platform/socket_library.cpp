/*
 * Keeps an atomic count of outstanding starts and an atomic fault setting. StartSocketLibrary adds
 * a user only when it returns 0, so a failed start takes no stop.
 */
#include "socket_library.h"

#include <atomic>

namespace velm::platform {

namespace {
std::atomic<int> users{0};
std::atomic<SocketLibraryFault> fault{SocketLibraryFault::kNone};
} // namespace

int StartSocketLibrary(uint16_t requested, uint16_t* inUse) noexcept {
    switch (fault.load()) {
    case SocketLibraryFault::kStartFails:
        return 1;
    // Still a counted start: a caller that turns down 0x0202 owes a stop.
    case SocketLibraryFault::kOtherVersion:
        *inUse = 0x0202;
        break;
    case SocketLibraryFault::kNone:
        *inUse = requested;
        break;
    }
    ++users;
    return 0;
}

void StopSocketLibrary() noexcept {
    --users;
}

int SocketLibraryUsers() noexcept {
    return users.load();
}

void SetSocketLibraryFault(SocketLibraryFault newFault) noexcept {
    fault.store(newFault);
}

} // namespace velm::platform
