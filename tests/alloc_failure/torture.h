// Allocation-failure torture: an operation is run again and again, its 1st, 2nd, 3rd...
// allocation failing, until a run meets no failure. Each round builds its own fresh state, so
// a round that checks "the object is as it was" compares against a known value.
#pragma once

#include "failing_allocator.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>

namespace velm::alloc_failure {

// More rounds than any single operation here allocates: reaching it means the operation never
// stopped meeting its failure.
inline constexpr int64_t kMaxRounds = 20000;

// Calls round(n) for n = 1, 2, ... while it reports that the n-th allocation failed inside it;
// returns the number of rounds in which an allocation failed (0: the operation allocates
// nothing). round checks its own outcome: with a failure, the stated code and the state kept;
// without one, plain success.
template <class Round> int64_t TortureAllocations(Round round) {
    for (int64_t n = 1; n <= kMaxRounds; ++n) {
        SCOPED_TRACE(testing::Message() << "allocation " << n << " fails");
        if (!round(n)) return n - 1;
        if (testing::Test::HasFatalFailure()) return n;
    }
    ADD_FAILURE() << "still failing after " << kMaxRounds << " allocations";
    return kMaxRounds;
}

// The whole content of the file at path ("" when there is none).
inline std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

} // namespace velm::alloc_failure
