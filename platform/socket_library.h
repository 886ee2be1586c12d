// The socket library's start and stop pair. Linux sockets need no start-up, so starting
// always succeeds, unless a test has asked for a failure to see how callers handle one.
#pragma once

#include <cstdint>

namespace velm::platform {

// The socket-library version the clients ask for and accept: 1.1 (major in the low byte).
inline constexpr uint16_t kSocketLibraryVersion = 0x0101;

// Starts the library for one user, asking for requested; *inUse receives the version the
// library runs. Returns 0 on success, else a nonzero failure (and the library is not started).
// Each successful start must be matched by one StopSocketLibrary.
int StartSocketLibrary(uint16_t requested, uint16_t* inUse) noexcept;

// Ends one user's start.
void StopSocketLibrary() noexcept;

// The number of starts not yet stopped.
int SocketLibraryUsers() noexcept;

// What the next starts do, for tests: succeed, fail, or succeed with another version.
enum class SocketLibraryFault { kNone, kStartFails, kOtherVersion };
void SetSocketLibraryFault(SocketLibraryFault fault) noexcept;

} // namespace velm::platform
