// A global allocator that can be told to fail one allocation: this binary replaces operator
// new and new[] (every form), so any allocation the engine makes can be the one that fails.
#pragma once

#include <cstdint>

namespace velm::alloc_failure {

// Makes the n-th allocation from now on made by the calling thread fail (1: the next one):
// the throwing forms throw std::bad_alloc, the nothrow forms return null. 0 disarms.
void FailAllocation(int64_t n) noexcept;

// True when the armed failure has happened since the last FailAllocation.
bool FailureHappened() noexcept;

// What one armed call gave: its result, and whether the failure was met inside it.
struct ArmedResult {
    int32_t result;
    bool failed;
};

// Runs call with its n-th allocation failing, then disarms.
template <class Call> ArmedResult CallFailing(int64_t n, Call call) {
    FailAllocation(n);
    const int32_t result = call();
    const bool failed = FailureHappened();
    FailAllocation(0);
    return {result, failed};
}

} // namespace velm::alloc_failure
